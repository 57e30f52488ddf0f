#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Unit texts of FormatByteSize, from bytes to yottabytes. The UI replaces them on every
// translation; the defaults are "B", "KB", ... "YB".
void SetByteSizeUnits(const std::array<std::string, 9>& units);
// Decimal separator of FormatByteSize (the user's locale's); "." by default.
void SetDecimalSeparator(char separator);

// "512 B", "2.0 KB", "1.0 MB": divides by 1024 while the value rounded to a whole number is 1024
// or more and fewer than 8 divisions were made.
std::string FormatByteSize(uint64_t bytes);
// "1 day 2 hours 3 min. 4 sec.", parts that are 0 left out; 0 gives "".
std::string FormatDuration(uint64_t seconds);
// "h:mm:ss", hours not limited to 24.
std::string FormatClock(uint64_t seconds);
// part / total * 100, or 0 when total is 0.
double PercentOf(double total, double part);
// The host without its first "http://" and then its first "www." (any case), in lower case.
std::string HostDisplayName(std::string_view host);

// `lines` joined, each one followed by CR LF (an empty list gives an empty text): the line form of
// the statements the program builds.
std::string joinCrLf(const std::vector<std::string>& lines);
std::string joinCrLf(const std::vector<std::string_view>& lines);
std::string joinCrLf(std::initializer_list<std::string_view> lines);
