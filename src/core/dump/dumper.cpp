#include "core/dump/dumper.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/routines.h"
#include "core/cache/second_session.h"
#include "core/cache/sql_names.h"
#include "core/cache/trigger_routine_ddl.h"
#include "core/cache/triggers.h"
#include "core/db/my_query.h"
#include "core/dump/dumper_rows.h"
#include "core/dump/session_time_zone.h"
#include "core/shell/cancel.h"
#include "core/shell/language.h"
#include "core/shell/text_format.h"
#include "core/sql/script_runner.h"
#include "core/sql/sql_lexer.h"
#include "core/sql/value_format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string lines(std::initializer_list<std::string_view> parts)
{
    return joinCrLf(parts);
}

// Removes the qualifier `database`. (any case) in front of names of `sql`: only a quoted-name
// token equal to the quoted database name and followed by a "." is removed, never text inside a
// string literal or a comment.
std::string removeQualifier(std::string_view sql, std::string_view database)
{
    const std::string quoted = quoteName(database);
    const std::vector<TSqlToken> tokens = lexSql(sql);
    std::string out;
    out.reserve(sql.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view text = sql.substr(tokens[i].offset, tokens[i].length);
        if (tokens[i].kind == TSqlTokenKind::QuotedName && i + 1 < tokens.size() &&
            tokens[i + 1].kind == TSqlTokenKind::Symbol &&
            sql.substr(tokens[i + 1].offset, tokens[i + 1].length) == "." &&
            equalsNoCase(text, quoted)) {
            ++i; // the dot
            continue;
        }
        out.append(text);
    }
    return out;
}

// Errors after which the rest of a result or statement is lost: the client's own (a lost
// connection), a killed connection or query, a server shutdown.
bool isLostError(int number)
{
    return (number >= 2000 && number < 3000) || number == 1053 || number == 1317 || number == 1927;
}

bool isTransactional(const TCacheTable& table)
{
    return table.Engine == TEngineKind::InnoDB || table.Engine == TEngineKind::BDB ||
           table.Engine == TEngineKind::NDBCluster;
}

std::string routineKind(const TRoutine& routine)
{
    return std::string(RoutineKindWord(routine.Kind));
}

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
    std::vector<std::vector<size_t>> reads(count);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
            if (i != j && scripts[i].find(quoteName(views[j]->Name)) != std::string::npos)
                reads[i].push_back(j);
        }
    }
    std::vector<size_t> order;
    std::vector<bool> placed(count);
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
    return !m_cancelled && std::none_of(m_leftOut.begin(), m_leftOut.end(),
                                        [](const TDumpOmission& o) { return o.Lost; });
}

void TDumper::checkCancel()
{
    if (Options.Cancel && Options.Cancel->IsCancelled()) {
        m_cancelled = true;
        throw TCancelled();
    }
}

void TDumper::resetRun()
{
    m_leftOut.clear();
    m_cancelled = false;
    m_outputPath.clear();
}

