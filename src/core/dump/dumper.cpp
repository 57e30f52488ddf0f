// TDumper's run: its state, messages, cancel and output file, and the walk over the objects.

#include "core/dump/dumper.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/dumper_rows.h"
#include "core/dump/dumper_shared.h"
#include "core/dump/session_time_zone.h"
#include "core/shell/ascii.h"
#include "core/shell/cancel.h"
#include "core/shell/language.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace {

bool isPackage(const TRoutine& routine)
{
    return routine.Kind == TRoutineKind::Package || routine.Kind == TRoutineKind::PackageBody;
}

std::string percentSuffix(double progress)
{
    return " (" + std::to_string(RoundPercent(std::min(progress, 100.0))) + "%)";
}

// The positions of `views` in an order in which every view comes after the views of the list its
// create text names; the others keep their order. Names that only look like a reference (a column
// named like a view) can make a cycle: it is broken by taking the first view left.
std::vector<size_t> orderByReference(const std::vector<TCacheTable*>& views,
                                     const std::vector<std::string>& scripts)
{
    const size_t count = views.size();
    // reads[i] holds the positions of the views that view i must follow.
    std::vector<std::vector<size_t>> reads(count);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
            // The name is searched for with its quotes, so a view a is not found inside the name
            // ab. A view's own create text names the view itself, hence i != j.
            if (i != j && scripts[i].find(quoteName(views[j]->Name)) != std::string::npos)
                reads[i].push_back(j);
        }
    }
    std::vector<size_t> order;
    std::vector<bool> placed(count);
    // Each pass places the views whose references are all placed, and a view placed early in a
    // pass already counts for those after it. For views a, b, c where a reads c, the first pass
    // places b and c, the second a: the result is 1, 2, 0.
    while (order.size() < count) {
        bool progress = false;
        for (size_t i = 0; i < count; ++i) {
            if (placed[i] ||
                std::any_of(reads[i].begin(), reads[i].end(), [&](size_t j) { return !placed[j]; }))
                continue;
            placed[i] = true;
            order.push_back(i);
            progress = true;
        }
        // A pass without progress means that the views left wait for one another. Placing the
        // first of them frees those that wait for it alone and makes sure that the loop ends.
        if (!progress) {
            const size_t first = static_cast<size_t>(
                std::find(placed.begin(), placed.end(), false) - placed.begin());
            placed[first] = true;
            order.push_back(first);
        }
    }
    return order;
}

} // namespace

void TDumper::OrderViews(std::vector<TCacheTable*>& views)
{
    if (views.empty())
        return;
    // The create texts are read by unqualified name.
    useDatabase(m_session, views.front()->Database());
    std::vector<std::string> scripts(views.size());
    // Read errors are not asked for here: walk() reads the texts again for the run and reports a
    // view it cannot read.
    for (size_t i = 0; i < views.size(); ++i)
        GetCreateScript(*views[i], scripts[i]);
    std::vector<TCacheTable*> ordered;
    for (const size_t i : orderByReference(views, scripts))
        ordered.push_back(views[i]);
    views = std::move(ordered);
}

int RoundPercent(double progress)
{
    return static_cast<int>(std::nearbyint(progress)); // the default mode rounds half to even
}

// Splits the progress by data length: lengths 100, 300 and 0 give Before 0, 25, 100 and Share 25,
// 75, 0. A negative length counts as 0, and when the sum is 0 all weights are 0, which avoids a
// division by zero.
TTableWeights WeighTables(const std::vector<TCacheTable*>& tables)
{
    TTableWeights weights;
    double sum = 0;
    for (const TCacheTable* table : tables)
        sum += static_cast<double>(std::max<int64_t>(table->DataLength, 0));
    double done = 0;
    for (const TCacheTable* table : tables) {
        const double length = static_cast<double>(std::max<int64_t>(table->DataLength, 0));
        weights.Before.push_back(sum > 0 ? done / sum * 100 : 0);
        weights.Share.push_back(sum > 0 ? length / sum * 100 : 0);
        done += length;
    }
    return weights;
}

TDumper::TDumper(TCacheConnection& session)
    : m_session(session)
{
}

TDumper::~TDumper() = default;

void TDumper::beginPart(TDumpPart, const std::string&) {}
void TDumper::endPart(TDumpPart, const std::string&) {}

