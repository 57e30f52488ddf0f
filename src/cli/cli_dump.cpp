/*
 * Runs the commands that copy a MySQL or MariaDB database into a script, another server or a
 * backup archive, that list such archives and that restore one. Each command first parses its
 * arguments, ending with exit code 2 when they are malformed, and only then connects and looks up
 * the database. The commands that copy or restore set the options of an engine and hand it to one
 * shared runner. That runner attaches the progress bar and the cancel flag, turns exceptions into
 * exit codes and reports what was left out. Results go to standard output and messages to standard
 * error, so the output can be piped.
 */
#include "cli/cli_dump.h"

#include "cli/cli_options.h"
#include "cli/cli_progress.h"
#include "cli/cli_run.h"
#include "core/backup/backups.h"
#include "core/backup/data_storage.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/server_identity.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "core/shell/atomic_file.h"
#include "core/shell/cancel.h"
#include "core/shell/program_home.h"
#include "core/shell/text_format.h"
#include "core/shell/xml_layer.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace {

// This text is only printed. An option is accepted because it stands in the table a command passes
// to parse, so a new option has to be added in both places. The text must end with a line break,
// because the help on connection options follows it directly.
const char* const kUsage =
    "usage: tessaly-cli [--home DIR] dump DATABASE [connection options] [-o FILE]\n"
    "           [--charset NAME] [--hex-blobs] [--lock-tables] [--delayed-insert]\n"
    "           [--tables T1,T2] [--no-views] [--no-routines] [--force] [--jobs N]\n"
    "           [--dump-history]\n"
    "       tessaly-cli transfer DATABASE [connection options] --to-database NAME [--create]\n"
    "           (--to-profile NAME | --to-host HOST [--to-port N] [--to-user U]\n"
    "            [--to-password-file F] [--to-ssl-mode M] ...) [--jobs N] [--dump-history]\n"
    "       tessaly-cli backup DATABASE [connection options] [--folder DIR] [--force]\n"
    "           [--jobs N] [--dump-history]\n"
    "       tessaly-cli backups DATABASE [connection options] [--folder DIR]\n"
    "       tessaly-cli restore ARCHIVE [connection options] --database NAME\n"
    "           [--scripts table:t1,view:v1] [--jobs N]\n"
    "A dump or backup that lost rows or objects to an error is kept as FILE.incomplete; one\n"
    "that left out objects it could not read (an invalid view, a missing privilege) too, unless\n"
    "--force is given. Ctrl-C stops a run, removes its unfinished file and exits 130.\n"
    "--jobs N reads rows on N sessions that share one snapshot (default: one per core, at most\n"
    "4; 1 reads on the connection's own session). It needs the RELOAD privilege for a brief\n"
    "global lock; without it the run reads on one session and says so. On MariaDB 10.4.1 and\n"
    "later the lock holds only commits, briefly. On MySQL and older MariaDB it is \"flush\n"
    "tables with read lock\": every write on the server waits until the running statements end\n"
    "and the sessions start. There a dump, backup or transfer without --jobs stays on one\n"
    "session and says so; --jobs 1 never takes the lock. A restore or transfer with --jobs N\n"
    "also writes the tables' rows on N sessions. Each non-transactional table is read at its\n"
    "own instant.\n"
    "A system-versioned table is copied with its current rows only; --dump-history copies its\n"
    "history too (MariaDB 10.11 on, tables versioned by timestamp).\n";

void printUsage()
{
    // Both texts are arguments of the format and not the format itself, so a percent sign in
    // either is printed as it stands.
    std::fprintf(stderr, "%s%s", kUsage, connectionOptionsHelp());
}

// Cuts at each comma and drops empty items, so "t1,,t2," gives t1 and t2, and an empty text gives
// an empty list. Spaces are kept as part of a name, and a name that contains a comma cannot be
// given.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last item `comma` is npos, and npos minus `start` is still longer than the rest
        // of the text, so substr stops at the end. With "a,b" the second turn starts at 2 and
        // takes "b".
        const std::string item = text.substr(start, comma - start);
        if (!item.empty())
            out.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// The one positional argument left in `args`; an error for unknown options or a wrong count.
