/*
 * Turns sizes, durations, host names and line lists into text. Only FormatByteSize depends on
 * shared state, the unit texts and the decimal separator, which their setters may replace at any
 * time; one mutex guards both. The other functions work from their arguments alone.
 */
#include "core/shell/text_format.h"

#include "core/shell/ascii.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Must be held for any access to g_units or g_separator.
std::mutex g_mutex;
std::array<std::string, 9> g_units = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
char g_separator = '.';

template <typename Lines> std::string joined(const Lines& lines)
{
    // Counts two extra characters per line for CR LF, so the text is allocated once.
    size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void appendPart(std::string& out, uint64_t n, const char* singular, const char* plural)
{
    if (n == 0)
        return;
    if (!out.empty())
        out.push_back(' ');
    out += std::to_string(n) + " " + (n == 1 ? singular : plural);
}

} // namespace

void SetByteSizeUnits(const std::array<std::string, 9>& units)
{
    std::lock_guard lock(g_mutex);
    g_units = units;
}

void SetDecimalSeparator(char separator)
{
    std::lock_guard lock(g_mutex);
    g_separator = separator;
}

std::string FormatByteSize(uint64_t bytes)
{
    double value = static_cast<double>(bytes);
    int step = 0;
    // Rounding avoids "1024.0 KB": 1048575 bytes are 1023.999 KB, which rounds to 1024 and is
    // divided again to give "1.0 MB". The limit of 8 keeps `step` within the nine units.
    while (std::round(value) >= 1024 && step < 8) {
        value /= 1024;
        ++step;
    }
    std::lock_guard lock(g_mutex);
    char buffer[64];
    if (step == 0)
        std::snprintf(buffer, sizeof buffer, "%.0f %s", value, g_units[0].c_str());
    else
        std::snprintf(buffer, sizeof buffer, "%.1f %s", value, g_units[step].c_str());
    std::string out = buffer;
    if (g_separator != '.') {
        const auto dot = out.find('.');
        if (dot != std::string::npos)
            out[dot] = g_separator;
    }
    return out;
}

std::string FormatDuration(uint64_t seconds)
{
    std::string out;
    // Each part is the remainder below the next larger unit: 93784 seconds give 1 day, 26 % 24 = 2
    // hours, 1563 % 60 = 3 minutes and 4 seconds.
    appendPart(out, seconds / 86400, "day", "days");
    appendPart(out, seconds / 3600 % 24, "hour", "hours");
    appendPart(out, seconds / 60 % 60, "min.", "min.");
    appendPart(out, seconds % 60, "sec.", "sec.");
    return out;
}

std::string FormatClock(uint64_t seconds)
{
    char buffer[64];
    // Hours have no remainder taken, so 93784 seconds give "26:03:04".
    std::snprintf(buffer, sizeof buffer, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return buffer;
}

double PercentOf(double total, double part)
{
    return total == 0 ? 0 : part / total * 100;
}

std::string HostDisplayName(std::string_view host)
{
    std::string text(host);
    for (const char* prefix : {"http://", "www."}) {
        const auto at = lowerAscii(text).find(prefix);
        if (at != std::string::npos)
            text.erase(at, std::char_traits<char>::length(prefix));
    }
    return lowerAscii(text);
}

std::string joinCrLf(const std::vector<std::string>& lines)
{
    return joined(lines);
}

std::string joinCrLf(const std::vector<std::string_view>& lines)
{
    return joined(lines);
}

std::string joinCrLf(std::initializer_list<std::string_view> lines)
{
    return joined(lines);
}
