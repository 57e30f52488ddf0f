#pragma once

#include "core/export/export_format.h"
#include "core/shell/cancel.h"

#include <cstdint>
#include <string>

class TCacheConnection;

// What an export wrote.
struct TExportResult {
    uint64_t Rows = 0;
    uint64_t Bytes = 0;
    // A sentence when the replaced file could not keep its owner (TAtomicFileWriter::Note).
    std::string Note;
};

// Why `sql` cannot be exported: empty when it is exactly one statement that only reads (select,
// show, ... as statementKind judges it). An export never runs a statement that may change data or
// schema (delete, call, select ... into outfile, ...), nor a second statement behind the first.
std::string CheckExportQuery(const std::string& sql);

// Runs `sql` (one statement that returns rows, see CheckExportQuery) on `session` and writes its rows to the file
// `path` in the format of `options`, as they arrive: the result is read unbuffered, so memory
// stays bounded (about 1 MB of text plus one row) whatever the number of rows. The session is
// busy for the whole run: give an export a session of its own (OpenSecondSession).
//
// The file is written atomically (a hidden temporary file renamed onto `path` when complete; a
// new file is readable by its owner only). A server error, a failed write or a cancel throws
// (std::runtime_error with the server's message, std::system_error, TCancelled) and leaves no
// file and any earlier file at `path` untouched; a cancel stops the statement on the server. A
// statement CheckExportQuery refuses throws std::invalid_argument before anything is sent.
// `progress`, when set, gets a message with the rows written so far and, when `expectedRows` is
// above 0, the share done: first at the 1024th row, then at most ten times a second, and once at
// the end.
TExportResult ExportQuery(TCacheConnection& session, const std::string& sql,
                          const std::string& path, const TExportOptions& options,
                          const TProgressFn& progress = {}, int64_t expectedRows = 0);

// Exports every column of the table `database`.`table` (all rows, in the server's order) as
// ExportQuery does; progress is measured against the table's estimated row count. SQL inserts
// name the table unless options.TableName is set.
TExportResult ExportTable(TCacheConnection& session, const std::string& database,
                          const std::string& table, const std::string& path,
                          const TExportOptions& options, const TProgressFn& progress = {});

// Checks options a user typed: an empty text when they can be used, else why not (a delimiter
// that is a quote, a line break or a hex or Base64 digit, ...).
std::string CheckExportOptions(const TExportOptions& options);