TDumper::TTexts TDumper::readTexts(const char* section, const char* table, const char* view,
                                   const char* procedure, const char* function)
{
    const std::string prefix = std::string(section) + ".";
    TTexts t;
    t.Gathering = GetText(prefix + "msgGathering");
    t.Initialization = GetText(prefix + "msgInitialization");
    t.Table = GetText(prefix + table);
    t.View = GetText(prefix + view);
    t.Procedure = GetText(prefix + procedure);
    t.Function = GetText(prefix + function);
    t.Finalization = GetText(prefix + "msgFinalization");
    t.Complete = GetText(prefix + "msgComplete");
    return t;
}

void TDumper::message(const std::string& text, double progress)
{
    // A negative progress keeps the last one, so a text can change without moving the progress.
    if (progress >= 0)
        m_lastProgress = progress;
    if (OnMessage)
        OnMessage(*this, text, m_lastProgress);
}

void TDumper::leaveOut(std::string kind, std::string name, std::string reason, bool lost)
{
    m_leftOut.push_back({std::move(kind), std::move(name), std::move(reason), lost});
}

bool TDumper::Complete() const
{
    // An omission that is not marked as lost leaves the run complete, as with the packages that
    // walk() passes over.
    return !m_cancelled && std::none_of(m_leftOut.begin(), m_leftOut.end(),
                                        [](const TDumpOmission& o) { return o.Lost; });
}

void TDumper::checkCancel()
{
    if (Options.Cancel && Options.Cancel->IsCancelled()) {
        // Set before the throw, so Complete() answers false once the exception has been caught.
        m_cancelled = true;
        throw TCancelled();
    }
}

void TDumper::resetRun()
{
    // Dump and Transfer call this before anything else, so a reused object reports on its last run
    // only. The last progress is not touched here; walk() sets it to 0 with its first message.
    m_leftOut.clear();
    m_notes.clear();
    m_historyTables.clear();
    m_cancelled = false;
    m_outputPath.clear();
    m_outputNote.clear();
}

void TDumper::publish(const std::string& temp, const std::string& path)
{
    // An output that is not publishable takes a name of its own and so does not replace a file
    // already at `path`.
    const std::string target = Publishable() ? path : path + kIncompleteSuffix;
    std::error_code error;
    std::filesystem::rename(temp, target, error);
    if (error) {
        std::filesystem::remove(temp, error);
        throw std::system_error(error, "Cannot rename the output to \"" + target + "\"");
    }
    m_outputPath = target;
}

void TDumper::useDatabase(TCacheConnection& session, TCacheDatabase& database)
{
    const TQueryLogItem item = session.Databases->UseDatabase(database);
    if (IsError(item.Error)) {
        throw std::runtime_error("Cannot select the database " + quoteName(database.Name) + ": " +
                                 item.Error.Message);
    }
}

std::string TDumper::DefaultCharset() const
{
    return m_session.SupportsUtf8mb4() ? "utf8mb4" : "utf8";
}

std::string TDumper::runCharset() const
{
    return Options.Charset.empty() ? DefaultCharset() : Options.Charset;
}

bool TDumper::SupportsMySQL40Mode() const
{
    // The version counts only for MySQL, which dropped the MYSQL40 mode in 8.0; a MariaDB 10 or 11
    // passes the first test whatever its number.
    return m_session.IsMariaDB() || m_session.CompareVersion("8.0.0") < 0;
}

// ---- the walk ----

