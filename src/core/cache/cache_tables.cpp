/*
 * Builds the list of a database's tables and views from the server and refreshes the status of
 * single tables. Both paths turn a status row into a TTableStatus through readStatus, which hides
 * the differences between information_schema.tables (server 5.1.0 on) and "show table status".
 * View details come from a second query that is matched to entries by name, so the list has to be
 * filled first. Each load that is not served from memory frees the earlier table objects, and with
 * them the pointers callers hold.
 */
#include "core/cache/cache_tables.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// The two shapes of a status row: "show table status" and information_schema.tables.
enum class TStatusForm { ShowStatus, Schema };

int64_t integerOf(const TMyQuery& q, std::string_view column)
{
    return q.asInteger(column, 0);
}

// The value of option `name` in a create_options text: the blank-delimited word that holds
// "name=" (any case), without "name=". Empty when the option is absent.
std::string createOption(std::string_view options, std::string_view name)
{
    // The "=" keeps the name from matching a longer option that merely starts with it. In
    // "row_format=DYNAMIC pack_keys=1" the key "pack_keys=" is found at 19, the word runs from 19
    // to 30, and removing the 10 characters of the key leaves "1".
    const std::string key = std::string(name) + '=';
    const size_t at = findNoCase(options, key);
    if (at == std::string_view::npos)
        return {};
    size_t begin = at;
    while (begin > 0 && options[begin - 1] != ' ')
        --begin;
    size_t end = at;
    while (end < options.size() && options[end] != ' ')
        ++end;
    std::string word(options.substr(begin, end - begin));
    // The position has to be found again because it now counts from the start of the word. The
    // option names passed in hold no blank, so the key lies wholly inside the word and this search
    // finds it; erase would throw on npos.
    const size_t keyAt = findNoCase(word, key);
    word.erase(keyAt, key.size());
    return word;
}

// Reads the current row of `q`, so the caller must have placed it on a row. Building a separate
// value leaves the cached table untouched until SetStatus.
TTableStatus readStatus(const TCacheConnection& session, const TMyQuery& q, TStatusForm form)
{
    TTableStatus status;
    const bool schema = form == TStatusForm::Schema;
    const std::string_view engineColumn =
        !schema && session.CompareVersion("4.1.2") < 0 ? "type" : "engine";
    status.EngineServerText = q.asString(engineColumn);
    status.Engine = ParseEngine(status.EngineServerText);
    // Version, collation and checksum are taken as one group: where the server does not report a
    // table collation, they stay empty or 0 without a lookup.
    const bool hasCollation = schema || session.SupportsTableCollation();
    status.Version = hasCollation ? q.asString("version") : std::string();
    status.Collation = !hasCollation ? std::string()
                       : schema      ? q.asString("table_collation")
                                     : q.asString("collation");
    status.Checksum = hasCollation ? integerOf(q, "checksum") : 0;
    status.RowFormatServerText = q.asString("row_format");
    status.RowFormat = ParseRowFormat(status.RowFormatServerText);
    status.Rows = integerOf(q, schema ? "table_rows" : "rows");
    status.AvgRowLength = integerOf(q, "avg_row_length");
    status.DataLength = integerOf(q, "data_length");
    status.MaxDataLength = integerOf(q, "max_data_length");
    status.IndexLength = integerOf(q, "index_length");
    status.DataFree = integerOf(q, "data_free");
    status.AutoIncrement = integerOf(q, "auto_increment");
    status.CreateTime = q.asString("create_time");
    status.UpdateTime = q.asString("update_time");
    status.CheckTime = q.asString("check_time");
    status.CreateOptions = q.asString("create_options");
    status.Comment = q.asString(schema ? "table_comment" : "comment");

    const std::string packKeys = createOption(status.CreateOptions, "pack_keys");
    // Only the exact values "1" and "0" are recognised; an absent option or another value means
    // the default.
    status.PackKeys = packKeys == "1"   ? kPackKeysOn
                      : packKeys == "0" ? kPackKeysOff
                                        : kPackKeysDefault;
    // The bits add up: "checksum=1 delay_key_write=1" gives 1 | 2 = 3. This checksum is the create
    // option, not the Checksum value read above.
    status.Options = 0;
    if (createOption(status.CreateOptions, "checksum") == "1")
        status.Options |= kTableOptionChecksum;
    if (createOption(status.CreateOptions, "delay_key_write") == "1")
        status.Options |= kTableOptionDelayKeyWrite;
    return status;
}

