/*
 * Writes a database dump as a zip archive with one script per entry, and replays chosen scripts
 * from such an archive. A backup first builds its index text, then lets the base class walk the
 * database; the hooks called on the way turn each piece of SQL into entries, cutting big tables
 * into numbered parts. A restore finds the entries by the same naming rules, plans them in order
 * with their share of the progress, and runs them through the session, tables in parallel sessions
 * if asked. Failures of single objects, entries or statements are recorded and the restore goes
 * on, while a cancel throws.
 */
#include "core/backup/data_storage.h"

#include "core/backup/zip_reader.h"
#include "core/backup/zip_writer.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/autocommit_guard.h"
#include "core/dump/session_time_zone.h"
#include "core/shell/cancel.h"
#include "core/shell/language.h"
#include "core/shell/xml_layer.h"
#include "core/sql/script_splitter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <pugixml.hpp>
#include <set>
#include <system_error>

namespace {

// The leading underscores keep these fixed names apart from object entries, which begin with their
// group and a dot.
constexpr const char* kInitialization = "__initialization.sql";
constexpr const char* kFinalization = "__finalization.sql";
constexpr const char* kIndex = "index.xml";

// The local time as "yyyy-mm-dd hh:mm:ss.zzz" with the given separators.
std::string localTimeText(const char* dateSeparator, const char* between, const char* timeSeparator,
                          const char* millisecondSeparator)
{
    // Read once, so that the seconds and the milliseconds belong to the same moment.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%s%02d%s%02d%s%02d%s%02d%s%02d%s%03d",
                  tm.tm_year + 1900, dateSeparator, tm.tm_mon + 1, dateSeparator, tm.tm_mday,
                  between, tm.tm_hour, timeSeparator, tm.tm_min, timeSeparator, tm.tm_sec,
                  millisecondSeparator, static_cast<int>(millis));
    return buffer;
}

const char* groupOf(TDumpPart part)
{
    switch (part) {
    case TDumpPart::Table:
        return "table";
    case TDumpPart::View:
        return "view";
    case TDumpPart::Procedure:
        return "procedure";
    case TDumpPart::Function:
        return "function";
    case TDumpPart::Header:
    case TDumpPart::Footer:
        break;
    }
    // The header and footer have fixed entry names and need no group.
    return "";
}

} // namespace

// Escapes what cannot stand in a file name as a percent sign and two hex digits: "a/b%" becomes
// "a%2Fb%25". Since the percent sign is escaped too, two different names never give the same
// result. Bytes of 128 and above pass unchanged, which keeps UTF-8 names readable.
std::string EncodeNameForFile(std::string_view name)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto escape = [](std::string& out, unsigned char c) {
        out += '%';
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    };
    std::string out;
    out.reserve(name.size());
    // Leading dots of "." and ".." (and any name starting with "..") would name a folder.
    const bool escapeLeadingDots = name == "." || name.substr(0, 2) == "..";
    bool leading = true;
    for (const char ch : name) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and would be
        // escaped as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (ch != '.')
            leading = false;
        if (c < 32 || c == 127 || ch == '%' || ch == '/' || ch == '\\' ||
            (ch == '.' && leading && escapeLeadingDots))
            escape(out, c);
        else
            out += ch;
    }
    return out;
}

// Dots separate the parts of an entry name, so those of the object must go. Otherwise the table
// "a.0" would be stored as "table.a.0.sql", the name of part 0 of table "a"; it becomes
// "table.a%2E0.sql" instead.
std::string EncodeNameForEntry(std::string_view name)
{
    std::string out;
    for (const char ch : EncodeNameForFile(name)) {
        if (ch == '.')
            out += "%2E";
        else
            out += ch;
    }
    return out;
}

namespace {

// A negative part asks for the undivided entry. Only tables have parts; other groups ignore the
// number, and an unknown group gives an empty name, which ends the search for parts in Restore.
std::string entryName(const TStorageScript& script, int part, const std::string& name)
{
    const std::string group = lowerAscii(script.Group);
    if (group == "table") {
        if (part < 0)
            return "table." + name + ".sql";
        return "table." + name + "." + std::to_string(part) + ".sql";
    }
    if (group == "view" || group == "function" || group == "procedure" || group == "trigger")
        return group + "." + name + ".sql";
    return {};
}

} // namespace

std::string GetEntryName(const TStorageScript& script, int part)
{
    return entryName(script, part, EncodeNameForEntry(script.Name));
}

