/*
 * Runs the export and import commands: it turns the arguments into option structures, calls the
 * exporter or importer and maps the outcome to an exit code. Both commands take the connection
 * options out of the arguments first and their own options second, so whatever remains is a file
 * name or a mistake. Wrong usage ends with 2 before a connection is made, and a cancel ends with
 * kCancelledExitCode. An export connects its session here, while an import only opens the SSH
 * tunnel and hands the parameters on. The messages printed here go to stderr.
 */
#include "cli/cli_export.h"

#include "cli/cli_options.h"
#include "cli/cli_progress.h"
#include "cli/cli_run.h"
#include "core/cache/cache_connection.h"
#include "core/export/exporter.h"
#include "core/export/importer.h"
#include "core/shell/cancel.h"
#include "core/shell/text_format.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

// The connection options are only mentioned here: printUsage() appends their help, which other
// commands print as well.
const char* const kUsage =
    "usage: tessaly-cli [--home DIR] export [connection options] (--query SQL | --table T)\n"
    "           -o FILE [--format csv|tsv|json|jsonl|sql] [--delimiter C] [--quote C]\n"
    "           [--null TEXT] [--no-header] [--binary hex|base64] [--sql-table NAME]\n"
    "       tessaly-cli import FILE [connection options] --table T [--format csv|tsv]\n"
    "           [--header] [--delimiter C] [--quote C] [--null TEXT] [--binary hex|base64]\n"
    "           [--create] [--no-local-infile]\n"
    "A table is looked up in --database, or written as DATABASE.TABLE. An export runs the query\n"
    "straight into the file, which appears only when complete. CSV writes NULL as the --null\n"
    "text (default: nothing) and quotes an empty string; binary values are hex (or Base64).\n"
    "An import stores the file in one transaction with \"load data local infile\" (only this\n"
    "file may be read), or with insert statements where the server refuses that; records that\n"
    "cannot be read are listed by line and left out (exit code 1). --create makes the table\n"
    "with column types guessed from the first 1000 records. Ctrl-C stops a run (exit 130).\n";

void printUsage()
{
    std::fprintf(stderr, "%s%s", kUsage, connectionOptionsHelp());
}

// "tab" or "\t" is a tab; any other value must be one byte.
bool parseCharOption(const std::string& text, char& out)
{
    if (text == "tab" || text == "\\t") {
        out = '\t';
        return true;
    }
    // Counted in bytes, so an empty text is refused, and so is a character that takes two bytes in
    // UTF-8, such as §.
    if (text.size() != 1)
        return false;
    out = text[0];
    return true;
}

// Splits --table into database and table: DATABASE.TABLE, or the connection's database.
bool splitTable(const std::string& text, const TCliConnection& conn, std::string& database,
                std::string& table)
{
    // With a database given, by option or by profile, the whole text is the table name, dots
    // included: "a.b" with --database shop means table a.b in shop. Without one the first dot
    // splits, so "shop.a.b" gives database shop and table a.b.
    database = conn.params.database;
    table = text;
    if (database.empty()) {
        const size_t dot = text.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
            return false;
        database = text.substr(0, dot);
        table = text.substr(dot + 1);
    }
    // Fails only when a database was given and --table had an empty value; the branch above leaves
    // at least one character after the dot.
    return !table.empty();
}

// Reads the CSV options shared by both commands into `format`; an error text or empty.
std::string takeDelimitedOptions(const std::map<std::string, std::string>& values, char& delimiter,
                                 char& quote, std::string& nullText, TBinaryEncoding& binary)
{
    // An option that is absent leaves its output argument alone, so the defaults the caller put
    // there stay in force.
    if (const auto it = values.find("--delimiter");
        it != values.end() && !parseCharOption(it->second, delimiter))
        return "--delimiter takes one character or \"tab\"";
    if (const auto it = values.find("--quote");
        it != values.end() && !parseCharOption(it->second, quote))
        return "--quote takes one character";
    if (const auto it = values.find("--null"); it != values.end())
        nullText = it->second;
    if (const auto it = values.find("--binary");
        it != values.end() && !parseBinaryEncoding(it->second, binary))
        return "--binary takes hex or base64";
    return {};
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tessaly-cli: %s\n", message.c_str());
    printUsage();
    // 2 stands for wrong usage; 1 is for runs that failed or, with an import, left records out.
    return 2;
}

} // namespace

int runExportCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    // Comes before takeOptions(), whose table lists none of the connection options. A profile is
    // read here too, so an unreadable one is reported even when --help is given.
    if (const std::string e = takeConnectionOptions(args, home, conn); !e.empty())
        return usageError(e);
    std::map<std::string, std::string> values;
    // The flag says whether the option is followed by a value: --query is, --no-header is not.
    const std::map<std::string, bool> known = {
        {"--query", true},     {"--table", true},     {"-o", true},      {"--format", true},
        {"--delimiter", true}, {"--quote", true},     {"--null", true},  {"--no-header", false},
        {"--binary", true},    {"--sql-table", true}, {"--help", false}, {"-h", false}};
    if (const std::string e = takeOptions(args, known, values); !e.empty())
        return usageError(e);
    if (values.count("--help") || values.count("-h")) {
        printUsage();
        return 0;
    }
    if (!args.empty())
        return usageError("unknown argument " + args.front());
    const bool hasQuery = values.count("--query") > 0;
    const bool hasTable = values.count("--table") > 0;
    // Equal means that both or neither were given; exactly one must name the source of the rows.
    if (hasQuery == hasTable)
        return usageError("give either --query or --table");
    if (!values.count("-o"))
        return usageError("no output file given (-o FILE)");
    TExportOptions options;
    if (const auto it = values.find("--format");
        it != values.end() && !parseExportFormat(it->second, options.Format))
        return usageError("--format takes csv, tsv, json, jsonl or sql");
    if (const std::string e = takeDelimitedOptions(values, options.Delimiter, options.Quote,
                                                   options.NullText, options.Binary);
        !e.empty())
        return usageError(e);
    options.Header = values.count("--no-header") == 0;
    if (const auto it = values.find("--sql-table"); it != values.end())
        options.TableName = it->second;
    // Called once all options are in, because it looks at them together. Like the query check
    // below, it runs before the connection is opened, so a mistake is reported without contacting
    // the server.
    if (const std::string e = CheckExportOptions(options); !e.empty())
        return usageError(e);
    if (hasQuery) {
        if (const std::string e = CheckExportQuery(values["--query"]); !e.empty())
            return usageError(e);
    }
    std::string database, table;
    if (hasTable && !splitTable(values["--table"], conn, database, table))
        return usageError("--table needs --database or the form DATABASE.TABLE");

    TCacheConnection session;
    if (!connectSession(session, conn))
        return 1;
    TProgressBar bar(isatty(STDERR_FILENO) != 0);
    // A negative percentage is shown as 0, so -1 moves the bar to its start while the text still
    // changes.
    const TProgressFn progress = [&](const std::string& text, double percent) {
        bar.message(text, percent < 0 ? 0 : percent);
    };
    // Stays in scope to the end of the function, so that it covers the whole export. The exporter
    // gets the cancel state through options.Cancel, and a cancelled run arrives below as
    // TCancelled.
    const TCancelOnSignals signals;
    options.Cancel = &signalCancel();
    try {
        const TExportResult result =
            hasTable ? ExportTable(session, database, table, values["-o"], options, progress)
                     : ExportQuery(session, values["--query"], values["-o"], options, progress);
        // Cleared before printing, so that the summary does not run into the bar; both handlers
        // below do the same.
        bar.clear();
        std::fprintf(stderr, "%llu rows, %s written to %s\n",
                     static_cast<unsigned long long>(result.Rows),
                     FormatByteSize(result.Bytes).c_str(), values["-o"].c_str());
        // A note is printed in addition to the summary and does not change the exit code.
        if (!result.Note.empty())
            std::fprintf(stderr, "tessaly-cli: %s\n", result.Note.c_str());
        return 0;
    } catch (const TCancelled&) {
        bar.clear();
        std::fprintf(stderr, "tessaly-cli: export cancelled, no file written\n");
        return kCancelledExitCode;
    } catch (const std::exception& e) {
        bar.clear();
        std::fprintf(stderr, "tessaly-cli: export failed, no file written: %s\n", e.what());
        return 1;
    }
}