void readStatus(TCacheTable& table, const TMyQuery& q, TStatusForm form)
{
    table.SetStatus(readStatus(table.Session(), q, form));
}

void readViewDetails(TCacheTable& view, const TMyQuery& q)
{
    view.ViewDefinition = q.asString("view_definition");
    const std::string check = q.asString("check_option");
    // A value other than the two known ones becomes None. A view whose details were not read keeps
    // the declared initial value, Cascaded.
    view.CheckOption = equalsNoCase(check, "cascaded") ? TViewCheckOption::Cascaded
                       : equalsNoCase(check, "local")  ? TViewCheckOption::Local
                                                       : TViewCheckOption::None;
    view.IsUpdatable = equalsNoCase(q.asString("is_updatable"), "YES");
    if (view.Session().SupportsViewSecurity()) {
        view.ViewDefiner = q.asString("definer");
        const std::string security = q.asString("security_type");
        view.ViewSecurity = equalsNoCase(security, "definer")   ? TViewSecurity::Definer
                            : equalsNoCase(security, "invoker") ? TViewSecurity::Invoker
                                                                : TViewSecurity::NotReported;
    } else {
        // Both fields are set here as well, so a repeated read leaves no values from an earlier
        // one.
        view.ViewDefiner.clear();
        view.ViewSecurity = TViewSecurity::NotReported;
    }
    view.ViewAlgorithm = q.asString("algorithm");
}

// MySQL 8.0.3 and later answer information_schema.tables from statistics they cache for a day by
// default; the session setting makes them read current values.
void requestCurrentStatistics(TCacheConnection& session)
{
    // The setting belongs to the session and must be in force before the select, so it is sent
    // ahead of each read of information_schema.tables.
    if (serverHas(session, "8.0.3", ""))
        session.Execute("set session information_schema_stats_expiry = 0");
}

} // namespace

// --- TCacheTable ---

TCacheTable::TCacheTable(TCacheTables& owner, std::string name, TTableKind kind)
    : Name(std::move(name))
    , Kind(kind)
    , Fields(*this)
    , Indexes(*this)
    , ForeignKeys(*this)
    , Triggers(*this)
    , m_owner(&owner)
{
}

TCacheTable::~TCacheTable()
{
    Invalidate();
}

TCacheDatabase& TCacheTable::Database() const
{
    return m_owner->Database();
}

TCacheConnection& TCacheTable::Session() const
{
    return m_owner->Session();
}

std::string TCacheTable::EngineDisplayName() const
{
    return EngineText(Engine, EngineServerText);
}

// The two lists keep separate loaded states, so a call made when the columns are already loaded
// can still read the foreign keys.
void TCacheTable::LoadFields()
{
    Fields.Load();
    LoadForeignKeys();
}

void TCacheTable::LoadIndexes()
{
    Indexes.Load();
}

void TCacheTable::LoadForeignKeys()
{
    ForeignKeys.Load();
}

bool TCacheTable::LoadCreateStatement()
{
    // Only the kind View selects "show create view"; a SystemView is asked for with "show create
    // table".
    const std::string sql = std::string("show create ") +
                            (Kind == TTableKind::View ? "view " : "table ") +
                            quoteName(Database().Name, Name);
    TQueryResult result;
    Session().OpenQuery(sql, result);
    bool read = false;
    // The statement text is in the second column, after the name, so a result with fewer than two
    // columns counts as not read.
    if (!IsError(result.LogItem.Error) && result.DataSet && result.DataSet->fieldCount() > 1) {
        TMyQuery& q = *result.DataSet;
        q.first();
        if (!q.eof()) {
            const auto text = q.valueOf(1);
            // A NULL text is stored as an empty string and still counts as read, unlike a result
            // without rows, which keeps the old text.
            CreateStatement = text ? std::string(*text) : std::string();
            read = true;
        }
    }
    FreeResult(result);
    return read;
}