// Leaves dots in the object name as they are. Restore tries this form after the current one; for
// names without dots the two are equal.
std::string GetLegacyEntryName(const TStorageScript& script, int part)
{
    return entryName(script, part, EncodeNameForFile(script.Name));
}

bool ReadIndex(const std::string& path, TBackupIndex& index)
{
    std::string error;
    return ReadIndex(path, index, error);
}

// Clears `index` first and fills it only after all checks have passed, so a failed call leaves it
// empty with the reason in `error`. `limit` is handed to the zip reader for the index entry.
bool ReadIndex(const std::string& path, TBackupIndex& index, std::string& error, uint64_t limit)
{
    index = {};
    error.clear();
    const std::unique_ptr<TZipReader> zip = TZipReader::Open(path, error);
    if (!zip)
        return false;
    if (!zip->Has(kIndex)) {
        error = "\"" + path + "\" holds no " + kIndex;
        return false;
    }
    std::string text;
    if (!zip->Read(kIndex, text, error, limit))
        return false;
    pugi::xml_document doc;
    if (const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size()); !parsed) {
        error = std::string(kIndex) + " is no valid XML (" + parsed.description() + ")";
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (!SameText(root.name(), "vantorel_dump_index") &&
        !SameText(root.name(), "vantorel_backup_index")) {
        error = std::string(kIndex) + " is no backup index (its root is <" + root.name() + ">)";
        return false;
    }
    // Missing elements are no error: pugixml yields empty text or the given default, so an index
    // without server elements simply has an empty identity.
    index.ServerVersion = root.child("server_version").text().as_string();
    index.Host = root.child("host").text().as_string();
    index.Server.Hostname = root.child("server_hostname").text().as_string();
    index.Server.Port = root.child("server_port").text().as_uint(0);
    index.Server.Uuid = root.child("server_uuid").text().as_string();
    index.Server.ServerId = root.child("server_id").text().as_string();
    index.Database = root.child("database").text().as_string();
    index.DateTime = root.child("datetime").text().as_string();
    index.DataSize = root.child("datasize").text().as_llong(0);
    for (const pugi::xml_node script : root.child("scripts").children("script")) {
        const std::string group = script.attribute("group").as_string();
        // Keeps the scripts in file order, which is the order views need when replayed.
        for (const pugi::xml_node name : script.children()) {
            if (name.type() == pugi::node_element)
                index.Scripts.push_back({group, name.text().as_string()});
        }
    }
    return true;
}

// ---- TDataStorage ----

TDataStorage::TDataStorage(TCacheConnection& session)
    : TDumper(session)
    , m_texts(readTexts("class_data_backup", "msgReadTable", "msgReadView", "msgReadProcedure",
                        "msgReadFunction"))
    , m_performing(GetText("class_data_backup.msgPerforming"))
{
}

TDataStorage::~TDataStorage() = default;

void TDataStorage::addEntry(const std::string& name, std::string text, int level)
{
    m_archive->AddEntry(name, std::move(text), level);
}