std::string takePositional(const std::vector<std::string>& args, const char* what,
                           std::string& value)
{
    // `value` must come in empty, because a value already set means that a positional argument was
    // seen. A lone "-" has size 1 and so passes as a value, not as an option.
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-')
            return "unknown option " + a;
        if (!value.empty())
            return std::string("more than one ") + what + " given";
        value = a;
    }
    if (value.empty())
        return std::string("no ") + what + " given";
    return {};
}

TCacheDatabase* findDatabase(TCacheConnection& session, const std::string& name)
{
    // The list has to be loaded before Find can see a name, so the session must be connected by
    // now. The result comes from the session's own list: callers keep the session alive as long as
    // they use it.
    session.Databases->Load();
    TCacheDatabase* database = session.Databases->Find(name);
    if (!database)
        std::fprintf(stderr, "tessaly-cli: database %s not found\n", name.c_str());
    return database;
}

// Connects `session` and finds the database `name` in it; null (and the reason printed) when
// either fails.
TCacheDatabase* openDatabase(TCacheConnection& session, TCliConnection& conn,
                             const std::string& name)
{
    if (!connectSession(session, conn))
        return nullptr;
    return findDatabase(session, name);
}

// Prints what a run left out and where an incomplete output was kept, and gives the exit code:
// 0 when nothing was left out, or when only objects the user can act on were left out and
// --force kept going; 1 otherwise.
int finish(const TDumper& engine, TProgressBar& progress)
{
    progress.clear();
    if (!engine.OneSessionReason().empty())
        std::fprintf(stderr, "tessaly-cli: read on one session: %s\n",
                     engine.OneSessionReason().c_str());
    if (!engine.LogPosition().empty())
        std::fprintf(stderr, "binary log position: %s\n", engine.LogPosition().c_str());
    for (const TDumpNote& note : engine.Notes()) {
        const std::string subject = note.Kind.empty() ? "" : note.Kind + " " + note.Name + ": ";
        std::fprintf(stderr, "note: %s%s%s\n", subject.c_str(), note.Text.c_str(),
                     note.HistoryAvailable ? " (--dump-history copies it)" : "");
    }
    for (const TDumpOmission& o : engine.LeftOut()) {
        std::fprintf(stderr, "left out: %s %s: %s\n", o.Kind.c_str(), o.Name.c_str(),
                     o.Reason.c_str());
    }
    // The order of these tests decides the exit code. Suppose two views could not be read: with
    // --force the run is publishable, the count 2 is printed and the code is 0; without it the
    // output is reported as incomplete and the code is 1.
    if (engine.Succeeded())
        return 0;
    if (!engine.OutputPath().empty() && !engine.Publishable()) {
        std::fprintf(stderr, "tessaly-cli: the output is incomplete; it was kept as %s\n",
                     engine.OutputPath().c_str());
    }
    if (engine.Publishable()) {
        std::fprintf(stderr,
                     "tessaly-cli: %zu object(s) left out; written all the same (--force)\n",
                     engine.LeftOut().size());
        return 0;
    }
    std::fprintf(stderr, "tessaly-cli: %zu object(s) or statement(s) failed\n",
                 engine.LeftOut().size());
    return 1;
}

