/*
 * Fills error records from a number and message text, taking the symbolic name from a compiled-in
 * table and tidying client-library text first.
 */
#include "core/db/mysql_error.h"

#include <algorithm>
#include <iterator>

namespace {

struct TMySQLErrorName {
    int number;
    const char* name;
};

// Entries must stay in ascending order of number, because ErrorName finds them by binary search.
constexpr TMySQLErrorName kErrorNames[] = {
#include "error_names.inc"
};

} // namespace

std::string_view ErrorName(int number)
{
    const auto* end = std::end(kErrorNames);
    const auto* it = std::lower_bound(std::begin(kErrorNames), end, number,
                                      [](const TMySQLErrorName& e, int n) { return e.number < n; });
    if (it != end && it->number == number)
        return it->name;
    return {};
}

void ClearError(int number, std::string_view message, TMySQLError& error)
{
    error.Number = number;
    error.Name = std::string(ErrorName(number));
    error.Message = std::string(message);
}

std::string CollapseBlanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const char c : text) {
        // Without the cast, bytes 128 to 255 would be negative where char is signed and count as
        // blanks.
        if (static_cast<unsigned char>(c) <= 32) {
            // Stays false for leading blanks; a trailing run is dropped because no later character
            // writes it out.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) {
            out.push_back(' ');
            pendingBlank = false;
        }
        out.push_back(c);
    }
    return out;
}

void ErrorFromException(int number, std::string_view message, TMySQLError& error)
{
    std::string text = CollapseBlanks(message);
    // Runs after the trim, so the mark is found behind leading blanks too: "#42S02No table"
    // becomes "No table".
    if (!text.empty() && text.front() == '#')
        text.erase(0, std::min<size_t>(6, text.size()));
    ClearError(number, text, error);
}