std::string TDataStorage::Backup(TCacheDatabase& database, const std::vector<TCacheTable*>& tables,
                                 const std::vector<TCacheTable*>& views,
                                 const std::vector<TRoutine*>& procedures,
                                 const std::vector<TRoutine*>& functions)
{
    resetRun();
    // The name carries the time at which the backup starts, not the time it ends.
    const std::string path = GetArchiveName(database.Name);
    // Views replay in the order the index lists them: each after the views it reads.
    std::vector<TCacheTable*> orderedViews = views;
    OrderViews(orderedViews);

    // The index, written second, lists every selected object.
    int64_t dataSize = 0;
    // An estimate from the table statistics, taken before any row is read; views add nothing.
    for (const TCacheTable* table : tables)
        dataSize += table->DataLength + table->IndexLength;
    std::string index = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                        "<vantorel_dump_index version=\"1.0.0\">\r\n";
    const auto element = [&index](const char* name, const std::string& value) {
        index += std::string(8, ' ') + "<" + name + ">" + EscapeXml(value) + "</" + name + ">\r\n";
    };
    element("server_version", m_session.ServerVersion());
    element("host", m_session.Connection->params().host);
    // The server itself, so that the list tells apart servers reached under one host name.
    const TServerIdentity server = ReadServerIdentity(m_session);
    if (server.Known()) {
        element("server_hostname", server.Hostname);
        element("server_port", std::to_string(server.Port));
        // Writes just one of the two identifiers, and prefers the UUID when the server has one.
        element(server.Uuid.empty() ? "server_id" : "server_uuid",
                server.Uuid.empty() ? server.ServerId : server.Uuid);
    }
    element("database", database.Name);
    element("datasize", std::to_string(dataSize));
    element("datetime", localTimeText("-", " ", ":", "."));
    index += std::string(8, ' ') + "<scripts>\r\n";
    // A kind with no objects gets no script element at all.
    const auto group = [&index](const char* name, const auto& objects) {
        if (objects.empty())
            return;
        index += std::string(16, ' ') + "<script group=\"" + name + "\">\r\n";
        for (const auto* object : objects)
            index += std::string(24, ' ') + "<name>" + EscapeXml(object->Name) + "</name>\r\n";
        index += std::string(16, ' ') + "</script>\r\n";
    };
    group("table", tables);
    group("view", orderedViews);
    // Packages are left out by the walk (see TDumper), so the index does not list them.
    std::vector<TRoutine*> indexedProcedures;
    for (TRoutine* routine : procedures) {
        if (routine->Kind == TRoutineKind::Procedure)
            indexedProcedures.push_back(routine);
    }
    group("procedure", indexedProcedures);
    group("function", functions);
    index += std::string(8, ' ') + "</scripts>\r\n</vantorel_dump_index>\r\n";
    // Held until afterHeader, because the header must become the first entry of the archive.
    m_indexText = std::move(index);

    TDumpSelection selection;
    selection.Tables = tables;
    selection.Views = orderedViews;
    selection.Routines = procedures;
    selection.Routines.insert(selection.Routines.end(), functions.begin(), functions.end());

    // The archive is written under a hidden name and renamed when complete.
    const std::filesystem::path final(path);
    // In the same folder as the final file, so that the rename stays within one file system. The
    // added ending also keeps TBackups from listing an unfinished archive.
    const std::filesystem::path temp =
        final.parent_path() / ("." + final.filename().string() + ".partial");
    m_archive = std::make_unique<TZipWriter>(temp.string());
    try {
        walk(database, runCharset(), false, selection, m_texts);
        m_archive->Close();
    } catch (...) {
        m_archive.reset(); // removes the unfinished file
        throw;
    }
    // Lets go of the writer before the file takes its final name.
    m_archive.reset();
    publish(temp.string(), path);
    return OutputPath();
}

void TDataStorage::afterHeader()
{
    addEntry(kIndex, std::move(m_indexText), 0);
    // A moved-from string has no defined content, so it is emptied explicitly.
    m_indexText.clear();
}

// Remembers the object name for the entry names that follow. For a table it also resets the
// collecting: part number -1 means that nothing has been written out yet, and the delivered flag
// tells an object that gave no text from one that did.
void TDataStorage::beginPart(TDumpPart part, const std::string& name)
{
    m_object = name;
    if (part == TDumpPart::Table) {
        m_collected.clear();
        m_collectedSize = 0;
        m_partNumber = -1;
        m_tableDelivered = false;
    }
}

// Everything but table text becomes an entry at once, so a view or routine must arrive in a single
// call; a second call would add another entry under the same name. Table text is collected here
// and written out by flushTablePart.
void TDataStorage::putText(TDumpPart part, std::string_view text)
{
    switch (part) {
    case TDumpPart::Header:
        addEntry(kInitialization, std::string(text));
        return;
    case TDumpPart::Footer:
        addEntry(kFinalization, std::string(text));
        return;
    case TDumpPart::View:
    case TDumpPart::Procedure:
    case TDumpPart::Function:
        addEntry(GetEntryName({groupOf(part), m_object}, -1), std::string(text));
        return;
    case TDumpPart::Table:
        break;
    }
    // Each piece is followed by a line end of its own; a part is cut after the piece that took
    // the collected text (line ends not counted) past the part size.
    m_tableDelivered = true;
    m_collected += text;
    m_collected += "\r\n";
    m_collectedSize += text.size();
    if (m_collectedSize > kPartSize)
        flushTablePart(false);
}

// A table "t" that stays small is written once, at the end, as "table.t.sql". One that crosses the
// limit gets "table.t.0.sql" at the first cut, which sets the number to 1, and its remainder
// becomes "table.t.1.sql".
void TDataStorage::flushTablePart(bool last)
{
    // The whole text of a table that never crossed the part size goes into one entry.
    const int part = last && m_partNumber < 0 ? -1 : std::max(m_partNumber, 0);
    addEntry(GetEntryName({"table", m_object}, part), std::move(m_collected));
    m_partNumber = part + 1;
    m_collected.clear();
    m_collectedSize = 0;
}

