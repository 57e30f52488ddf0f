/*
 * Runs an SQL script from a file or standard input over one session and reports each failed
 * statement with its line. Arguments and script are checked before the server is contacted. The
 * reader then feeds the session, whose statement listener prints errors and moves the progress bar
 * by the bytes read. The exit code is 2 for wrong usage and 1 when the script, the connection or a
 * statement failed.
 */
#include "cli/cli_exec.h"

#include "cli/cli_options.h"
#include "cli/cli_progress.h"
#include "core/cache/cache_connection.h"
#include "core/shell/text_format.h"
#include "core/sql/script_runner.h"
#include "core/sql/script_splitter.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

void printUsage()
{
    std::fprintf(stderr,
                 "usage: tessaly-cli [--home DIR] exec [connection options] [--stop-on-error] "
                 "FILE|-\n%s",
                 connectionOptionsHelp());
}

} // namespace

int runExecCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    const std::string optionError = takeConnectionOptions(args, home, conn);
    if (!optionError.empty()) {
        std::fprintf(stderr, "tessaly-cli: %s\n", optionError.c_str());
        return 2;
    }
    bool stopOnError = false;
    std::string file;
    // The connection options are already gone from `args`, so what is left is this command's own.
    // A lone "-" is let through as the script's name.
    for (const std::string& a : args) {
        if (a == "--stop-on-error") {
            stopOnError = true;
        } else if (a == "--help" || a == "-h") {
            printUsage();
            return 0;
        } else if (a != "-" && a.rfind("-", 0) == 0) {
            std::fprintf(stderr, "tessaly-cli: unknown option %s\n", a.c_str());
            printUsage();
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "tessaly-cli: more than one script file given\n");
            return 2;
        }
    }
    if (file.empty()) {
        printUsage();
        return 2;
    }

    TScriptFileReader reader(file);
    if (!reader.ok()) {
        std::fprintf(stderr, "tessaly-cli: %s\n", reader.error().c_str());
        return 1;
    }

    TCacheConnection session;
    if (!connectSession(session, conn))
        return 1;

    TProgressBar progress(isatty(STDERR_FILENO) != 0);
    // The subscription is held in a named variable so that it lasts through ExecuteFile.
    const TSessionSubscription listener = session.Subscribe({
        .onStatement =
            [&](const TQueryLogItem& item, double) {
                const TMySQLError& e = item.Error;
                if (IsError(e)) {
                    // The bar is cleared first so that the error gets a line of its own; the
                    // update below draws it again.
                    progress.clear();
                    const TScriptStatement* statement = session.CurrentStatement();
                    const long long line = statement ? static_cast<long long>(statement->line) : 0;
                    std::fprintf(stderr, "line %lld: %s (%d): %s\n", line,
                                 e.Name.empty() ? "ERROR" : e.Name.c_str(), e.Number,
                                 e.Message.c_str());
                }
                progress.update(reader.bytesRead(), reader.totalBytes());
            },
    });
    const int failed = session.ExecuteFile(reader, !stopOnError);
    progress.clear();
    return failed > 0 ? 1 : 0;
}