void TDumper::publish(const std::string& temp, const std::string& path)
{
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

void TDumper::interruptQuery(TCacheConnection& session)
{
    const uint64_t id = session.Connection ? session.Connection->threadId() : 0;
    if (id == 0)
        return;
    TMySQLError error;
    const std::unique_ptr<TCacheConnection> killer = OpenSecondSession(session, error);
    if (killer)
        killer->Execute("kill query " + std::to_string(id));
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
    return m_session.IsMariaDB() || m_session.CompareVersion("8.0.0") < 0;
}

// ---- scripts ----

bool TDumper::GetCreateScript(TCacheTable& table, std::string& script, std::string* error)
{
    script.clear();
    m_readLost = false;
    const char* kind = table.IsView() ? "view" : "table";
    TQueryResult result;
    m_session.OpenQuery(std::string("show create ") + kind + " " + quoteName(table.Name), result);
    const TMyQuery* data = result.DataSet.get();
    if (result.LogItem.Error.Number != 0 || !data || data->recordCount() == 0 ||
        data->fieldCount() < 2 || data->isNull(1)) {
        m_readLost = isLostError(result.LogItem.Error.Number);
        if (error) {
            *error = result.LogItem.Error.Number != 0
                         ? result.LogItem.Error.Message
                         : "the server gave no create statement (missing privilege?)";
        }
        return false;
    }
    std::string create(data->value(1));
    if (table.IsView())
        create = removeQualifier(create, table.Database().Name);
    if (table.IsView()) {
        // A view whose tables or columns are gone still shows its text, with warning 1356; its
        // create statement fails on replay (and stops a client that runs the file), so it is
        // reported instead of written.
        TQueryResult warnings;
        m_session.OpenQuery("show warnings", warnings);
        if (const TMyQuery* rows = warnings.DataSet.get(); rows && rows->fieldCount() >= 3) {
            for (size_t i = 0; i < rows->recordCount(); ++i) {
                if (rows->rows().cell(i, 1) == "1356") {
                    if (error)
                        *error = std::string(rows->rows().cell(i, 2));
                    return false;
                }
            }
        }
    }
    script = lines({std::string("drop ") + kind + " if exists " + quoteName(table.Name) + ";", "",
                    create + ";", ""});
    return true;
}

bool TDumper::GetRoutineScript(const TRoutine& routine, std::string& script, std::string* error)
{
    script.clear();
    m_readLost = false;
    const std::string kind = routineKind(routine);
    TQueryResult result;
    m_session.OpenQuery("show create " + kind + " " + quoteName(routine.Name), result);
    const TMyQuery* data = result.DataSet.get();
    const int column = data ? data->fieldIndex("create " + kind) : -1;
    if (result.LogItem.Error.Number != 0 || !data || data->recordCount() == 0 || column < 0 ||
        data->isNull(static_cast<size_t>(column))) {
        m_readLost = isLostError(result.LogItem.Error.Number);
        if (error) {
            *error = result.LogItem.Error.Number != 0
                         ? result.LogItem.Error.Message
                         : "the server gave no create statement (missing privilege?)";
        }
        return false;
    }
    std::string create(data->value(static_cast<size_t>(column)));
    // A body the server cut short in its result is written whole from the cache.
    if (routine.Body.size() > 1024) {
        const size_t at = findNoCase(create, std::string_view(routine.Body).substr(0, 1024));
        if (at != std::string::npos)
            create = create.substr(0, at) + routine.Body;
    }
    // The delimiter is one the create text does not hold, so the body never ends it early.
    const std::string delimiter(ScriptDelimiter(create));
    script = lines({"drop " + kind + " if exists " + quoteName(routine.Name) + ";", "",
                    "delimiter " + delimiter, "", create + delimiter, "", "delimiter ;"});
    return true;
}

std::string TDumper::GetTriggerScript(const TCacheTable& table, const TTrigger& trigger) const
{
    return table.Triggers.CreateTriggerSQL(trigger.Name, trigger.Timing, trigger.Event,
                                           trigger.Statement, false);
}

std::string TDumper::GetHeader(std::string_view charset)
{
    const std::string cs(charset);
    return lines({"/*!40014",
                  "  set",
                  "    @prev_unique_checks = @@unique_checks,",
                  "    @prev_foreign_key_checks = @@foreign_key_checks,",
                  "    unique_checks = 0,",
                  "    foreign_key_checks = 0",
                  "*/;",
                  "/*!40101",
                  "  set",
                  "    @prev_character_set_client = @@character_set_client,",
                  "    @prev_character_set_connection = @@character_set_connection,",
                  "    @prev_character_set_results = @@character_set_results,",
                  "    @prev_sql_mode = @@sql_mode,",
                  "    character_set_client = " + cs + ",",
                  "    character_set_connection = " + cs + ",",
                  "    character_set_results = " + cs + ",",
                  "    sql_mode = 'no_auto_value_on_zero'",
                  "*/;",
                  "/*!40111",
                  "  set",
                  "    @prev_sql_notes = @@sql_notes,",
                  "    sql_notes = 0",
                  "*/;",
                  "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
                  "/*!40103 SET TIME_ZONE='+00:00' */;"});
}

std::string TDumper::GetFooter()
{
    return lines({"/*!40014", "  set", "    unique_checks = @prev_unique_checks,",
                  "    foreign_key_checks = @prev_foreign_key_checks", "*/;", "/*!40101", "  set",
                  "    character_set_client = @prev_character_set_client,",
                  "    character_set_connection = @prev_character_set_connection,",
                  "    character_set_results = @prev_character_set_results,",
                  "    sql_mode = @prev_sql_mode", "*/;", "/*!40111", "  set",
                  "    sql_notes = @prev_sql_notes", "*/;",
                  "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;"});
}

std::string TDumper::GetSessionSetup(std::string_view charset, bool compatible) const
{
    if (m_session.CompareVersion("4.1.0") < 0)
        return {};
    const std::string cs(charset);
    const char* mode = compatible && SupportsMySQL40Mode() ? "mysql40" : "no_auto_value_on_zero";
    return lines({"set", "  @curr_character_set_client = @@character_set_client,",
                  "  @curr_character_set_connection = @@character_set_connection,",
                  "  @curr_character_set_results = @@character_set_results,",
                  "  @curr_sql_mode = @@sql_mode,", "  character_set_client = " + cs + ",",
                  "  character_set_connection = " + cs + ",",
                  "  character_set_results = " + cs + ",",
                  std::string("  sql_mode = '") + mode + "';"});
}

std::string TDumper::GetSessionRestore() const
{
    if (m_session.CompareVersion("4.1.0") < 0)
        return {};
    return lines({"set", "  character_set_client = @curr_character_set_client,",
                  "  character_set_connection = @curr_character_set_connection,",
                  "  character_set_results = @curr_character_set_results,",
                  "  sql_mode = @curr_sql_mode;"});
}

// ---- rows ----

void TDumper::deliver(TCacheTable& table, double progress, std::string_view text)
{
    if (OnTableChunk)
        OnTableChunk(*this, table, progress, text);
}

void TDumper::DumpTable(TCacheTable& table)
{
    if (!OnTableChunk)
        return;
    std::string script;
    std::string error;
    if (!GetCreateScript(table, script, &error)) {
        leaveOut("table", table.Name, error, m_readLost);
        return;
    }
    deliver(table, 0, script);
    streamRows(table);
    for (const auto& trigger : table.Triggers)
        deliver(table, 100, GetTriggerScript(table, *trigger));
}

std::string TDumper::TRowSource::Begin(bool lockTables) const
{
    if (Transactional)
        return lines({"set autocommit = 0;"});
    std::string before = lines({"/*!40000 alter table " + Quoted + " disable keys */;"});
    if (lockTables)
        before += lines({"lock tables " + Quoted + " write;"});
    return before;
}

std::string TDumper::TRowSource::End(bool lockTables) const
{
    if (Transactional)
        return lines({"commit;"});
    std::string after;
    if (lockTables)
        after += lines({"unlock tables;"});
    after += lines({"/*!40000 alter table " + Quoted + " enable keys */;"});
    return after;
}

TDumper::TRowSource TDumper::rowSource(TCacheTable& table) const
{
    // The columns to read: every stored column, invisible ones included; generated columns are
    // computed by the server again. FLOAT values are read as doubles: their text form has only
    // six digits, the double one gives the exact value back.
    table.LoadFields();
    std::string select;
    std::string columnList;
    bool listColumns = false;
    for (const auto& field : table.Fields) {
        if (field->Generated != TGeneratedKind::None) {
            listColumns = true;
            continue;
        }
        if (findNoCase(field->Extra, "invisible") != std::string::npos)
            listColumns = true;
        if (!select.empty()) {
            select += ",";
            columnList += ",";
        }
        const std::string name = quoteName(field->Name);
        select += equalsNoCase(field->TypeName, "float") ? name + "+0e0" : name;
        columnList += name;
    }
    if (select.empty()) {
        select = "*";
        listColumns = false;
    }
    TRowSource source;
    source.Select = "select " + select + " from " + quoteName(table.Database().Name, table.Name);
    source.Transactional = isTransactional(table);
    const bool delayed = Options.DelayedInsert && table.SupportsDelayedInsert() &&
                         (m_session.IsMariaDB() || m_session.CompareVersion("5.7.0") < 0);
    source.Prefix = delayed ? "insert delayed into " : "insert into ";
    source.Prefix += quoteName(table.Name);
    if (listColumns)
        source.Prefix += " (" + columnList + ")";
    source.Prefix += " values";
    source.Prefix += kCrLf;
    source.Quoted = quoteName(table.Name);
    return source;
}

TMySQLError TDumper::streamBatches(TCacheConnection& session, const TRowSource& source,
                                   const std::string& sql, int64_t& rows,
                                   const std::function<bool()>& stop,
                                   const std::function<void()>& onFirst,
                                   const std::function<void(std::string& batch)>& onBatch) const
{
    TMyQuery query(session.Connection.get());
    const TSQLEscaping escaping = TSQLEscaping::For(session.Connection.get());
    std::string batch;
    const size_t batchBytes = std::max<size_t>(Options.BatchBytes, 1);
    batch.reserve(batchBytes + 64 * 1024);
    std::exception_ptr failure;

    const auto flush = [&] {
        batch += ");";
        batch += kCrLf;
        onBatch(batch);
        batch.clear();
        // The callback may have taken the batch's memory with its text.
        if (batch.capacity() < batchBytes)
            batch.reserve(batchBytes + 64 * 1024);
    };
    const auto started = std::chrono::steady_clock::now();
    const TMySQLError streamError =
        query.stream(sql, [&](const char* const* cells, const unsigned long* lengths) {
            try {
                if (stop()) {
                    // The rest of the result would be read before the call returns: the
                    // server stops sending it first.
                    interruptQuery(session);
                    throw TCancelled();
                }
                if (rows == 0)
                    onFirst();
                if (batch.empty()) {
                    batch += source.Prefix;
                    batch += "  (";
                } else {
                    batch += "),";
                    batch += kCrLf;
                    batch += "  (";
                }
                const auto& fields = query.fields();
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (i > 0)
                        batch += ',';
                    const bool isNull = cells[i] == nullptr;
                    appendValueSQL(batch, fields[i], isNull,
                                   std::string_view(cells[i], isNull ? 0 : lengths[i]), true,
                                   Options.HexBlobs, escaping);
                }
                ++rows;
                if (batch.size() >= batchBytes)
                    flush();
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    session.Log.Add(TMySQLScript::DisplayText(sql), streamError, seconds);
    if (failure)
        std::rethrow_exception(failure);
    if (!batch.empty())
        flush();
    return streamError;
}

void TDumper::streamRows(TCacheTable& table)
{
    const TRowSource source = rowSource(table);
    const double estimate = static_cast<double>(std::max<int64_t>(table.Rows, 0));
    int64_t rows = 0;
    const auto progress = [&] {
        return estimate > 0 ? std::min(100.0, static_cast<double>(rows) / estimate * 100) : 100.0;
    };
    const auto stop = [&] { return Options.Cancel && Options.Cancel->IsCancelled(); };
    const auto onFirst = [&] { deliver(table, 0, source.Begin(Options.LockTables)); };
    const auto onBatch = [&](std::string& batch) { deliver(table, progress(), batch); };
    TMySQLError streamError;
    try {
        streamError = streamBatches(m_session, source, source.Select, rows, stop, onFirst, onBatch);
    } catch (const TCancelled&) {
        m_cancelled = true;
        throw;
    }
    if (rows > 0)
        deliver(table, 100, source.End(Options.LockTables));
    if (streamError.Number != 0) {
        leaveOut("rows", table.Name,
                 "after " + std::to_string(rows) + " rows: " + streamError.Message);
    }
}

// ---- the walk ----

void TDumper::walk(TCacheDatabase& database, std::string_view charset, bool compatible,
                   const TDumpSelection& selection, const TTexts& texts)
{
    useDatabase(m_session, database);
    checkCancel();
    message(texts.Gathering, 0);
    if (m_session.SupportsTriggers())
        database.LoadTriggers();
    // TIMESTAMP values are read in UTC; the header makes the replay write them in UTC.
    const TSessionTimeZone utc(m_session, "+00:00");

    const std::string setup = GetSessionSetup(charset, compatible);
    if (!setup.empty()) {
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
    if (Options.Jobs > 1 && !selection.Tables.empty() && m_session.CompareVersion("4.1.8") >= 0)
        readers = openReaders(database, charset, compatible);
    if (snapshot && !readers) {
        m_session.Execute("set transaction isolation level repeatable read");
        m_session.Execute("start transaction with consistent snapshot");
    }
    const bool inSnapshot = snapshot || readers != nullptr;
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
        putText(TDumpPart::Header, GetHeader(charset));
        endPart(TDumpPart::Header, {});
        afterHeader();

        const TTableWeights weights = WeighTables(selection.Tables);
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
            OnTableChunk = [&](TDumper&, TCacheTable&, double progress, std::string_view piece) {
                progress = std::min(progress, 100.0);
                message(text + percentSuffix(progress), progress / 100 * share + before);
                putText(TDumpPart::Table, piece);
            };
            beginPart(TDumpPart::Table, table.Name);
            try {
                DumpTable(table);
            } catch (...) {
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
            if (read[i])
                putText(TDumpPart::View, scripts[i]);
            else
                leaveOut("view", view->Name, errors[i], lost[i]);
            endPart(TDumpPart::View, view->Name);
        }

        for (TRoutine* routine : selection.Routines) {
            checkCancel();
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
        putText(TDumpPart::Footer, GetFooter());
        endPart(TDumpPart::Footer, {});
    } catch (...) {
        finish();
        throw;
    }
    finish();
    message(texts.Complete, 100);
}
