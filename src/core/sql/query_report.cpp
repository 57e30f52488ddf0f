/*
 * Collects a report as a list of lines and joins them in one last pass. Build adds the script's
 * lines, then a table if the result set is active, then the message. The table is measured first
 * and written second, with the same character count behind both widths and padding, so that the
 * columns line up. Tab compression waits for the final loop, when the blanks of each line are
 * settled. Build keeps nothing between calls; the public options alone steer it.
 */
#include "core/sql/query_report.h"

#include "core/db/my_query.h"
#include "core/sql/value_format.h"

#include <algorithm>
#include <vector>

namespace {

// Characters of a UTF-8 text: every byte that does not continue a multi-byte sequence.
size_t characterCount(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Continuation bytes have the form 10xxxxxx: "é" is C3 A9, of which only C3 counts, giving
        // 1.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The lines of `text`, split at carriage return and line feed, a line feed or a carriage return
// alone; a line break at the very end adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text)
{
    // The views point into `text`, which must outlive them; Build copies them into strings.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines.push_back(text.substr(start, end - start));
        // In "a\r\nb" `end` moves from 1 to 2 here, so the next line starts at 3 and the pair
        // makes one break.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// Applies to a column's heading as well as its values.
bool isRightAligned(TFieldKind kind)
{
    return kind == TFieldKind::Integer || kind == TFieldKind::Float || kind == TFieldKind::Decimal;
}

std::string_view trimmed(std::string_view text)
{
    // Without the cast, bytes from 0x80 on would be negative where char is signed, and count as
    // blank.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Appends `text` padded with blanks to `width` characters.
void appendPadded(std::string& out, std::string_view text, size_t width, bool right)
{
    const size_t length = characterCount(text);
    // The comparison keeps the unsigned subtraction from wrapping; longer text is written whole.
    const size_t pad = width > length ? width - length : 0;
    if (right)
        out.append(pad, ' ');
    out.append(text);
    if (!right)
        out.append(pad, ' ');
}

} // namespace

std::string TQueryReport::CompressLine(std::string_view line, int tabSize)
{
    // A distance of 0 would divide by zero below.
    if (tabSize < 1)
        return std::string(line);
    const size_t stop = static_cast<size_t>(tabSize);
    std::string out;
    out.reserve(line.size());
    size_t column = 0;
    size_t blanks = 0; // blanks read since the last character or stop, not yet written
    for (const char c : line) {
        if (c == ' ') {
            ++blanks;
            ++column;
            // With stops every 8, "abcdef  x" reaches column 8 with two blanks pending and gets a
            // tab; "abcdefg x" has one and keeps it. A long run gives one tab per stop it crosses.
            if (column % stop == 0) {
                if (blanks >= 2)
                    out += '\t';
                else
                    out += ' ';
                blanks = 0;
            }
            continue;
        }
        out.append(blanks, ' ');
        blanks = 0;
        out += c;
        if (c == '\t')
            column = (column / stop + 1) * stop;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++column;
    }
    out.append(blanks, ' ');
    return out;
}

std::string TQueryReport::Build(std::string_view script, const TMyQuery* dataset,
                                std::string_view message) const
{
    std::vector<std::string> lines;
    for (const std::string_view line : splitLines(script))
        lines.emplace_back(line);

    if (dataset && dataset->active()) {
        const std::vector<TFieldInfo>& fields = dataset->fields();
        const TRowStore& rows = dataset->rows();
        const std::string separator = UseBars ? " | " : " ";
        const auto cellText = [&](size_t row, size_t col) {
            const TFieldInfo& field = fields[col];
            std::optional<std::string_view> value;
            // An empty optional keeps NULL distinct from an empty string.
            if (!rows.isNull(row, col))
                value = rows.cell(row, col);
            if (field.isLargeObject() && !ShowBlobs)
                return BlobSummary(field,
                                   value ? std::optional<uint64_t>(value->size()) : std::nullopt);
            return FieldToSQL(field, value, false, false);
        };

        // Cell texts are formed twice (for the widths, then for the lines) rather than kept, so
        // that a large result needs no second copy of its data.
        std::vector<size_t> widths(fields.size());
        for (size_t col = 0; col < fields.size(); ++col)
            widths[col] = characterCount(fields[col].name);
        for (size_t row = 0; row < rows.rowCount(); ++row)
            for (size_t col = 0; col < fields.size(); ++col)
                widths[col] = std::max(widths[col], characterCount(cellText(row, col)));
        size_t total = 0;
        for (const size_t width : widths)
            total += width;
        // Widths 2 and 5 with " | " give 7 + 3 = 10; without columns, size() - 1 would wrap.
        if (!widths.empty())
            total += separator.size() * (widths.size() - 1);

        const std::string rule(total, '-');
        const auto addRow = [&](const auto& textOf) {
            std::string line;
            line.reserve(total);
            for (size_t col = 0; col < fields.size(); ++col) {
                if (col > 0)
                    line += separator;
                appendPadded(line, textOf(col), widths[col], isRightAligned(fields[col].kind));
            }
            lines.push_back(std::move(line));
        };
        lines.push_back(rule);
        addRow([&](size_t col) { return fields[col].name; });
        lines.push_back(rule);
        for (size_t row = 0; row < rows.rowCount(); ++row)
            addRow([&](size_t col) { return cellText(row, col); });
        // A result without rows shows two rules in a row below its heading.
        lines.push_back(rule);
    }

    // Trimming only decides whether the message appears; it is added as given.
    if (!trimmed(message).empty())
        lines.emplace_back(message);

    std::string out;
    for (const std::string& line : lines) {
        // Script and message lines are compressed too, not just the table.
        if (CompressSpaces)
            out += CompressLine(line, TabSize);
        else
            out += line;
        out += "\r\n";
    }
    return out;
}