int runImportCommand(const std::string& home, std::vector<std::string> args)
{
    TCliConnection conn;
    if (const std::string e = takeConnectionOptions(args, home, conn); !e.empty())
        return usageError(e);
    std::map<std::string, std::string> values;
    const std::map<std::string, bool> known = {
        {"--table", true},     {"--format", true},  {"--header", false},
        {"--delimiter", true}, {"--quote", true},   {"--null", true},
        {"--binary", true},    {"--create", false}, {"--no-local-infile", false},
        {"--help", false},     {"-h", false}};
    if (const std::string e = takeOptions(args, known, values); !e.empty())
        return usageError(e);
    if (values.count("--help") || values.count("-h")) {
        printUsage();
        return 0;
    }
    std::string file;
    for (const std::string& a : args) {
        // A lone "-" passes as the file name, while "-x" is refused as an option.
        if (a.size() > 1 && a[0] == '-')
            return usageError("unknown option " + a);
        if (!file.empty())
            return usageError("more than one file given");
        file = a;
    }
    if (file.empty())
        return usageError("no file given");
    if (!values.count("--table"))
        return usageError("no table given (--table T)");
    std::string database, table;
    if (!splitTable(values["--table"], conn, database, table))
        return usageError("--table needs --database or the form DATABASE.TABLE");
    TImportOptions options;
    if (const auto it = values.find("--format"); it != values.end()) {
        // parseExportFormat() also accepts json, jsonl and sql, so the result goes into a local
        // variable first and is narrowed to the two formats an import takes. Only the Tsv flag is
        // kept from it.
        TExportFormat format;
        if (!parseExportFormat(it->second, format) ||
            (format != TExportFormat::Csv && format != TExportFormat::Tsv))
            return usageError("--format takes csv or tsv");
        options.Format.Tsv = format == TExportFormat::Tsv;
    }
    if (const std::string e =
            takeDelimitedOptions(values, options.Format.Delimiter, options.Format.Quote,
                                 options.Format.NullText, options.Binary);
        !e.empty())
        return usageError(e);
    // Off unless asked for, the reverse of runExportCommand(), where the header is on unless
    // --no-header is given.
    options.Header = values.count("--header") > 0;
    options.UseLocalInfile = values.count("--no-local-infile") == 0;

    TProgressBar bar(isatty(STDERR_FILENO) != 0);
    const TProgressFn progress = [&](const std::string& text, double percent) {
        bar.message(text, percent < 0 ? 0 : percent);
    };
    const TCancelOnSignals signals;
    options.Cancel = &signalCancel();
    // What stayed in the table after a failure or a cancel, said as it is.
    const auto sayStored = [&](uint64_t stored, const char* what, const std::string& reason) {
        bar.clear();
        // `stored` has three meanings: 0, the marker kStoredUnknown, or a real number of rows.
        // Zero needs a single line; the other two add a second one that names the table.
        if (stored == 0) {
            std::fprintf(stderr, "tessaly-cli: import %s, nothing stored%s%s\n", what,
                         reason.empty() ? "" : ": ", reason.c_str());
            return;
        }
        std::fprintf(stderr, "tessaly-cli: import %s%s%s\n", what, reason.empty() ? "" : ": ",
                     reason.c_str());
        // The marker has to be tested before the number is printed, or it would appear as a row
        // count.
        if (stored == TImportError::kStoredUnknown)
            std::fprintf(stderr,
                         "tessaly-cli: %s.%s cannot roll back: rows of the file stayed in it, "
                         "how many is not known\n",
                         database.c_str(), table.c_str());
        else
            std::fprintf(stderr,
                         "tessaly-cli: %s.%s cannot roll back: %llu rows of the file stayed in "
                         "it\n",
                         database.c_str(), table.c_str(), static_cast<unsigned long long>(stored));
    };
    // The import opens its own connection with these parameters: through the profile's jump.
    if (const std::string problem = openSshTunnel(conn); !problem.empty()) {
        // This lies outside the try block: the import has not begun, so there is nothing to say
        // about stored rows.
        std::fprintf(stderr, "tessaly-cli: %s\n", problem.c_str());
        return 1;
    }
    try {
        // The file is opened once: a pipe or a FIFO is read to its end once, and the guess and
        // the import read the same bytes.
        const TDelimitedInput input(file, options.Cancel);
        // The guess must come before ImportFile(), which receives the columns through `options`.
        // The statement is printed before the import starts, so it can be seen even when the
        // import then fails.
        if (values.count("--create")) {
            options.CreateColumns = GuessColumns(input, options);
            std::fprintf(stderr, "%s;\n",
                         CreateTableSQL(database, table, options.CreateColumns).c_str());
        }
        const TImportResult result =
            ImportFile(conn.params, conn.startupScript, database, table, input, options, progress);
        bar.clear();
        // Reached only when the import went through, so the fallback is reported but does not
        // count as a failure.
        if (!result.FallbackReason.empty())
            std::fprintf(stderr, "tessaly-cli: local infile refused (%s); used insert statements\n",
                         result.FallbackReason.c_str());
        for (const TRejectedRow& row : result.Rejected)
            std::fprintf(stderr, "line %llu: %s\n", static_cast<unsigned long long>(row.Line),
                         row.Reason.c_str());
        for (const TRejectedRow& row : result.Warnings)
            std::fprintf(stderr, "line %llu: warning: %s\n",
                         static_cast<unsigned long long>(row.Line), row.Reason.c_str());
        // RejectedCount is the full number, and the list may hold fewer: with 250 counted and 100
        // listed, this prints 150. The comparison also keeps the unsigned subtraction from
        // wrapping around.
        if (result.RejectedCount > result.Rejected.size())
            std::fprintf(
                stderr, "... and %llu more rejected records\n",
                static_cast<unsigned long long>(result.RejectedCount - result.Rejected.size()));
        std::fprintf(stderr, "%llu rows imported into %s.%s, %llu records rejected\n",
                     static_cast<unsigned long long>(result.Rows), database.c_str(), table.c_str(),
                     static_cast<unsigned long long>(result.RejectedCount));
        // One rejected record is enough for exit code 1, although the other rows were imported, so
        // a script can tell a partial import from a full one.
        return result.RejectedCount > 0 ? 1 : 0;
    } catch (const TImportCancelled& e) {
        // TImportCancelled is caught ahead of TCancelled because it carries the number of rows
        // that stayed in the table.
        sayStored(e.Stored, "cancelled", {});
        return kCancelledExitCode;
    } catch (const TCancelled&) {
        // TCancelled brings no count, so it is reported as nothing stored; the general handler at
        // the end does likewise.
        sayStored(0, "cancelled", {});
        return kCancelledExitCode;
    } catch (const TImportError& e) {
        // Stored can be kStoredUnknown here, which sayStored() puts into words instead of a
        // number.
        sayStored(e.Stored, "failed", e.what());
        return 1;
    } catch (const std::exception& e) {
        sayStored(0, "failed", e.what());
        return 1;
    }
}