// Runs `body` with the engine's messages in a progress bar on a terminal and Ctrl-C cancelling
// it, then prints what was left out. Returns the exit code: 130 when cancelled (with
// `cancelNote` said), 1 when the body threw or the run failed (see finish).
int runWithProgress(TDumper& engine, const std::function<void()>& body,
                    const char* cancelNote = "No file was written.")
{
    // The bar is told whether standard error is a terminal, not standard output, because the
    // latter may be carrying the dump itself.
    TProgressBar progress(isatty(STDERR_FILENO) != 0);
    // The handler refers to the local bar, so the engine must not send messages once this function
    // has returned.
    engine.OnMessage = [&progress](TDumper&, const std::string& text, double percent) {
        progress.message(text, percent);
    };
    const TCancelOnSignals signals;
    // The flag is set here, after the caller has filled in the options. A caller that assigned a
    // whole new Options value later would drop it, and Ctrl-C would no longer reach the engine.
    engine.Options.Cancel = &signalCancel();
    try {
        body();
    } catch (const TCancelled& e) {
        // A cancelled run skips the report of finish: the user asked for the stop, and only what
        // remains of the work is worth saying.
        progress.clear();
        std::fprintf(stderr, "tessaly-cli: %s %s\n", e.what(), cancelNote);
        return kCancelledExitCode;
    } catch (const std::exception& e) {
        progress.clear();
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        // Called for its report alone. Its exit code is dropped, because a run that threw must
        // give 1 even where finish would return 0 for a publishable result.
        finish(engine, progress);
        return 1;
    }
    return finish(engine, progress);
}

// Backup and backups both take their folder from here, so a listing without --folder looks where a
// backup without --folder was written. A folder given by the user is used as typed and is not
// joined to `home`.
std::string backupsFolder(const std::string& home, const std::map<std::string, std::string>& o)
{
    const auto it = o.find("--folder");
    if (it != o.end())
        return it->second;
    return backupFolder(home);
}

// Parses the shared part of a command: connection options, the command's own options and one
// positional argument. Returns 0 to go on, else the exit code.
int parse(const std::string& home, std::vector<std::string>& args, TCliConnection& conn,
          const std::map<std::string, bool>& known, std::map<std::string, std::string>& options,
          const char* positionalName, std::string& positional)
{
    // Help is looked for before anything is parsed, so it works beside wrong or incomplete
    // options. The result -1 keeps it apart from 0, which tells the caller to go on.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            printUsage();
            return -1;
        }
    }
    // Each step removes the arguments it knows from `args` and leaves the rest to the next one.
    // Whatever still starts with a dash at the end is therefore unknown, and the one word left is
    // the positional argument. After the first error the later steps are skipped, so that error is
    // the one printed.
    std::string error = takeConnectionOptions(args, home, conn);
    if (error.empty())
        error = takeOptions(args, known, options);
    if (error.empty())
        error = takePositional(args, positionalName, positional);
    if (!error.empty()) {
        std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
        printUsage();
        return 2;
    }
    return 0;
}

// The value of --jobs in `o` (1 to 64), or DefaultDumpJobs() when it is not given; 0 (and the
// reason printed) when it is not a number in range.
unsigned jobsOf(const std::map<std::string, std::string>& o)
{
    const auto it = o.find("--jobs");
    if (it == o.end())
        return DefaultDumpJobs();
    const std::string& text = it->second;
    unsigned value = 0;
    // The limit of two characters is tested before the conversion, so stoul can neither throw nor
    // overflow. "100", "-1" and "4x" leave `value` at 0 and fail the range test below, just as "0"
    // and "65" do.
    const bool digits =
        !text.empty() && text.size() <= 2 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        value = static_cast<unsigned>(std::stoul(text));
    if (value < 1 || value > 64) {
        std::fprintf(stderr, "tessaly-cli: --jobs needs a number from 1 to 64\n");
        return 0;
    }
    return value;
}

// The reading sessions of a run on `session`'s server: --jobs when given; else DefaultDumpJobs(),
// but one where the lock for a shared snapshot would hold every write of the server (said on
// standard error).
unsigned readingJobs(const std::map<std::string, std::string>& o, unsigned jobs,
                     const TCacheConnection& session)
{
    // A --jobs given by the user wins, even where the lock blocks writes. The server's lock is
    // looked at only when several sessions would be used by default, so `session` must be
    // connected. With a default of 4, a server whose lock blocks writes gets 1, while --jobs 4 on
    // the same server stays 4.
    if (o.count("--jobs") || jobs < 2 || !SnapshotLockFor(session).BlocksWrites)
        return jobs;
    std::fprintf(stderr, "tessaly-cli: reading on one session: several sessions would take "
                         "\"flush tables with read lock\", and every write on the server would "
                         "wait; --jobs N reads on N sessions all the same\n");
    return 1;
}