// Uses the CreateStatement already held and sends nothing, so LoadCreateStatement has to succeed
// first; otherwise the text is missing or is that of an earlier read.
std::string TCacheTable::StructureText() const
{
    return std::string("-- Structure for ") + (Kind == TTableKind::View ? "view " : "table ") +
           commentLineText(quoteName(Name)) + "\r\n\r\n" + CreateStatement;
}

void TCacheTable::RefreshStatus()
{
    if (const std::optional<TTableStatus> status = ReadStatus())
        SetStatus(*status);
}

// Every value is built in locals and handed back by value, which is what keeps the cached table
// unchanged.
std::optional<TTableStatus> TCacheTable::ReadStatus() const
{
    TCacheConnection& session = Session();
    const std::string& database = Database().Name;
    const bool schema = session.CompareVersion("5.1.0") >= 0;
    std::string sql;
    if (schema) {
        requestCurrentStatistics(session);
        sql = "select * from information_schema.tables where table_schema = " +
              quoteValue(session, database) + " and table_name = " + quoteValue(session, Name);
    } else {
        // In a like pattern "_" and "%" are wildcards: unescaped, "a_b" would also match "axb",
        // and only the first row is read. The pattern is escaped first and then quoted as a string
        // literal.
        sql = "show table status from " + quoteName(database) + " like " +
              quoteValue(session, escapeLikePattern(Name));
    }
    std::optional<TTableStatus> status;
    TQueryResult result;
    session.OpenQuery(sql, result);
    if (!IsError(result.LogItem.Error) && result.DataSet) {
        TMyQuery& q = *result.DataSet;
        q.first();
        // A statement that succeeds without a row, as for a table dropped in the meantime, also
        // returns nullopt.
        if (!q.eof())
            status = readStatus(session, q, schema ? TStatusForm::Schema : TStatusForm::ShowStatus);
    }
    FreeResult(result);
    return status;
}

void TCacheTable::SetStatus(const TTableStatus& status)
{
    // The cast assigns the TTableStatus part only; the name, kind, view details and the four lists
    // stay as they are.
    static_cast<TTableStatus&>(*this) = status;
}

// Triggers is not touched here. The counter goes up even when nothing was loaded, so pages read
// under the old count still become closed.
void TCacheTable::Invalidate()
{
    Fields.ResetLoaded();
    Indexes.ResetLoaded();
    ForeignKeys.ResetLoaded();
    ++m_invalidations;
}

// --- TCacheTables ---

TCacheConnection& TCacheTables::Session() const
{
    return m_database->Session();
}