void TDataStorage::endPart(TDumpPart part, const std::string&)
{
    if (part == TDumpPart::Table) {
        // Skips a table that delivered nothing, and also one whose last piece had just caused a
        // cut, which would otherwise leave an empty last part.
        if (m_tableDelivered && (!m_collected.empty() || m_partNumber < 0))
            flushTablePart(true);
        m_collected.clear();
        // Asks for the memory back; clearing alone would keep the capacity of the largest part.
        m_collected.shrink_to_fit();
    }
}

// Fills the translated text by hand, so a translation with the wrong placeholders cannot make
// printf read missing arguments. With "%s: %d%s", the entry "table.t.sql" and 50, the result is
// "table.t.sql: 50%". Further "%s" also give a percent sign, and any other percent sign is copied.
std::string TDataStorage::formatPerforming(const std::string& entry, double progress) const
{
    // "%s", then "%d", then "%s" for the percent sign, in the order the text holds them.
    std::string out;
    const std::string_view format = m_performing;
    int next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() &&
            (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (format[i + 1] == 'd')
                out += std::to_string(RoundPercent(progress));
            else
                out += next++ == 0 ? entry : "%";
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Builds the text shown when a restore has to be confirmed, as SQL comment lines. The first names
// the archive and the target, and one line follows per kind, such as "-- replaces the tables (2):
// a, b".
std::vector<std::string> RestoreQuestion(TCacheConnection& session, const std::string& database,
                                         const std::string& path, const TStorageScripts& scripts)
{
    const TConnectParams& params = session.Connection->params();
    std::string where = "-- restore of the archive \"" +
                        std::filesystem::path(path).filename().string() + "\" into the database " +
                        quoteName(database) + " on the server " + params.host + ":" +
                        std::to_string(params.port);
    // The address may be that of a tunnel, so the server's own name is added when it can be read.
    if (const TServerIdentity server = ReadServerIdentity(session); server.Known())
        where += " (its own name " + server.Hostname + ":" + std::to_string(server.Port) + ")";
    std::vector<std::string> lines{where};
    // One line per kind, in the order of the first script of each kind.
    std::vector<std::pair<std::string, std::vector<std::string>>> kinds;
    for (const TStorageScript& script : scripts) {
        // Grouped in lower case, so "Table" and "table" share one line.
        const std::string group = lowerAscii(script.Group);
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const auto& kind) { return kind.first == group; });
        if (it == kinds.end())
            it = kinds.insert(kinds.end(), {group, {}});
        it->second.push_back(script.Name);
    }
    for (const auto& [group, names] : kinds) {
        std::string line =
            "-- replaces the " + group + "s (" + std::to_string(names.size()) + "): ";
        for (size_t i = 0; i < names.size(); ++i)
            line += (i == 0 ? "" : ", ") + names[i];
        lines.push_back(std::move(line));
    }
    return lines;
}

