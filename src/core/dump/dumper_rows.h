#pragma once

#include "core/cache/cache_connection.h"
#include "core/dump/dumper.h"

#include <memory>
#include <string>
#include <vector>

// What reading the rows of one table needs; shared by the one-session and the parallel walk.
struct TDumper::TRowSource {
    // "select <columns> from <table>", without a condition.
    std::string Select;
    // "insert into <table> [(<columns>)] values" and a line end.
    std::string Prefix;
    // The table's name between back-ticks.
    std::string Quoted;
    bool Transactional = false;

    // The text before the first row and after the last (autocommit off and commit, or keys
    // disabled and enabled with an optional write lock).
    std::string Begin(bool lockTables) const;
    std::string End(bool lockTables) const;
};

// The further sessions of a parallel run, each inside the run's consistent snapshot. They are
// closed (their transactions rolled back) on destruction.
struct TDumper::TReaders {
    std::vector<std::unique_ptr<TCacheConnection>> Sessions;
};