// Maps the -1 that parse returns for help to success and passes other codes on, so 2 stays 2.
// Callers use it only after parse has told them to stop.
int exitCodeOf(int parsed)
{
    return parsed < 0 ? 0 : parsed;
}

} // namespace

int runDumpCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    std::map<std::string, std::string> o;
    std::string name;
    // The flag beside each option says whether a value follows it. An option without a value is
    // later tested by its presence in `o` alone.
    if (const int rc = parse(home, args, conn,
                             {{"-o", true},
                              {"--output", true},
                              {"--hex-blobs", false},
                              {"--lock-tables", false},
                              {"--delayed-insert", false},
                              {"--tables", true},
                              {"--no-views", false},
                              {"--no-routines", false},
                              {"--force", false},
                              {"--jobs", true},
                              {"--dump-history", false}},
                             o, "database", name))
        return exitCodeOf(rc);
    // Checked before the connection is opened, so a bad number is refused without contacting the
    // server.
    const unsigned jobs = jobsOf(o);
    if (jobs == 0)
        return 2;
    TCacheConnection session;
    TCacheDatabase* database = openDatabase(session, conn, name);
    if (!database)
        return 1;
    TDumpSelection selection = SelectWholeDatabase(*database);
    // The list replaces only the tables. Views and routines of the whole database stay selected
    // unless --no-views or --no-routines is given too. The tables keep the order in which they
    // were typed, and a name that is unknown or belongs to a view ends the command before anything
    // is written.
    if (o.count("--tables")) {
        selection.Tables.clear();
        for (const std::string& t : splitList(o["--tables"])) {
            TCacheTable* table = database->Tables.Find(t);
            if (!table || table->IsView()) {
                std::fprintf(stderr, "tessaly-cli: table %s not found\n", t.c_str());
                return 1;
            }
            selection.Tables.push_back(table);
        }
    }
    if (o.count("--no-views"))
        selection.Views.clear();
    if (o.count("--no-routines"))
        selection.Routines.clear();

    TDataDump dump(session);
    // The dump's character set is the connection's (--charset), utf8mb4 where there is one.
    dump.Options = TDumpOptions{.LockTables = o.count("--lock-tables") > 0,
                                .DelayedInsert = o.count("--delayed-insert") > 0,
                                .HexBlobs = o.count("--hex-blobs") > 0,
                                .Charset = conn.params.charset,
                                .KeepGoing = o.count("--force") > 0,
                                .Jobs = readingJobs(o, jobs, session),
                                .DumpHistory = o.count("--dump-history") > 0};
    // -o wins when both spellings are given. With neither, the lookup of --output yields an empty
    // string, which means standard output below, as "-" does.
    const std::string file = o.count("-o") ? o["-o"] : o["--output"];
    return runWithProgress(dump, [&] {
        if (file.empty() || file == "-") {
            const TDataDump::TWrite write = [](std::string_view bytes) {
                writeAllToDescriptor(STDOUT_FILENO, bytes, "standard output");
            };
            // Bytes already written to a stream cannot be taken back or kept under another name as
            // a file can, so an incomplete dump is announced on standard error.
            dump.Dump(write, *database, selection);
            if (!dump.Publishable())
                std::fprintf(stderr, "tessaly-cli: the dump on standard output is incomplete\n");
        } else {
            dump.DumpToFile(file, *database, selection);
            if (!dump.OutputNote().empty())
                std::fprintf(stderr, "tessaly-cli: %s\n", dump.OutputNote().c_str());
        }
    });
}