void TDumper::planTables(TCacheDatabase& database, const TDumpSelection& selection)
{
    m_historyTables.clear();
    const auto& tables = selection.Tables;
    const bool mixed = std::any_of(tables.begin(), tables.end(),
                                   [](const TCacheTable* t) { return isTransactional(*t); }) &&
                       std::any_of(tables.begin(), tables.end(),
                                   [](const TCacheTable* t) { return !isTransactional(*t); });
    if (mixed) {
        m_notes.push_back({{},
                           {},
                           "the transactional tables are read in one consistent snapshot; each "
                           "non-transactional table is read at its own instant, so those are not "
                           "consistent with the others or with each other",
                           false});
    }
    // MySQL has no system-versioned tables, so for it and for MariaDB before 10.3.4 the plan ends
    // here.
    if (!m_session.IsMariaDB() || m_session.CompareVersion("10.3.4") < 0)
        return;
    TQueryResult result;
    m_session.OpenQuery("select table_name from information_schema.tables where table_schema = " +
                            quoteValue(m_session, database.Name) +
                            " and table_type = 'SYSTEM VERSIONED'",
                        result);
    std::set<std::string> versioned;
    // A failed query leaves the set empty: no table is then treated as versioned, and the failure
    // itself is listed below.
    if (const TMyQuery* rows = result.DataSet.get(); rows && !IsError(result.LogItem.Error)) {
        for (size_t i = 0; i < rows->recordCount(); ++i)
            versioned.insert(std::string(rows->rows().cell(i, 0)));
    }
    if (IsError(result.LogItem.Error))
        leaveOut("statement", "system-versioned tables", result.LogItem.Error.Message);
    // History rows go back through system_versioning_insert_history, which takes the row start
    // and end of a table versioned by timestamp only.
    const bool insertsHistory = m_session.CompareVersion("10.11.0") >= 0;
    for (TCacheTable* table : tables) {
        if (!versioned.contains(table->Name))
            continue;
        table->LoadFields();
        // A table versioned by transaction id is known by the type of its row start column, which
        // is then not `timestamp`.
        const bool byTransaction =
            std::any_of(table->Fields.begin(), table->Fields.end(), [](const auto& field) {
                return equalsNoCase(field->GenerationExpression, "ROW START") &&
                       field->TypeName != "timestamp";
            });
        const bool available = insertsHistory && !byTransaction;
        // Only tables whose history can be written back join m_historyTables, which later decides
        // on the header and footer lines. The others get a note, with the reason added when
        // history was asked for: on 10.6 the one about MariaDB 10.11, unless the table is
        // versioned by transaction id.
        if (Options.DumpHistory && available) {
            m_historyTables.push_back(table);
            continue;
        }
        std::string text = "system-versioned: only its current rows are copied, not its history";
        if (Options.DumpHistory) {
            text += byTransaction ? " (it is versioned by transaction id, whose history cannot be "
                                    "written back)"
                                  : " (writing history needs MariaDB 10.11 or later)";
        }
        m_notes.push_back({"table", table->Name, std::move(text), available});
    }
}

std::string TDumper::historyHeader() const
{
    // historyFooter() makes the same test on the same list, so the variable saved here is restored
    // there, or neither text is written.
    if (m_historyTables.empty())
        return {};
    // The conditional comment is run by MariaDB 10.11 and later and skipped by older servers,
    // which lack the variable.
    return lines({"/*!101100", "  set",
                  "    @prev_system_versioning_insert_history = "
                  "@@system_versioning_insert_history,",
                  "    system_versioning_insert_history = 1", "*/;"});
}

std::string TDumper::historyFooter() const
{
    if (m_historyTables.empty())
        return {};
    return lines({"/*!101100",
                  "  set system_versioning_insert_history = "
                  "@prev_system_versioning_insert_history",
                  "*/;"});
}

