#pragma once

#include "core/db/my_connection.h"
#include "core/export/delimited_reader.h"
#include "core/export/export_format.h"
#include "core/shell/cancel.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A column of a new table, with the type guessed from the values of the first records.
struct TGuessedColumn {
    std::string Name;
    std::string
        Type; // "bigint", "decimal(10,2)", "double", "date", "datetime", "varchar(40)", "text"
};

// How a CSV or TSV file is imported into a table.
struct TImportOptions {
    TDelimitedFormat Format;
    // The first record names the columns: fields go to the columns of those names (any case).
    // Without it, the fields go to the table's columns in order (generated columns left out).
    bool Header = false;
    // How values of binary columns (binary, varbinary, blobs, geometries) are written in the file.
    TBinaryEncoding Binary = TBinaryEncoding::Hex;
    // Send the file with "load data local infile"; when the server refuses it (local_infile off),
    // the import goes on with insert statements. false: insert statements only.
    bool UseLocalInfile = true;
    // An insert statement grows to about this many bytes before it is sent.
    size_t BatchBytes = 1024 * 1024;
    // Polled at every record: a cancelled import rolls back what it loaded and throws
    // TImportCancelled. Not owned.
    const TCancelToken* Cancel = nullptr;
    // When not empty, the table does not exist yet: the import creates it with these columns
    // (CreateTableSQL) and drops it again when the import fails or is cancelled.
    std::vector<TGuessedColumn> CreateColumns;
};

// A record of the file that was not imported.
struct TRejectedRow {
    uint64_t Line = 0;
    std::string Reason;
};

struct TImportResult {
    // Records sent to the server and stored.
    uint64_t Rows = 0;
    // Records left out because they could not be read (a bad quote, a wrong number of fields, a
    // binary value that is not hex or Base64), by line; at most kMaxRejectedListed are listed,
    // RejectedCount counts all.
    std::vector<TRejectedRow> Rejected;
    uint64_t RejectedCount = 0;
    // What the server said about stored records (a value cut or converted under a lax SQL mode,
    // a duplicate key left out), by line when it names the record; at most kMaxRejectedListed.
    std::vector<TRejectedRow> Warnings;
    // Whether the rows went through "load data local infile"; else insert statements, and
    // FallbackReason says why when local infile was asked for.
    bool UsedLocalInfile = false;
    std::string FallbackReason;
    static constexpr size_t kMaxRejectedListed = 1000;
};

// The error of an import that failed after it began to load: the message names the line of the
// record the server stopped at, when it says which. A table that cannot roll back (MyISAM, Aria,
// ...) keeps what arrived before the failure: Stored counts those rows, 0 when nothing stayed.
class TImportError : public std::runtime_error {
public:
    TImportError(const std::string& message, uint64_t line, uint64_t stored = 0)
        : std::runtime_error(message)
        , Line(line)
        , Stored(stored)
    {
    }
    uint64_t Line;
    uint64_t Stored;
    // Stored when rows may have stayed but the server could not count them.
    static constexpr uint64_t kStoredUnknown = UINT64_MAX;
};

// A cancelled import. A table that cannot roll back keeps what arrived before the cancel: Stored
// counts those rows, 0 when nothing stayed (TImportError::kStoredUnknown as there).
class TImportCancelled : public TCancelled {
public:
    explicit TImportCancelled(uint64_t stored)
        : Stored(stored)
    {
    }
    uint64_t Stored;
};

// Imports the records of `input` into the table `database`.`table`, in one transaction, on a
// connection of its own opened with `params` (and `startupScript`): only that connection may send
// a local file, and only under the name of the input's path (TLocalInfileGrant).
//
// Records that cannot be read are left out and listed with their line; so is a record longer than
// the larger of 64 MB and twice the server's max_allowed_packet, read without being kept. The
// others are stored. When the server refuses a record (a value its SQL mode rejects: under a
// strict mode, also a value "load data local" would only warn about), the import fails with a
// TImportError that names the record's line; under a lax mode the server's warnings are listed by
// line. A failed or cancelled import rolls back; on a table that cannot roll back, what stayed is
// counted in the error's Stored. A file whose size differs from its size at open when it is read
// fails the import. Fails with std::runtime_error when the input cannot be read or a header names
// no column of the table (nothing is loaded then). `progress` gets the share of the input read:
// first at the 1024th record, then at most ten times a second, and once at the end.
TImportResult ImportFile(const TConnectParams& params, const std::string& startupScript,
                         const std::string& database, const std::string& table,
                         const TDelimitedInput& input, const TImportOptions& options,
                         const TProgressFn& progress = {});

// The same for the file `path`, opened once (TDelimitedInput).
TImportResult ImportFile(const TConnectParams& params, const std::string& startupScript,
                         const std::string& database, const std::string& table,
                         const std::string& path, const TImportOptions& options,
                         const TProgressFn& progress = {});

// Guesses the columns of a table for the file: names from the header (else "column1", ...),
// types from the first `sampleRows` records: integers, decimals, floating-point numbers, dates
// and date-times where every non-NULL value is one, else varchar (up to 255 characters seen,
// twice the longest length) or text / longtext. Throws std::runtime_error when the file cannot be
// read or is empty.
std::vector<TGuessedColumn> GuessColumns(const TDelimitedInput& input,
                                         const TImportOptions& options, size_t sampleRows = 1000);
std::vector<TGuessedColumn> GuessColumns(const std::string& path, const TImportOptions& options,
                                         size_t sampleRows = 1000);

// The create statement of a table `database`.`table` with `columns` (utf8mb4).
std::string CreateTableSQL(const std::string& database, const std::string& table,
                           const std::vector<TGuessedColumn>& columns);
