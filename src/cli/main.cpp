/*
 * Runs one command of the command-line program and turns its outcome into the process exit code.
 * Leading --home options are taken off first, then --version and help are answered without
 * touching the home. For anything else the home folder is resolved and the language manager
 * installed before the command name is looked up, because the commands may need translated texts.
 * Each command gets the resolved home and the arguments after its own name.
 */
#include "cli/cli_dump.h"
#include "cli/cli_exec.h"
#include "cli/cli_export.h"
#include "cli/cli_lock_wait.h"
#include "cli/cli_profiles.h"
#include "core/shell/language.h"
#include "core/shell/program_home.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

void printHelp()
{
    std::fprintf(stderr,
                 "usage: tessaly-cli [--home DIR] COMMAND [options]\n"
                 "       tessaly-cli --version\n"
                 "commands:\n"
                 "  exec      run an SQL script file on a server\n"
                 "  profiles  list the saved connection profiles\n"
                 "  dump      write the SQL dump of a database\n"
                 "  transfer  copy a database to another server or database\n"
                 "  backup    write a backup archive of a database\n"
                 "  backups   list the backup archives of a database\n"
                 "  restore   replay scripts of a backup archive into a database\n"
                 "  export    write the rows of a query or table to a CSV, TSV, JSON or SQL file\n"
                 "  import    load a CSV or TSV file into a table\n"
                 "  lock-wait say what a connection's statement waits for, and who holds the lock\n"
                 "Run tessaly-cli COMMAND --help for the options of a command.\n");
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        std::string home;
        // Accepts --home only before the command, in both spellings; when it is repeated, the last
        // one counts. A word that merely starts alike, such as "--homes", leaves the loop and ends
        // up as an unknown command.
        while (!args.empty() && args.front().rfind("--home", 0) == 0) {
            if (args.front() == "--home") {
                if (args.size() < 2) {
                    std::fprintf(stderr, "tessaly-cli: --home needs a folder\n");
                    return 2;
                }
                home = args[1];
                args.erase(args.begin(), args.begin() + 2);
            } else if (args.front().rfind("--home=", 0) == 0) {
                home = args.front().substr(7);
                args.erase(args.begin());
            } else {
                break;
            }
        }
        if (!args.empty() && args.front() == "--version") {
            std::printf("tessaly-cli %s\n", TESSALY_VERSION);
            return 0;
        }
        if (args.empty() || args.front() == "--help" || args.front() == "-h") {
            printHelp();
            // Help that was asked for is a success; a call with no command at all is a usage
            // error.
            return args.empty() ? 2 : 0;
        }
        const std::string command = args.front();
        args.erase(args.begin());
        home = resolveProgramHome(home, programFilePath(argv[0]));
        // Engine messages (progress texts) come from the translation files.
        TLanguageManager languages(languageFolder(home, programFilePath(argv[0])));
        languages.ScanLanguages();
        languages.SelectLanguage("root.xml");
        InstallLanguageManager(&languages);
        // Declared after `languages`, so it is destroyed first: the global pointer is cleared
        // before the manager it points to goes away, on a return as well as on an exception.
        struct TUninstall {
            ~TUninstall() { InstallLanguageManager(nullptr); }
        } uninstall;
        if (command == "exec")
            return runExecCommand(home, std::move(args));
        if (command == "dump")
            return runDumpCommand(home, std::move(args));
        if (command == "transfer")
            return runTransferCommand(home, std::move(args));
        if (command == "backup")
            return runBackupCommand(home, std::move(args));
        if (command == "backups")
            return runBackupsCommand(home, std::move(args));
        if (command == "restore")
            return runRestoreCommand(home, std::move(args));
        if (command == "export")
            return runExportCommand(home, std::move(args));
        if (command == "import")
            return runImportCommand(home, std::move(args));
        if (command == "lock-wait")
            return runLockWaitCommand(home, std::move(args));
        // This command takes argc/argv style arguments. The pointers refer to the strings in
        // `args`, which therefore must stay unchanged until the call returns.
        if (command == "profiles") {
            std::vector<char*> rest;
            for (std::string& a : args)
                rest.push_back(a.data());
            return runProfilesCommand(home, static_cast<int>(rest.size()), rest.data());
        }
        std::fprintf(stderr, "tessaly-cli: unknown command %s\n", command.c_str());
        printHelp();
        return 2;
    } catch (const std::exception& e) {
        // Anything thrown by a command ends here as one line on standard error and exit code 1,
        // after the manager has been uninstalled.
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
}