void TDumper::walk(TCacheDatabase& database, std::string_view charset, bool compatible,
                   const TDumpSelection& selection, const TTexts& texts)
{
    useDatabase(m_session, database);
    checkCancel();
    message(texts.Gathering, 0);
    if (m_session.SupportsTriggers())
        database.LoadTriggers();
    // Has to come before the header is built, since historyHeader() reads the list filled here.
    planTables(database, selection);
    // TIMESTAMP values are read in UTC; the header makes the replay write them in UTC.
    const TSessionTimeZone utc(m_session, "+00:00");

    const std::string setup = GetSessionSetup(charset, compatible);
    if (!setup.empty()) {
        // A failed setup does not stop the run: it is listed with the name of the character set,
        // and the walk goes on.
        const TQueryLogItem item = m_session.Execute(setup);
        if (item.Error.Number != 0)
            leaveOut("statement", "character set " + std::string(charset), item.Error.Message);
    }
    // One consistent snapshot for the rows of every transactional table.
    const bool snapshot = m_session.CompareVersion("4.1.8") >= 0 &&
                          std::any_of(selection.Tables.begin(), selection.Tables.end(),
                                      [](const TCacheTable* t) { return isTransactional(*t); });
    m_jobsUsed = 1;
    m_logPosition.clear();
    m_oneSessionReason.clear();
    std::unique_ptr<TReaders> readers;
    // openReaders() may return null; the tables are then read one after another on this session.
    if (Options.Jobs > 1 && !selection.Tables.empty() && m_session.CompareVersion("4.1.8") >= 0)
        readers = openReaders(database, charset, compatible);
    // The isolation level holds for the next transaction only, so it must be set directly before
    // the start, and the consistent snapshot has effect only at repeatable read. With readers this
    // session starts no transaction here.
    if (snapshot && !readers) {
        m_session.Execute("set transaction isolation level repeatable read");
        m_session.Execute("start transaction with consistent snapshot");
    }
    const bool inSnapshot = snapshot || readers != nullptr;
    // Runs once on either way out. The readers go first, then the commit ends the snapshot, and
    // only then are the session settings put back.
    const auto finish = [&] {
        readers.reset();
        if (inSnapshot)
            m_session.Execute("commit");
        const std::string restore = GetSessionRestore();
        if (!restore.empty())
            m_session.Execute(restore);
    };

    try {
        message(texts.Initialization);
        beginPart(TDumpPart::Header, {});
        putText(TDumpPart::Header, GetHeader(charset) + historyHeader());
        endPart(TDumpPart::Header, {});
        afterHeader();

        const TTableWeights weights = WeighTables(selection.Tables);
        // The caller's own OnTableChunk is set aside during each table and put back afterwards.
        auto savedChunk = OnTableChunk;
        if (readers)
            writeTablesParallel(*readers, selection, texts);
        for (size_t i = 0; !readers && i < selection.Tables.size(); ++i) {
            checkCancel();
            TCacheTable& table = *selection.Tables[i];
            const std::string text = FormatText(texts.Table, table.Name);
            message(text);
            const double before = weights.Before[i];
            const double share = weights.Share[i];
            // Maps a table's own progress into the whole run: at 50 in a table with Share 75 and
            // Before 25, the text ends in ` (50%)` and the total is 50 / 100 * 75 + 25 = 62.5.
            OnTableChunk = [&](TDumper&, TCacheTable&, double progress, std::string_view piece) {
                progress = std::min(progress, 100.0);
                message(text + percentSuffix(progress), progress / 100 * share + before);
                putText(TDumpPart::Table, piece);
            };
            beginPart(TDumpPart::Table, table.Name);
            try {
                DumpTable(table);
            } catch (...) {
                // The callback refers to locals of this loop round, so it must not outlive them
                // when DumpTable throws.
                OnTableChunk = savedChunk;
                throw;
            }
            OnTableChunk = savedChunk;
            endPart(TDumpPart::Table, table.Name);
        }

        std::vector<TCacheTable*> views = selection.Views;
        std::vector<std::string> scripts(views.size());
        std::vector<std::string> errors(views.size());
        std::vector<bool> read(views.size());
        std::vector<bool> lost(views.size());
        // The texts are all read before the first is written, because the order depends on them.
        // m_readLost is copied at once, since the next read may change it.
        for (size_t i = 0; i < views.size(); ++i) {
            checkCancel();
            read[i] = GetCreateScript(*views[i], scripts[i], &errors[i]);
            lost[i] = m_readLost;
        }
        const std::vector<size_t> order = orderByReference(views, scripts);
        for (const size_t i : order) {
            TCacheTable* view = views[i];
            message(FormatText(texts.View, view->Name));
            beginPart(TDumpPart::View, view->Name);
            // An unread view still opens and closes its part, but puts no text.
            if (read[i])
                putText(TDumpPart::View, scripts[i]);
            else
                leaveOut("view", view->Name, errors[i], lost[i]);
            endPart(TDumpPart::View, view->Name);
        }

        for (TRoutine* routine : selection.Routines) {
            checkCancel();
            // Passed over before beginPart, so no part is opened for a package, and marked as not
            // lost, so it does not make the run incomplete.
            if (isPackage(*routine)) {
                // Their create text replays only in the "oracle" SQL mode, spec before body.
                leaveOut(
                    routineKind(*routine), routine->Name,
                    "MariaDB packages are not written (they replay only in the oracle SQL mode)",
                    false);
                continue;
            }
            const bool function = routine->Kind == TRoutineKind::Function;
            const TDumpPart part = function ? TDumpPart::Function : TDumpPart::Procedure;
            message(FormatText(function ? texts.Function : texts.Procedure, routine->Name));
            beginPart(part, routine->Name);
            std::string script;
            std::string error;
            if (GetRoutineScript(*routine, script, &error))
                putText(part, script);
            else
                leaveOut(routineKind(*routine), routine->Name, error, m_readLost);
            endPart(part, routine->Name);
        }

        checkCancel();
        message(texts.Finalization);
        beginPart(TDumpPart::Footer, {});
        // Undone in reverse order: the history lines come last in the header and first in the
        // footer.
        putText(TDumpPart::Footer, historyFooter() + GetFooter());
        endPart(TDumpPart::Footer, {});
    } catch (...) {
        // Without this a failed or cancelled run would leave the session in its snapshot and with
        // the dump's settings.
        finish();
        throw;
    }
    finish();
    message(texts.Complete, 100);
}