// Works in stages: confirm, select the database, open the archive, plan the steps, restore tables
// in parallel if wanted, then replay what is left in order. The steps before planning end the
// restore when they fail; from there on a failure is noted with leaveOut and the next step
// follows.
bool TDataStorage::Restore(TCacheDatabase& database, const std::string& path,
                           const TStorageScripts& scripts)
{
    resetRun();
    const auto started = std::chrono::steady_clock::now();
    message(m_texts.Gathering, 0);
    // The whole restore is refused by a read-only profile and asked for once on a production
    // one, its sessions for the tables included; its runs are not asked again one by one.
    const TConfirmedWork confirmed(m_session,
                                   RestoreQuestion(m_session, database.Name, path, scripts));
    if (!confirmed.Confirmed()) {
        leaveOut("database", database.Name, confirmed.Refusal());
        return false;
    }
    // Stops on failure, since unqualified names in the scripts would otherwise hit whatever
    // database is current.
    if (const TQueryLogItem use = m_session.Databases->UseDatabase(database); IsError(use.Error)) {
        leaveOut("database", database.Name, use.Error.Message);
        return false;
    }

    std::string error;
    const std::unique_ptr<TZipReader> zip = TZipReader::Open(path, error);
    if (!zip) {
        leaveOut("file", path, error);
        return false;
    }

    // The entries to replay, in order, with what their progress messages need.
    struct TStep {
        std::string entry;
        bool hook = false;  // progress messages for this entry
        std::string script; // the script's single-entry name shown in messages
        size_t partIndex = 0;
        size_t partCount = 1;
        // Both are percentages of the whole restore: what the earlier scripts take, and what this
        // script takes with all its parts together.
        double before = 0;
        double share = 0;
    };
    std::vector<TStep> steps;
    if (zip->Has(kInitialization))
        steps.push_back({kInitialization, false, {}, 0, 1, 0, 0});
    uint64_t total = 0;
    // Counts every entry except the index, chosen or not, so a partial restore advances through a
    // part of the scale and jumps to 100 at the end.
    for (const std::string& name : zip->Names()) {
        if (name != kIndex)
            total += zip->Size(name).value_or(0);
    }
    uint64_t planned = 0;
    for (const TStorageScript& script : scripts) {
        const double before =
            total > 0 ? static_cast<double>(planned) / static_cast<double>(total) * 100 : 100;
        std::vector<std::string> entries;
        const std::string single = GetEntryName(script, -1);
        // Tries the current naming first and stops at the first scheme that finds anything, so
        // parts of the two are never mixed.
        for (const auto entryOf : {GetEntryName, GetLegacyEntryName}) {
            if (const std::string name = entryOf(script, -1); zip->Has(name)) {
                entries.push_back(name);
            } else {
                // Takes parts from 0 up to the first gap. For a view or routine the name is the
                // one just looked for in vain, so the loop ends at once.
                for (int part = 0;; ++part) {
                    const std::string partName = entryOf(script, part);
                    if (partName.empty() || !zip->Has(partName))
                        break;
                    entries.push_back(partName);
                }
            }
            if (!entries.empty())
                break;
        }
        if (entries.empty()) {
            leaveOut(lowerAscii(script.Group), script.Name, "the archive holds no script for it");
            continue;
        }
        uint64_t size = 0;
        for (const std::string& entry : entries)
            size += zip->Size(entry).value_or(0);
        // With 1000 bytes in total, 200 already planned and 300 for this script, `before` is 20
        // and `share` is 30. Each part of the script carries the same two values.
        const double share =
            total > 0 ? static_cast<double>(size) / static_cast<double>(total) * 100 : 0;
        for (size_t i = 0; i < entries.size(); ++i)
            steps.push_back({entries[i], true, single, i, entries.size(), before, share});
        planned += size;
    }
    if (zip->Has(kFinalization))
        steps.push_back({kFinalization, false, {}, 0, 1, 0, 0});

    // Set before either way of restoring runs, because it sorts out the tables for the parallel
    // one and caps the statements in the loop.
    m_entryLimit = entryLimit();
    const auto isTable = [](const TStep& step) {
        return step.hook && step.entry.rfind("table.", 0) == 0;
    };
    if (Options.Jobs > 1) {
        // The parallel sessions take whole entries; a table with an entry larger than the limit
        // for one is left to the streaming run below.
        const auto fits = [&](const TStep& step) {
            return zip->Size(step.entry).value_or(0) <= m_entryLimit;
        };
        // Collected by script, not by entry: one oversized part keeps its whole table in the loop,
        // so its parts still run in order in one session.
        std::set<std::string> tooLarge;
        for (const TStep& step : steps) {
            if (isTable(step) && !fits(step))
                tooLarge.insert(step.script);
        }
        const auto parallel = [&](const TStep& step) {
            return isTable(step) && !tooLarge.contains(step.script);
        };
        std::vector<TRestoreTask> tables;
        for (const TStep& step : steps) {
            if (parallel(step))
                tables.push_back({step.entry, step.script, step.partIndex, step.partCount});
        }
        // The steps are dropped only when the parallel run returns true. Otherwise they stay in
        // the list and the loop below replays them.
        if (!tables.empty() && restoreTablesParallel(database, *zip, tables))
            std::erase_if(steps, parallel);
    }
    const TAutocommitGuard autocommit(m_session);
    // The archive's initialization script switches to UTC and its finalization switches back
    // (archives of earlier versions hold values in the zone they were read in and do neither);
    // the zone is put back also when the finalization does not run.
    const TSessionTimeZone zone(m_session, {});
    for (const TStep& step : steps) {
        checkCancel();
        // Each entry is inflated piece by piece into the splitter, so an entry of any size is
        // restored in bounded memory; only one statement is held whole, up to the limit.
        std::string error;
        std::unique_ptr<TZipReader::TEntryStream> stream = zip->OpenEntry(step.entry, error);
        // An entry that cannot be opened is noted, and the remaining ones are still replayed.
        if (!stream) {
            leaveOut("file", step.entry, error);
            continue;
        }
        TScriptFileReader reader(
            [this, &stream](char* buffer, size_t size, std::string& readError) -> int64_t {
                // A cancel ends the entry at the next piece; the loop then throws.
                if (Options.Cancel && Options.Cancel->IsCancelled()) {
                    readError = "cancelled";
                    return -1;
                }
                return stream->read(buffer, size, readError);
            },
            zip->Size(step.entry).value_or(0));
        reader.setMaxStatementBytes(m_entryLimit);
        // Counts the failures the listener has seen, to be compared with the outcome of the run.
        int reported = 0;
        // Lives for one entry only, so each failure is recorded under the entry it came from.
        const TSessionSubscription failures = m_session.Subscribe({
            .onStatement =
                [&](const TQueryLogItem& item, double percent) {
                    const TMySQLError& failure = item.Error;
                    if (failure.Number != 0) {
                        ++reported;
                        leaveOut("statement", step.entry,
                                 std::string(ErrorName(failure.Number)) + " (" +
                                     std::to_string(failure.Number) + "): " + failure.Message);
                    }
                    if (step.hook && percent >= 0) {
                        // Turns progress within a part into progress of the script, then of the
                        // restore. Halfway through the second of four parts is 25 + 12.5 = 37.5
                        // percent of the script; with `before` 20 and `share` 30 that gives 31.25
                        // overall.
                        const double progress = static_cast<double>(step.partIndex) /
                                                    static_cast<double>(step.partCount) * 100 +
                                                percent / static_cast<double>(step.partCount);
                        message(formatPerforming(step.script, progress),
                                progress / 100 * step.share + step.before);
                    }
                },
        });
        TRunHooks hooks;
        // Goes on after a failed statement, so one bad row or object does not cost the rest of the
        // entry.
        const TRunOutcome outcome =
            m_session.Run(TScriptSource::File(reader), {.continueOnError = true}, hooks);
        // A run the session refused as a whole (a production profile's question answered No)
        // sent nothing and told no listener: its failure is said here.
        if (outcome.failed > reported) {
            const TMySQLError& failure = outcome.lastError;
            leaveOut("statement", step.entry,
                     std::string(ErrorName(failure.Number)) + " (" +
                         std::to_string(failure.Number) + "): " + failure.Message);
        }
    }
    // The loop checks only before each entry; without this call, a cancel during the last one
    // would be reported as a completed restore.
    checkCancel();

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, " (%.2f sec)", seconds);
    message(m_texts.Complete + elapsed, 100);
    return Succeeded();
}

