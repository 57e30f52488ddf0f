#include "core/shell/server_version.h"

#include <string>

int64_t VersionNumber(std::string_view text)
{
    // Only the first run of digits and dots counts: the digits of a suffix such as
    // "-0+deb12u1" are not part of the patch number.
    std::string kept;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '.')
            kept.push_back(c);
        else if (kept.find_first_of("0123456789") != std::string::npos)
            break;
    }
    int64_t fields[3] = {0, 0, 0};
    int index = -1;
    bool inField = false;
    for (const char c : kept) {
        if (c == '.') {
            inField = false;
            continue;
        }
        if (!inField) {
            if (++index >= 3)
                break;
            inField = true;
        }
        // Fields longer than any real version part are clamped rather than overflowing.
        if (fields[index] < 1000000)
            fields[index] = fields[index] * 10 + (c - '0');
    }
    return fields[0] * 1000000 + fields[1] * 1000 + fields[2];
}
