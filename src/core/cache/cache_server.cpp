/*
 * Fetches server-wide lists and the InnoDB monitor text through the session and holds them until a
 * reset. Each list load tests whether the held dataset may be reused and whether the server
 * version has the list, then drops the old dataset and sends one statement through open(). The
 * InnoDB text takes a separate path with its own flag, because it is kept as a string and not as a
 * dataset. IsThreadBusy looks only at the process list already held, so LoadProcesses must run
 * before it can find a thread.
 */
#include "core/cache/cache_server.h"

#include "core/cache/cache_connection.h"
#include "core/shell/ascii.h"

#include <charconv>

namespace {

// The aliases repeat the column names of "show character set", which older servers are asked
// instead. The column order differs between the two, so columns must be looked up by name.
constexpr std::string_view kCharsetsSQL =
    "select character_set_name as `charset`, default_collate_name as `default collation`, "
    "description, maxlen from information_schema.character_sets";

constexpr std::string_view kCollationsSQL =
    "select collation_name as `collation`, character_set_name as `charset`, id, "
    "is_default as `default`, is_compiled as `compiled`, sortlen "
    "from information_schema.collations";

// MariaDB 10.10 and later list collations that apply to several character sets (uca1400_ai_ci)
// once, with no character set and no id. Each pairing with a character set has its own full
// name, id and default mark in collation_character_set_applicability.
constexpr std::string_view kCollationsByApplicabilitySQL =
    "select a.full_collation_name as `collation`, a.character_set_name as `charset`, a.id, "
    "a.is_default as `default`, c.is_compiled as `compiled`, c.sortlen "
    "from information_schema.collation_character_set_applicability a "
    "join information_schema.collations c on c.collation_name = a.collation_name";

std::string_view trimmed(std::string_view text)
{
    // For "  Sleep\r\n" begin is 2 and the last character kept is at 6, so the length is 6 - 2 + 1
    // = 5. The result is a view into the caller's text and must not outlive it.
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

bool isSleep(std::string_view command)
{
    return equalsNoCase(trimmed(command), "sleep");
}

} // namespace

TCacheServer::TCacheServer(TCacheConnection& session)
    : m_session(session)
{
}

TCacheServer::~TCacheServer()
{
    Reset();
}

// With caching off this is false even while a dataset is held, so a repeated load sends its
// statement again.
bool TCacheServer::isLoaded(const std::unique_ptr<TMyQuery>& list) const
{
    return list && m_session.IsCaching();
}

std::unique_ptr<TMyQuery> TCacheServer::open(std::string_view sql, TMySQLError* error)
{
    TQueryResult result;
    m_session.OpenQuery(sql, result);
    if (error)
        *error = result.LogItem.Error;
    // DataSet is a member of a local, not a local itself, so a plain return would try to copy the
    // unique_ptr and not compile.
    return std::move(result.DataSet);
}

void TCacheServer::LoadVariables(bool session)
{
    if (isLoaded(m_variables) && m_variablesScope == session)
        return;
    // The old dataset is freed before the statement runs, so pointers taken from Variables() are
    // stale from here on, even if the read then fails.
    m_variables.reset();
    m_variables = open(session ? "show session variables" : "show global variables");
    m_variablesScope = session;
}

void TCacheServer::LoadStatus(bool session)
{
    const bool scoped = m_session.CompareVersion("5.0.2") >= 0;
    // Without scopes the comparison is skipped: on 5.0.1 a list read with false also satisfies a
    // call with true, and StatusScope() goes on reporting false.
    if (isLoaded(m_status) && (!scoped || m_statusScope == session))
        return;
    m_status.reset();
    if (!scoped)
        m_status = open("show status");
    else
        m_status = open(session ? "show session status" : "show global status");
    m_statusScope = session;
}

void TCacheServer::LoadEngines()
{
    if (isLoaded(m_engines) || m_session.CompareVersion("4.1.2") < 0)
        return;
    m_engines.reset();
    m_engines = open(m_session.CompareVersion("5.0.0") < 0 ? "show table types" : "show engines");
}

void TCacheServer::LoadCharsets()
{
    if (isLoaded(m_charsets) || m_session.CompareVersion("4.1.0") < 0)
        return;
    m_charsets.reset();
    m_charsets = open(m_session.CompareVersion("5.1.0") < 0 ? "show character set" : kCharsetsSQL);
}

std::string_view TCacheServer::collationsSQL() const
{
    if (m_session.CompareVersion("5.1.0") < 0)
        return "show collation";
    // Both tests are needed, because the query reads full_collation_name, a column of MariaDB and
    // not of MySQL.
    if (m_session.IsMariaDB() && m_session.CompareVersion("10.10.1") >= 0)
        return kCollationsByApplicabilitySQL;
    return kCollationsSQL;
}

void TCacheServer::LoadCollations()
{
    if (isLoaded(m_collations) || m_session.CompareVersion("4.1.0") < 0)
        return;
    m_collations.reset();
    m_collations = open(collationsSQL());
}

TMySQLError TCacheServer::LoadProcesses()
{
    if (isLoaded(m_processes))
        return {};
    m_processes.reset();
    TMySQLError error;
    m_processes = open("show full processlist", &error);
    return error;
}

void TCacheServer::LoadInnoDBStatus()
{
    if (m_innoDBStatusLoaded)
        return;
    ResetInnoDBStatus();
    TQueryResult result;
    m_session.OpenQuery(m_session.CompareVersion("5.0.0") < 0 ? "show innodb status"
                                                              : "show engine innodb status",
                        result);
    TMyQuery* rows = result.DataSet.get();
    if (result.LogItem.Error.Number == 0 && rows && rows->active() && rows->recordCount() > 0) {
        // One column "Status" on old servers; "Type", "Name", "Status" on newer ones.
        const int status = rows->fieldIndex("Status");
        rows->first();
        // Without a column named "Status" the first column is taken. The text is copied into a
        // string of its own because the rows are freed right after.
        const auto text = rows->valueOf(status >= 0 ? static_cast<size_t>(status) : 0);
        m_innoDBStatus = text ? std::string(*text) : std::string();
    }
    FreeResult(result);
    // While the session is not caching the flag stays false, so the next call asks the server
    // again.
    if (m_session.IsCaching())
        m_innoDBStatusLoaded = true;
}

void TCacheServer::ResetInnoDBStatus()
{
    m_innoDBStatus.clear();
    m_innoDBStatusLoaded = false;
}

void TCacheServer::Reset()
{
    ResetVariables();
    ResetStatus();
    ResetEngines();
    ResetCharsets();
    ResetCollations();
    ResetProcesses();
    ResetInnoDBStatus();
}

std::string TCacheServer::KillConnectionSQL(uint64_t id) const
{
    return (m_session.CompareVersion("5.0.0") < 0 ? "kill " : "kill connection ") +
           std::to_string(id);
}

std::string TCacheServer::KillQuerySQL(uint64_t id) const
{
    return "kill query " + std::to_string(id);
}

// The first row with a matching id decides the answer; later rows are not looked at.
bool TCacheServer::IsThreadBusy(uint64_t id) const
{
    if (!m_processes || !m_processes->active())
        return false;
    const int idColumn = m_processes->fieldIndex("id");
    const int commandColumn = m_processes->fieldIndex("command");
    if (idColumn < 0)
        return false;
    const TRowStore& rows = m_processes->rows();
    for (size_t row = 0; row < rows.rowCount(); ++row) {
        if (rows.isNull(row, static_cast<size_t>(idColumn)))
            continue;
        const std::string_view cell = rows.cell(row, static_cast<size_t>(idColumn));
        uint64_t rowId = 0;
        const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), rowId);
        // The whole cell must be a number in range: "12" matches 12, but "12x" leaves a character
        // over and an overflowing value sets ec, so both rows are passed over.
        if (ec != std::errc() || end != cell.data() + cell.size() || rowId != id)
            continue;
        // A listed thread whose command is not known counts as busy.
        if (commandColumn < 0 || rows.isNull(row, static_cast<size_t>(commandColumn)))
            return true;
        return !isSleep(rows.cell(row, static_cast<size_t>(commandColumn)));
    }
    return false;
}
