#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The Comment column of the variables and status lists: byte sizes and durations in words,
// transfer rates, and each command counter's share of all commands. Pure functions of the rows.
//
// A value gets a comment only when it is a whole number from 0 to 2^64 - 1 (decimal digits, no
// sign, no fraction); any other value (a fractional long_query_time, a negative number, more than
// 64 bits) gets none rather than a wrong one.

// How the shares and rates of command counters are written (sizes follow FormatByteSize).
struct TStatusFormat {
    // Decimal separator (the user's locale's).
    char decimalSeparator = '.';
};

// `text` as a whole number from 0 to 2^64 - 1, blanks around it allowed; nullopt otherwise.
std::optional<uint64_t> parseCounter(std::string_view text);

// The comment of system variable `name` (any case) with value `value`: FormatByteSize for size
// variables (megabytes for innodb_autoextend_increment and innodb_buffer_pool_awe_mem_mb),
// FormatDuration for timeouts; empty for every other name and for values without a comment.
std::string variableComment(std::string_view name, std::string_view value);

// Whether `name` is a command counter: begins with "com_" (any case).
bool isCommandCounter(std::string_view name);

// The sum of the command counters among `rows` (name, value). Values without a number count 0;
// a sum above 2^64 - 1 stays at 2^64 - 1.
uint64_t commandCounterSum(const std::vector<std::pair<std::string, std::string>>& rows);

// What the rates and shares of the status list are relative to.
struct TStatusBase {
    // Seconds the counters have been counting (Uptime, or the seconds since the session
    // connected). 0: no rates are written.
    uint64_t seconds = 0;
    // Sum of every command counter (commandCounterSum). 0: every share is 0.
    uint64_t commandSum = 0;
};

// The bar of a command counter's share: "[ " + 24 characters + " ]", the first
// round(value / sum * 24) of them "*", the rest "_". All "_" when `sum` is 0.
std::string commandShareBar(uint64_t value, uint64_t sum);

// The comment of status counter `name` (any case) with value `value`:
// - Bytes_received, Bytes_sent: "size (size/h - size/m - size/s)"; the size alone when the
//   time base is 0;
// - Innodb_data_read, Innodb_data_written, Innodb_os_log_written, Innodb_page_size: the size;
// - Uptime: FormatDuration;
// - a command counter: its share bar; when its value is above 0, then " 25.0% (250.0/h -
//   4.2/m - 0.1/s)", the part in brackets left out when the time base is 0;
// empty for every other name and for values without a comment.
std::string statusComment(std::string_view name, std::string_view value, const TStatusBase& base,
                          const TStatusFormat& format = {});

// Counters read at one moment.
struct TStatusSnapshot {
    // Seconds on a steady clock (any origin, the same for the snapshots compared).
    double time = 0;
    // (name, value) as the server lists them.
    std::vector<std::pair<std::string, std::string>> rows;
};

struct TStatusRate {
    std::string name;
    // Increase per second from the earlier snapshot to the later one.
    double perSecond = 0;
};

// The rate of every counter that both snapshots hold with a number (names compared without regard
// to case), in the order of `later`. A counter that went down (the server restarted or the counter
// was flushed) is left out. Empty when `later` is not later than `earlier`.
std::vector<TStatusRate> statusRates(const TStatusSnapshot& earlier, const TStatusSnapshot& later);