void TCacheTables::Load(bool withViewDetails)
{
    TCacheConnection& session = Session();
    if (!m_loaded) {
        // Frees the tables of the previous read before the query is sent, so a failed read leaves
        // an empty list and not the old one.
        Clear();
        // New table objects carry no view details, so the flag has to fall together with the list.
        m_viewDetailsLoaded = false;
        TCacheDatabases& databases = m_database->Owner();
        const std::string& database = m_database->Name;
        const bool schema = session.CompareVersion("5.1.0") >= 0;
        std::string sql;
        if (schema) {
            requestCurrentStatistics(session);
            sql = "select * from information_schema.tables where table_schema = " +
                  quoteValue(session, database);
        } else {
            sql = "show table status from " + quoteName(database);
        }
        TQueryResult result;
        session.OpenQuery(sql, result);
        if (!IsError(result.LogItem.Error) && result.DataSet) {
            TMyQuery& q = *result.DataSet;
            const std::string_view engineColumn =
                session.CompareVersion("4.1.2") < 0 ? "type" : "engine";
            for (q.first(); !q.eof(); q.next()) {
                if (schema) {
                    // Rows are kept only when their schema is in the database list; for any other
                    // the loop moves on to the next row.
                    if (databases.IndexOf(q.asString("table_schema")) < 0)
                        continue;
                    const TTableKind kind = ParseTableKind(q.asString("table_type"));
                    TCacheTable* table = Add(q.asString("table_name"), kind);
                    // Views keep the initial status values here, such as engine Unknown and 0
                    // rows. In the "show table status" branch below, views get their status read
                    // too.
                    if (kind != TTableKind::View)
                        readStatus(*table, q, TStatusForm::Schema);
                    continue;
                }
                // The second column of "show table status" is the engine. A view has no engine
                // there and the comment "VIEW", so a table that was merely given the comment
                // "VIEW" is still told apart by its engine.
                const auto second = q.fieldCount() > 1 ? q.valueOf(1) : std::nullopt;
                const bool view =
                    (!second || second->empty()) && equalsNoCase(q.asString("comment"), "VIEW");
                // A row with neither an engine nor the view mark is left out, as for a table the
                // server lists but cannot open.
                if (!view && q.asString(engineColumn).empty())
                    continue;
                TCacheTable* table =
                    Add(q.asString("name"), view ? TTableKind::View : TTableKind::BaseTable);
                readStatus(*table, q, TStatusForm::ShowStatus);
            }
        }
        FreeResult(result);
        // When the session does not keep lists, the flag stays false and each Load frees and
        // rebuilds all tables.
        if (cacheKeepsLists(session))
            m_loaded = true;
    }
    if (withViewDetails && !m_viewDetailsLoaded)
        loadViewDetails();
}

void TCacheTables::loadViewDetails()
{
    TCacheConnection& session = Session();
    // Returns without setting the flag, so a later call tests again; without views to describe,
    // that costs no statement.
    if (!session.SupportsViews() || CountOfKinds({TTableKind::View}) == 0)
        return;
    TQueryResult result;
    session.OpenQuery("select * from information_schema.views where table_schema = " +
                          quoteValue(session, m_database->Name),
                      result);
    if (!IsError(result.LogItem.Error) && result.DataSet) {
        TMyQuery& q = *result.DataSet;
        TCacheDatabases& databases = m_database->Owner();
        for (q.first(); !q.eof(); q.next()) {
            TCacheDatabase* database = databases.Find(q.asString("table_schema"));
            // Details go to an entry that is already listed. A view created after the list was
            // read has none, and its row is ignored.
            TCacheTable* view =
                database ? database->Tables.Find(q.asString("table_name")) : nullptr;
            if (view)
                readViewDetails(*view, q);
        }
    }
    FreeResult(result);
    if (cacheKeepsLists(session))
        m_viewDetailsLoaded = true;
}

// Pointers from Items, Find or Add are invalid after this call. The list stays empty until the
// next Load.
void TCacheTables::Reset()
{
    m_loaded = false;
    m_viewDetailsLoaded = false;
    Clear();
    // The triggers lived in the freed tables.
    m_database->ResetTriggers();
}

// Appends without looking for an equal name; IndexOf and Find then return the earlier entry. The
// list owns the table, and the pointer stays valid while the list grows, because the vector moves
// only its unique_ptrs.
TCacheTable* TCacheTables::Add(std::string name, TTableKind kind)
{
    return append(std::make_unique<TCacheTable>(*this, std::move(name), kind));
}

// With the kinds BaseTable, View, View in the list, {View} gives 2. An empty `kinds` matches
// nothing and gives 0.
size_t TCacheTables::CountOfKinds(std::initializer_list<TTableKind> kinds) const
{
    return static_cast<size_t>(std::count_if(m_items.begin(), m_items.end(), [&](const auto& t) {
        return std::find(kinds.begin(), kinds.end(), t->Kind) != kinds.end();
    }));
}
