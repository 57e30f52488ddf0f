#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The statement of a script that a caret stands in, as the script splitter sees the script.
struct TStatementAt {
    // Byte range of the statement in the script: `begin` is where its text starts, `end` just
    // past its delimiter (or the end of the script for a last statement without one).
    size_t begin = 0;
    size_t end = 0;
    // The statement as the splitter gives it (without its delimiter).
    std::string text;
    // The delimiter in force for it (";" unless a `delimiter` command changed it).
    std::string delimiter;

    // A script that runs this statement alone: the text itself, or, under another delimiter than
    // ";", the delimiter command, the text and the delimiter, so that semicolons inside the
    // statement (a routine body) do not split it.
    std::string Script() const;
};

// The statement of `script` that the byte position `caret` belongs to: the one whose range
// [begin, end] holds it; between two statements (blanks and comments), the one before when the
// caret is on the line where that one ends, else the one after; after the last statement, the last.
// Nothing when the script holds no statement.
std::optional<TStatementAt> StatementAt(std::string_view script, size_t caret);

// The 1-based line where the statement at `index` (0-based, in the order the splitter gives them)
// of the file at `path` begins; 0 when the file cannot be read or holds no such statement.
int64_t StatementLineInFile(const std::string& path, int index);
