#pragma once

#include "core/dump/dumper.h"

#include <functional>
#include <string>
#include <string_view>

// Writes the SQL text of selected tables, views and routines of one database to an output: the
// header, each table's create script, rows and triggers, the views, the routines and the footer,
// byte for byte as the server gave the values in the chosen character set. The text replays with
// the script runner into whatever database is current.
class TDataDump : public TDumper {
public:
    // Receives the bytes of the dump in order; throws (std::system_error) when it cannot write,
    // which ends the run.
    using TWrite = std::function<void(std::string_view bytes)>;

    // Reads the message texts (section "class_data_dump").
    explicit TDataDump(TCacheConnection& session);

    // Runs the walk with `write` as the destination, with Options. Objects that could not be read
    // are in LeftOut afterwards; a cancel throws TCancelled.
    void Dump(const TWrite& write, TCacheDatabase& database, const TDumpSelection& selection);

    // Dumps into the file `path`. The text goes to a hidden temporary file first; it takes the
    // name `path` when Publishable(), else `path` plus kIncompleteSuffix (OutputPath tells). A
    // failed write (a full disk) or a cancel throws and leaves no file behind. Returns
    // Succeeded().
    bool DumpToFile(const std::string& path, TCacheDatabase& database,
                    const TDumpSelection& selection);

protected:
    void putText(TDumpPart part, std::string_view text) override;

private:
    TTexts m_texts;
    const TWrite* m_write = nullptr;
};

// The selection of a whole database as the dump screens offer it: the base tables whose engine
// is known to the server (no temporary tables, no system views), the views (each after the views
// it reads, see TDumper::OrderViews), and the routines in the order of the routine list. Loads the
// table list (with status), triggers and routines.
TDumpSelection SelectWholeDatabase(TCacheDatabase& database);
