/*
 * Samples the records of a delimited file and proposes a table definition for them. Each sampled
 * value that is not null goes through see(), which narrows the TColumnShape of its column, and
 * typeOf() turns the finished shape into an SQL type, testing the narrowest first. The flags of a
 * shape go from true to false and do not come back, so the order of the values does not change the
 * type. CreateTableSQL writes the names and types out as a statement.
 */
#include "core/cache/sql_names.h"
#include "core/export/importer.h"
#include "core/sql/value_format.h"

#include <algorithm>
#include <stdexcept>

namespace {

// What the values of one column seen so far allow, narrowest first.
struct TColumnShape {
    bool integer = true;
    bool decimal = true; // digits with at most one point, no exponent
    bool number = true;
    bool date = true;
    bool dateTime = true;
    bool anyValue = false;
    size_t maxLength = 0;
    int maxIntegerDigits = 0;
    int maxScale = 0;
};

bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD"
bool isDateText(std::string_view text)
{
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && isDigits(text.substr(0, 4)) &&
           isDigits(text.substr(5, 2)) && isDigits(text.substr(8, 2));
}

// "YYYY-MM-DD HH:MM:SS" with optional fractions.
bool isDateTimeText(std::string_view text)
{
    // The length test comes first: it keeps text[10] and the fixed positions in `time` within
    // range.
    if (text.size() < 19 || !isDateText(text.substr(0, 10)) || (text[10] != ' ' && text[10] != 'T'))
        return false;
    const std::string_view time = text.substr(11);
    if (time[2] != ':' || time[5] != ':' || !isDigits(time.substr(0, 2)) ||
        !isDigits(time.substr(3, 2)) || !isDigits(time.substr(6, 2)))
        return false;
    // A point with nothing after it is rejected, because isDigits is false for empty text.
    return time.size() == 8 || (time[8] == '.' && isDigits(time.substr(9)));
}

void see(TColumnShape& shape, std::string_view text)
{
    shape.anyValue = true;
    shape.maxLength = std::max(shape.maxLength, text.size());
    const bool number = isNumberText(text);
    shape.number = shape.number && number;
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+'))
        digits.remove_prefix(1);
    const size_t point = digits.find('.');
    const bool plainDecimal = number && digits.find_first_of("eE") == std::string_view::npos;
    // A bigint holds any 18 digits but not every 19-digit number, so a longer one moves the column
    // on to decimal: 19 plain digits give decimal(19,0).
    shape.integer =
        shape.integer && plainDecimal && point == std::string_view::npos && digits.size() <= 18;
    shape.decimal = shape.decimal && plainDecimal;
    if (plainDecimal) {
        const int whole = static_cast<int>(point == std::string_view::npos ? digits.size() : point);
        const int scale =
            point == std::string_view::npos ? 0 : static_cast<int>(digits.size() - point - 1);
        shape.maxIntegerDigits = std::max(shape.maxIntegerDigits, whole);
        shape.maxScale = std::max(shape.maxScale, scale);
    }
    shape.date = shape.date && isDateText(text);
    shape.dateTime = shape.dateTime && isDateTimeText(text);
}

std::string typeOf(const TColumnShape& shape)
{
    if (!shape.anyValue)
        return "varchar(255)";
    // An int reaches 2147483647, so any nine digits fit; 1234567890, with ten, already gives
    // bigint.
    if (shape.integer)
        return shape.maxIntegerDigits <= 9 ? "int" : "bigint";
    // The two maxima are added because they can come from different values: 1234.5 and 0.125 give
    // 4 and 3, so decimal(7,3). MySQL allows at most 65 digits and a scale of 30; beyond that the
    // column becomes a double.
    if (shape.decimal && shape.maxIntegerDigits + shape.maxScale <= 65 && shape.maxScale <= 30)
        return "decimal(" + std::to_string(std::max(1, shape.maxIntegerDigits + shape.maxScale)) +
               "," + std::to_string(shape.maxScale) + ")";
    if (shape.number)
        return "double";
    if (shape.date)
        return "date";
    if (shape.dateTime)
        return "datetime(6)";
    // Leaves room for values longer than the sampled ones: a length of 5 gives 16, 40 gives 80 and
    // 200 gives 255. Lengths are in bytes, not characters.
    if (shape.maxLength <= 255)
        return "varchar(" +
               std::to_string(std::min<size_t>(255, std::max<size_t>(shape.maxLength * 2, 16))) +
               ")";
    return shape.maxLength <= 16383 ? "text" : "longtext";
}

} // namespace

std::vector<TGuessedColumn> GuessColumns(const TDelimitedInput& input,
                                         const TImportOptions& options, size_t sampleRows)
{
    TDelimitedReader reader(input, options.Format);
    TDelimitedRecord record;
    std::vector<TGuessedColumn> columns;
    if (options.Header) {
        if (!reader.next(record) || !record.Error.empty())
            throw std::runtime_error("the file has no header line");
        for (const std::string& name : record.Fields)
            columns.push_back({name, {}});
    }
    std::vector<TColumnShape> shapes(columns.size());
    size_t seen = 0;
    while (seen < sampleRows && reader.next(record)) {
        // Broken records are left out and do not count towards sampleRows.
        if (!record.Error.empty())
            continue;
        ++seen;
        // A record wider than the columns known so far adds new ones: a third field under two
        // header names becomes "column3". Both vectors grow together, since shapes[i] belongs to
        // columns[i].
        while (columns.size() < record.Fields.size()) {
            columns.push_back({"column" + std::to_string(columns.size() + 1), {}});
            shapes.emplace_back();
        }
        for (size_t i = 0; i < record.Fields.size(); ++i) {
            if (!record.Null[i])
                see(shapes[i], record.Fields[i]);
        }
    }
    // The loop also ends when reading fails, so a failure has to be told apart from the end of the
    // file here.
    if (!reader.ok())
        throw std::runtime_error(reader.error());
    if (columns.empty())
        throw std::runtime_error("the file holds no records");
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i].Type = typeOf(shapes[i]);
    return columns;
}

std::vector<TGuessedColumn> GuessColumns(const std::string& path, const TImportOptions& options,
                                         size_t sampleRows)
{
    const TDelimitedInput input(path, options.Cancel);
    return GuessColumns(input, options, sampleRows);
}

std::string CreateTableSQL(const std::string& database, const std::string& table,
                           const std::vector<TGuessedColumn>& columns)
{
    std::string sql = "create table " + quoteName(database, table) + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += i > 0 ? ",\n  " : "\n  ";
        sql += quoteName(columns[i].Name) + " " + columns[i].Type;
    }
    sql += "\n) default charset=utf8mb4";
    return sql;
}
