#pragma once

#include "core/dump/dumper.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCacheDatabase;

// The three ways the program copies a database: a dump replayed into the target, a backup
// restored into it, a transfer.
enum class TCopyKind : uint8_t { Dump, Backup, Transfer };

// "Dump", "Backup", "Transfer": test names of a table of cases.
std::string copyKindName(TCopyKind kind);

// What a copy reports: what the reading run and the writing side left out or refused (a
// statement the target refused is kind "statement"), and the reading run's notes.
struct TCopyResult {
    std::vector<TDumpOmission> Failures;
    std::vector<TDumpNote> Notes;
};

// Copies `selection` of `source` into `target` (whose session is another than the source's) by
// `kind`. `setup` is applied to every engine of the copy (the reading one and, for a backup, the
// restoring one) before it runs.
TCopyResult copyDatabase(TCopyKind kind, TCacheDatabase& source, const TDumpSelection& selection,
                         TCacheDatabase& target, const std::function<void(TDumper&)>& setup = {});