// A limit set by the caller wins. Otherwise it is twice the server's packet size, but never below
// the minimum: a packet of 64 MiB gives 128 MiB if the minimum is smaller. When the variable
// cannot be read, the minimum stands.
uint64_t TDataStorage::entryLimit()
{
    if (MaxEntryBytes > 0)
        return MaxEntryBytes;
    uint64_t limit = kMinEntryLimit;
    TQueryResult packet;
    m_session.OpenQuery("select @@max_allowed_packet", packet);
    if (packet.DataSet && packet.DataSet->recordCount() > 0) {
        const int64_t bytes = packet.DataSet->asInteger("@@max_allowed_packet", 0);
        if (bytes > 0)
            limit = std::max(limit, uint64_t(bytes) * 2);
    }
    return limit;
}

// ---- TBackuper ----

TBackuper::TBackuper(TCacheConnection& session, std::string folder)
    : TDataStorage(session)
    , m_folder(std::move(folder))
{
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    std::error_code error;
    // A failure is not reported here; it shows when the archive is to be written.
    std::filesystem::create_directories(m_folder, error);
}

// The time comes first, with zero-padded fields from the year down, so sorting by name also sorts
// by local time. Host and database are encoded, so a slash in either cannot lead into another
// folder, and the time uses hyphens in place of colons.
std::string TBackuper::GetArchiveName(const std::string& database)
{
    return m_folder + localTimeText(".", " ", "-", ".") + " " +
           EncodeNameForFile(m_session.Connection->params().host) + " - " +
           EncodeNameForFile(database) + ".zip";
}
