/*
 * Produces the readable remarks shown beside server variables and status counters: sizes,
 * durations, rates and a share bar. A name is first matched against fixed lists, then its value is
 * parsed as a whole number; an unlisted name or unreadable value gives an empty text. Command
 * counters need their sum, which commandCounterSum takes from the status rows and the caller
 * passes back in TStatusBase. Rates between two snapshots are computed separately by statusRates.
 */
#include "core/cache/server_status_format.h"

#include "core/shell/ascii.h"
#include "core/shell/text_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;
// Stars and underscores together fill this width, so the bars line up.
constexpr int kBarWidth = 24;

// Values counted in megabytes; they are multiplied up to bytes before formatting.
constexpr std::array kMegabyteVariables = {"innodb_autoextend_increment",
                                           "innodb_buffer_pool_awe_mem_mb"};

constexpr std::array kSizeVariables = {
    "binlog_cache_size",
    "bulk_insert_buffer_size",
    "innodb_additional_mem_pool_size",
    "innodb_buffer_pool_size",
    "innodb_log_buffer_size",
    "innodb_log_file_size",
    "join_buffer_size",
    "key_buffer_size",
    "key_cache_block_size",
    "max_allowed_packet",
    "max_binlog_cache_size",
    "max_heap_table_size",
    "max_relay_log_size",
    "max_sort_length",
    "myisam_max_extra_sort_file_size",
    "myisam_max_sort_file_size",
    "myisam_sort_buffer_size",
    "net_buffer_length",
    "preload_buffer_size",
    "query_alloc_block_size",
    "query_cache_limit",
    "query_cache_min_res_unit",
    "query_cache_size",
    "query_prealloc_size",
    "range_alloc_block_size",
    "read_buffer_size",
    "read_rnd_buffer_size",
    "sort_buffer_size",
    "thread_stack",
    "tmp_table_size",
    "transaction_alloc_block_size",
    "transaction_prealloc_size",
};

// Values passed to FormatDuration as whole numbers.
constexpr std::array kTimeVariables = {
    "wait_timeout",        "connect_timeout",  "delayed_insert_timeout", "innodb_lock_wait_timeout",
    "interactive_timeout", "long_query_time",  "net_read_timeout",       "net_write_timeout",
    "slave_net_timeout",   "slow_launch_time",
};

constexpr std::array kSizeCounters = {"Innodb_data_read", "Innodb_data_written",
                                      "Innodb_os_log_written", "Innodb_page_size"};

template <size_t N> bool listed(const std::array<const char*, N>& names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(),
                       [name](const char* listedName) { return equalsNoCase(listedName, name); });
}

// `value` with one decimal, the separator of `format`.
std::string oneDecimal(double value, const TStatusFormat& format)
{
    // Ample room: the largest input, a 64-bit count times 3600, has 23 digits before the point.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (ec != std::errc())
        return {};
    std::string text(buffer, end);
    // to_chars writes a "." whatever the locale, so the separator is swapped afterwards.
    if (const size_t dot = text.find('.'); dot != std::string::npos)
        text[dot] = format.decimalSeparator;
    return text;
}

// round(value / seconds * factor) when it fits 64 bits.
std::optional<uint64_t> roundedRate(uint64_t value, uint64_t seconds, uint64_t factor)
{
    // `seconds` must not be 0; transferComment returns before calling when it is.
    const long double rate =
        std::round(static_cast<long double>(value) / static_cast<long double>(seconds) *
                   static_cast<long double>(factor));
    // Uses >= because the maximum may round up to 2^64 in floating point, and converting that
    // value back to 64 bits would be undefined.
    if (rate >= static_cast<long double>(std::numeric_limits<uint64_t>::max()))
        return std::nullopt;
    return static_cast<uint64_t>(rate);
}

std::string transferComment(uint64_t bytes, uint64_t seconds)
{
    std::string text = FormatByteSize(bytes);
    if (seconds == 0)
        return text;
    const auto perHour = roundedRate(bytes, seconds, 3600);
    const auto perMinute = roundedRate(bytes, seconds, 60);
    const auto perSecond = roundedRate(bytes, seconds, 1);
    // One rate that does not fit drops all three. Otherwise 7200 bytes in 3600 seconds give 7200
    // per hour, 120 per minute and 2 per second.
    if (!perHour || !perMinute || !perSecond)
        return text;
    return text + " (" + FormatByteSize(*perHour) + "/h - " + FormatByteSize(*perMinute) + "/m - " +
           FormatByteSize(*perSecond) + "/s)";
}