int runTransferCommand(const std::string& home, std::vector<std::string> args)
{
    // The target's connection options carry the prefix "--to-".
    std::vector<std::string> targetArgs;
    // The arguments are sorted into two lists before either is parsed, because source and target
    // share the same option names once the prefix is gone. "--host db1 --to-host db2" gives
    // "--host db1" to the source and "--host db2" to the target.
    std::vector<std::string> sourceArgs;
    std::string targetDatabase;
    bool create = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // This test has to come before the general one for "--to-", which would otherwise turn the
        // option into --database among the target's connection options.
        if (a == "--to-database" || a.rfind("--to-database=", 0) == 0) {
            if (a == "--to-database") {
                if (i + 1 >= args.size()) {
                    std::fprintf(stderr, "tessaly-cli: --to-database needs a value\n");
                    return 2;
                }
                targetDatabase = args[++i];
            } else {
                // 14 is the length of "--to-database=", so the rest is the name.
                targetDatabase = a.substr(14);
            }
        } else if (a == "--create") {
            create = true;
        } else if (a.rfind("--to-", 0) == 0) {
            targetArgs.push_back("--" + a.substr(5));
            // A value in the next argument has to move along with its option, or it would be taken
            // for the source's database name. "--to-port=3307" carries its own value and takes
            // nothing more. --to-compress has no value, and another target option without one
            // would have to be excluded here as well.
            const bool inlineValue = a.find('=') != std::string::npos;
            if (!inlineValue && a != "--to-compress" && i + 1 < args.size())
                targetArgs.push_back(args[++i]);
        } else {
            sourceArgs.push_back(a);
        }
    }
    TCliConnection source;
    std::map<std::string, std::string> o;
    std::string name;
    if (const int rc = parse(home, sourceArgs, source,
                             {{"--jobs", true}, {"--dump-history", false}}, o, "database", name))
        return exitCodeOf(rc);
    const unsigned jobs = jobsOf(o);
    if (jobs == 0)
        return 2;
    if (targetDatabase.empty()) {
        std::fprintf(stderr, "tessaly-cli: --to-database is needed\n");
        return 2;
    }
    TCliConnection target;
    const std::string error = takeConnectionOptions(targetArgs, home, target);
    // The target has no positional argument, so anything that takeConnectionOptions leaves behind
    // is an error.
    if (!error.empty() || !targetArgs.empty()) {
        std::fprintf(stderr, "tessaly-cli: target: %s\n",
                     error.empty() ? ("unknown option " + targetArgs.front()).c_str()
                                   : error.c_str());
        return 2;
    }
    TCacheConnection from;
    TCacheConnection to;
    if (!connectSession(from, source) || !connectSession(to, target))
        return 1;
    TCacheDatabase* database = findDatabase(from, name);
    if (!database)
        return 1;
    to.Databases->Load();
    TCacheDatabase* into = to.Databases->Find(targetDatabase);
    // --create with a database that already exists is no error: the creation is skipped and the
    // copy goes into the existing one.
    if (!into && create) {
        const TQueryLogItem item = to.Databases->CreateDatabase(targetDatabase, {});
        if (item.Error.Number != 0) {
            std::fprintf(stderr, "%s (%d): %s\n", item.Error.Name.c_str(), item.Error.Number,
                         item.Error.Message.c_str());
            return 1;
        }
        // The loaded list dates from before the creation, so it is dropped and read again for Find
        // to see the new database. `database` belongs to the other session and is not affected.
        to.Databases->Reset();
        to.Databases->Load();
        into = to.Databases->Find(targetDatabase);
    }
    if (!into) {
        std::fprintf(stderr, "tessaly-cli: target database %s not found (use --create)\n",
                     targetDatabase.c_str());
        return 1;
    }
    const TDumpSelection selection = SelectWholeDatabase(*database);
    TDataTransfer transfer(from);
    transfer.Options.Charset = source.params.charset;
    // The snapshot is taken where the rows are read, so the source session decides about the lock,
    // not the target.
    transfer.Options.Jobs = readingJobs(o, jobs, from);
    transfer.Options.DumpHistory = o.count("--dump-history") > 0;
    return runWithProgress(
        transfer, [&] { transfer.Transfer(*into, *database, selection); },
        "The target database holds what was copied before.");
}

int runBackupCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    std::map<std::string, std::string> o;
    std::string name;
    if (const int rc = parse(
            home, args, conn,
            {{"--folder", true}, {"--force", false}, {"--jobs", true}, {"--dump-history", false}},
            o, "database", name))
        return exitCodeOf(rc);
    const unsigned jobs = jobsOf(o);
    if (jobs == 0)
        return 2;
    TCacheConnection session;
    TCacheDatabase* database = openDatabase(session, conn, name);
    if (!database)
        return 1;
    const TDumpSelection selection = SelectWholeDatabase(*database);
    std::vector<TRoutine*> procedures;
    std::vector<TRoutine*> functions;
    // The selection holds all routines in one list, while Backup takes procedures and functions
    // apart.
    for (TRoutine* routine : selection.Routines)
        (routine->Kind == TRoutineKind::Function ? functions : procedures).push_back(routine);
    TBackuper backuper(session, backupsFolder(home, o));
    backuper.Options.Charset = conn.params.charset;
    backuper.Options.KeepGoing = o.count("--force") > 0;
    backuper.Options.Jobs = readingJobs(o, jobs, session);
    backuper.Options.DumpHistory = o.count("--dump-history") > 0;
    const int rc = runWithProgress(backuper, [&] {
        backuper.Backup(*database, selection.Tables, selection.Views, procedures, functions);
    });
    // The path goes to standard output for a calling script to pick up, and only when the archive
    // is publishable. An incomplete one is named on standard error by finish instead.
    if (backuper.Publishable() && !backuper.OutputPath().empty())
        std::printf("%s\n", backuper.OutputPath().c_str());
    return rc;
}

int runBackupsCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    std::map<std::string, std::string> o;
    std::string name;
    if (const int rc = parse(home, args, conn, {{"--folder", true}}, o, "database", name))
        return exitCodeOf(rc);
    const std::string folder = backupsFolder(home, o);
    // A folder the user named is looked at, never created: a mistyped name is said as such.
    std::error_code ec;
    // The overloads with an error code keep a failed lookup from throwing. The default folder is
    // not tested here.
    if (o.count("--folder") && !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "tessaly-cli: the folder %s %s\n", folder.c_str(),
                     std::filesystem::exists(folder, ec) ? "is not a folder" : "does not exist");
        return 1;
    }
    // Archives that name their server are listed only for that server: it is asked who it is.
    // When it cannot be reached, only archives of earlier versions are matched (by host name).
    TServerIdentity server;
    {
        // The session lives only in this block, since the listing needs nothing from the server
        // but its identity. If the connection fails, `server` keeps its initial state and the
        // command goes on.
        TCacheConnection session;
        if (connectSession(session, conn))
            server = ReadServerIdentity(session);
        else
            std::fprintf(stderr, "tessaly-cli: the server cannot be asked who it is; only backups "
                                 "that name no server are matched, by the host name\n");
    }
    TBackups backups(folder);
    // Rescan has to run before the archives are counted, listed or reported as skipped below.
    backups.Rescan();
    size_t listed = 0;
    std::vector<std::string> otherHosts;
    for (size_t i = 0; i < backups.Count(); ++i) {
        const TBackup& b = backups.Items(i);
        const TBackupMatch match = MatchBackup(b, conn.params.host, server, name);
        if (match == TBackupMatch::None) {
            // The same database from another server: the likely reason for an empty list is a
            // connection option left out.
            if (SameText(b.Index.Database, name) &&
                std::find(otherHosts.begin(), otherHosts.end(), b.Index.Host) == otherHosts.end())
                otherHosts.push_back(b.Index.Host);
            continue;
        }
        ++listed;
        // The server the archive names, or a mark that it was matched by the host name only.
        const std::string where =
            match == TBackupMatch::Server
                ? b.Index.Server.Hostname + ":" + std::to_string(b.Index.Server.Port)
                : b.Index.Host + " (host name only)";
        std::printf("%s\t%s\t%s\t%s\ttables %d, views %d, procedures %d, functions %d\n",
                    std::filesystem::path(b.Path).filename().string().c_str(),
                    b.Index.DateTime.c_str(), where.c_str(),
                    FormatByteSize(static_cast<uint64_t>(b.Index.DataSize)).c_str(), b.Tables,
                    b.Views, b.Procedures, b.Functions);
    }
    // Files that look like archives but cannot be listed are named, so none is lost silently.
    for (const TBackups::TSkippedArchive& skipped : backups.Skipped()) {
        std::fprintf(stderr, "tessaly-cli: %s is not listed: %s\n",
                     std::filesystem::path(skipped.Path).filename().string().c_str(),
                     skipped.Reason.c_str());
    }
    // An empty list is an answer and not a failure, so the exit code stays 0. For a database shop
    // whose archives come from db1 and db2, the text ends with "it holds backups of shop from db1,
    // db2" and the hint to name the server.
    if (listed == 0) {
        std::string why = "no backup of " + name + " from the server " + conn.params.host + " in " +
                          backups.Folder();
        if (!otherHosts.empty()) {
            why += "; it holds backups of " + name + " from ";
            for (size_t i = 0; i < otherHosts.size(); ++i)
                why += (i == 0 ? "" : ", ") + otherHosts[i];
            why += " (name the server with --host or --profile)";
        }
        std::fprintf(stderr, "tessaly-cli: %s\n", why.c_str());
    }
    return 0;
}

int runRestoreCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    std::map<std::string, std::string> o;
    std::string archive;
    // --database is the connection option: the restore goes into the connection's database.
    if (const int rc =
            parse(home, args, conn, {{"--scripts", true}, {"--jobs", true}}, o, "archive", archive))
        return exitCodeOf(rc);
    const unsigned jobs = jobsOf(o);
    if (jobs == 0)
        return 2;
    const std::string target = conn.params.database;
    if (target.empty()) {
        std::fprintf(stderr, "tessaly-cli: --database is needed\n");
        return 2;
    }
    TBackupIndex index;
    std::string indexError;
    // The archive is checked before the server is contacted, and a missing file, a folder and an
    // unreadable index each get their own message. A lookup that fails counts as a missing file
    // and does not throw.
    if (std::error_code missing; !std::filesystem::exists(archive, missing)) {
        std::fprintf(stderr, "tessaly-cli: %s: file not found\n", archive.c_str());
        return 1;
    }
    if (std::error_code folder; std::filesystem::is_directory(archive, folder)) {
        std::fprintf(stderr, "tessaly-cli: %s is no backup archive\n", archive.c_str());
        return 1;
    }
    if (!ReadIndex(archive, index, indexError)) {
        std::fprintf(stderr, "tessaly-cli: %s is no backup archive%s%s\n", archive.c_str(),
                     indexError.empty() ? "" : ": ", indexError.c_str());
        return 1;
    }
    TStorageScripts scripts;
    if (o.count("--scripts")) {
        for (const std::string& item : splitList(o["--scripts"])) {
            // The first colon separates group and name, so "table:a:b" means the group table and
            // the name a:b. The pairs are not compared with the archive's index here.
            const size_t colon = item.find(':');
            if (colon == std::string::npos) {
                std::fprintf(stderr, "tessaly-cli: a script is group:name, not %s\n", item.c_str());
                return 2;
            }
            scripts.push_back({item.substr(0, colon), item.substr(colon + 1)});
        }
    } else {
        // Without --scripts, all the scripts that the index lists are restored.
        scripts = index.Scripts;
    }
    TCacheConnection session;
    TCacheDatabase* database = openDatabase(session, conn, target);
    if (!database)
        return 1;
    TBackuper backuper(session, std::filesystem::path(archive).parent_path().string());
    // The number is not passed through readingJobs: a restore reads from the archive, so there is
    // no snapshot lock on the server to avoid.
    backuper.Options.Jobs = jobs;
    return runWithProgress(
        backuper, [&] { backuper.Restore(*database, archive, scripts); },
        "The database holds what was restored before.");
}