// With value 25, sum 100 and 50 seconds the bar has 6 stars, followed by 25.0% and 1800.0/h,
// 30.0/m and 0.5/s. A zero value gets the bare bar.
std::string commandComment(uint64_t value, const TStatusBase& base, const TStatusFormat& format)
{
    std::string text = commandShareBar(value, base.commandSum);
    if (value == 0)
        return text;
    const double share = base.commandSum == 0 ? 0.0
                                              : static_cast<double>(value) /
                                                    static_cast<double>(base.commandSum) * 100;
    text += ' ' + oneDecimal(share, format) + '%';
    if (base.seconds == 0)
        return text;
    const double perSecond = static_cast<double>(value) / static_cast<double>(base.seconds);
    text += " (" + oneDecimal(perSecond * 3600, format) + "/h - " +
            oneDecimal(perSecond * 60, format) + "/m - " + oneDecimal(perSecond, format) + "/s)";
    return text;
}

} // namespace

// Accepts blanks around the digits but nothing else: "12.5", "-1", "ON" and numbers beyond 64 bits
// give nullopt.
std::optional<uint64_t> parseCounter(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return std::nullopt;
    text = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first foreign character without an error, so the end position must
    // be checked as well.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string variableComment(std::string_view name, std::string_view value)
{
    const bool megabytes = listed(kMegabyteVariables, name);
    const bool size = listed(kSizeVariables, name);
    const bool time = listed(kTimeVariables, name);
    if (!megabytes && !size && !time)
        return {};
    const std::optional<uint64_t> number = parseCounter(value);
    if (!number)
        return {};
    if (megabytes) {
        // Dividing the limit avoids the overflow that multiplying first would cause. A value of 8
        // passes and becomes 8388608 bytes.
        if (*number > std::numeric_limits<uint64_t>::max() / kMegabyte)
            return {};
        return FormatByteSize(*number * kMegabyte);
    }
    if (size)
        return FormatByteSize(*number);
    return FormatDuration(*number);
}

bool isCommandCounter(std::string_view name)
{
    return startsWithNoCase(name, "com_");
}

uint64_t commandCounterSum(const std::vector<std::pair<std::string, std::string>>& rows)
{
    uint64_t sum = 0;
    for (const auto& [name, value] : rows) {
        if (!isCommandCounter(name))
            continue;
        // An unreadable value counts as 0 and does not spoil the sum.
        const uint64_t number = parseCounter(value).value_or(0);
        // Stops at the maximum instead of wrapping round, which would make the sum smaller than
        // its parts.
        sum = number > std::numeric_limits<uint64_t>::max() - sum
                  ? std::numeric_limits<uint64_t>::max()
                  : sum + number;
    }
    return sum;
}

std::string commandShareBar(uint64_t value, uint64_t sum)
{
    int stars = 0;
    if (sum > 0) {
        // 25 of 100 gives 0.25 * 24 = 6 stars and 18 underscores.
        const double share = static_cast<double>(value) / static_cast<double>(sum) * kBarWidth;
        // The clamp covers a value larger than `sum`, which would otherwise make the underscore
        // count negative and wrap it to a huge size.
        stars = static_cast<int>(std::clamp(std::round(share), 0.0, double(kBarWidth)));
    }
    return "[ " + std::string(static_cast<size_t>(stars), '*') +
           std::string(static_cast<size_t>(kBarWidth - stars), '_') + " ]";
}

std::string statusComment(std::string_view name, std::string_view value, const TStatusBase& base,
                          const TStatusFormat& format)
{
    const bool transfer = equalsNoCase(name, "Bytes_received") || equalsNoCase(name, "Bytes_sent");
    const bool size = listed(kSizeCounters, name);
    const bool uptime = equalsNoCase(name, "Uptime");
    const bool command = isCommandCounter(name);
    // Leaves before parsing, so rows without a remark cost just the name tests.
    if (!transfer && !size && !uptime && !command)
        return {};
    const std::optional<uint64_t> number = parseCounter(value);
    if (!number)
        return {};
    if (transfer)
        return transferComment(*number, base.seconds);
    if (size)
        return FormatByteSize(*number);
    if (uptime)
        return FormatDuration(*number);
    return commandComment(*number, base, format);
}

std::vector<TStatusRate> statusRates(const TStatusSnapshot& earlier, const TStatusSnapshot& later)
{
    std::vector<TStatusRate> rates;
    const double seconds = later.time - earlier.time;
    // Written as a negation so that a NaN difference is refused along with zero and negative ones.
    if (!(seconds > 0))
        return rates;
    std::unordered_map<std::string, uint64_t> before;
    for (const auto& [name, value] : earlier.rows) {
        // Lower-cased keys let names match in any case. emplace keeps the first of duplicate
        // names.
        if (const auto number = parseCounter(value))
            before.emplace(lowerAscii(name), *number);
    }
    for (const auto& [name, value] : later.rows) {
        const auto number = parseCounter(value);
        const auto found = before.find(lowerAscii(name));
        // A counter that fell, for example after a server restart, is skipped; the unsigned
        // subtraction below relies on this. Going from 100 to 150 in 5 seconds gives 10 per
        // second.
        if (!number || found == before.end() || *number < found->second)
            continue;
        rates.push_back({name, static_cast<double>(*number - found->second) / seconds});
    }
    return rates;
}
