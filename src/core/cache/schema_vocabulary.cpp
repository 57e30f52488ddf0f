/*
 * Turns MySQL's schema words into one-byte codes and back by looking them up in constant tables.
 * Reading scans a list of spellings, several of which may share a code, while naming uses the code
 * as an array position, so the name arrays must keep the numeric order of the enums. The remaining
 * functions answer questions about those codes or take apart and rebuild column type texts.
 * Nothing here changes shared state, so calls may come in any order.
 */
#include "core/cache/schema_vocabulary.h"

#include "core/cache/catalog_rows.h"
#include "core/shell/ascii.h"

#include <array>

namespace {

// No reading table contains this text, so parsing it again gives code 0.
constexpr std::string_view kUnknown = "(unknown)";

// One text that reads as a code.
template <typename Code> struct TReading {
    std::string_view text;
    Code code;
};

// Scans from the front and compares whole texts, so "int(11)" or a padded word matches nothing.
template <typename Code, size_t N>
Code parse(const std::array<TReading<Code>, N>& readings, std::string_view text)
{
    for (const auto& r : readings) {
        if (equalsNoCase(r.text, text))
            return r.code;
    }
    // Value-initialising an enum gives 0, which is BaseTable for table kinds and Unknown for the
    // other codes parsed here.
    return Code{};
}

// Names indexed by code; codes past the end have no entry.
template <typename Code, size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, Code code,
                        std::string_view none)
{
    // The bound is tested before the array is read, so a code beyond the table gives `none`. An
    // empty entry counts as missing too: engine code 1 lies inside its array and still gives
    // `none`.
    const auto index = static_cast<size_t>(code);
    return index < N && !names[index].empty() ? names[index] : none;
}

using TK = TTableKind;
constexpr std::array<TReading<TK>, 3> kTableKinds{{
    {"temporary", TK::Temporary},
    {"view", TK::View},
    {"system view", TK::SystemView},
}};

using EK = TEngineKind;
// Aliases are lost on the way back: "Heap" reads as Memory and is then written "Memory".
constexpr std::array<TReading<EK>, 17> kEngineReadings{{
    {"MyISAM", EK::MyISAM},
    {"Heap", EK::Memory},
    {"Memory", EK::Memory},
    {"Merge", EK::Merge},
    {"Mrg_MyISAM", EK::Merge},
    {"ISAM", EK::ISAM},
    {"InnoDB", EK::InnoDB},
    {"InnoBase", EK::InnoDB},
    {"BDB", EK::BDB},
    {"BerkeleyDB", EK::BDB},
    {"NDB", EK::NDBCluster},
    {"NDBCluster", EK::NDBCluster},
    {"Example", EK::Example},
    {"Archive", EK::Archive},
    {"CSV", EK::CSV},
    {"Federated", EK::Federated},
    {"Blackhole", EK::Blackhole},
}};
// Codes 0 and 1 have no name of their own.
constexpr std::array<std::string_view, 14> kEngineNames{
    "",    "",           "MyISAM",  "Memory",  "Merge", "ISAM",      "InnoDB",
    "BDB", "NDBCluster", "Example", "Archive", "CSV",   "Federated", "Blackhole"};

using RF = TRowFormat;
constexpr std::array<TReading<RF>, 6> kRowFormatReadings{{
    {"default", RF::Default},
    {"fixed", RF::Fixed},
    {"dynamic", RF::Dynamic},
    {"compressed", RF::Compressed},
    {"redundant", RF::Redundant},
    {"compact", RF::Compact},
}};
// The position is the code, so "compact" must stay at 6. A new format goes at the end, in step
// with the enum and the readings.
constexpr std::array<std::string_view, 7> kRowFormatNames{
    "", "default", "fixed", "dynamic", "compressed", "redundant", "compact"};

// Serves both directions: ColumnTypeName indexes it and ParseColumnType casts the matching
// position to a code. Moving an entry would therefore change reading and writing together.
constexpr std::array<std::string_view, 28> kColumnTypeNames{
    "",           "tinyint",    "bool",     "smallint", "mediumint", "int",       "bigint",
    "float",      "double",     "decimal",  "date",     "datetime",  "timestamp", "time",
    "year",       "char",       "varchar",  "tinyblob", "tinytext",  "blob",      "text",
    "mediumblob", "mediumtext", "longblob", "longtext", "enum",      "set",       "bit"};

using CT = TColumnType;
// Spellings that are read but not written: "numeric" becomes Decimal and comes back as "decimal".
constexpr std::array<TReading<CT>, 6> kColumnTypeSynonyms{{
    {"boolean", CT::Bool},
    {"integer", CT::Int},
    {"real", CT::Double},
    {"dec", CT::Decimal},
    {"numeric", CT::Decimal},
    {"fixed", CT::Decimal},
}};

using IT = TIndexType;
constexpr std::array<TReading<IT>, 4> kIndexTypeReadings{{
    {"BTREE", IT::BTree},
    {"FULLTEXT", IT::FullText},
    {"HASH", IT::Hash},
    {"RTREE", IT::RTree},
}};
constexpr std::array<std::string_view, 5> kIndexTypeNames{"", "BTREE", "FULLTEXT", "HASH", "RTREE"};

} // namespace

TTableKind ParseTableKind(std::string_view text)
{
    return parse(kTableKinds, text);
}

TEngineKind ParseEngine(std::string_view text)
{
    return parse(kEngineReadings, text);
}

// Unknown and Default give false, so an engine without a code of its own counts as unable to roll
// back.
bool EngineCanRollBack(TEngineKind code)
{
    return code == TEngineKind::InnoDB || code == TEngineKind::BDB ||
           code == TEngineKind::NDBCluster;
}

std::string_view EngineName(TEngineKind code)
{
    return nameOf(kEngineNames, code, kUnknown);
}

// For Unknown, any unlisted text matches, the empty one included. Default matches no text, since
// no reading produces it.
bool EngineMatchesText(TEngineKind code, std::string_view text)
{
    return ParseEngine(text) == code;
}

std::string EngineText(TEngineKind code, std::string_view keptText)
{
    // Unknown with "Aria" gives "Aria". Unknown with "InnoDB" gives "(unknown)", because that text
    // has a code and contradicts the one passed.
    if (code == TEngineKind::Unknown && !keptText.empty() && EngineMatchesText(code, keptText))
        return std::string(keptText);
    return std::string(EngineName(code));
}

bool SupportsForeignKeys(TTableKind kind, TEngineKind engine)
{
    return (kind == TTableKind::BaseTable || kind == TTableKind::Temporary) &&
           engine == TEngineKind::InnoDB;
}

bool SupportsDelayedInsert(TEngineKind engine)
{
    return engine == TEngineKind::MyISAM || engine == TEngineKind::Memory ||
           engine == TEngineKind::Archive;
}

TRowFormat ParseRowFormat(std::string_view text)
{
    return parse(kRowFormatReadings, text);
}

std::string_view RowFormatName(TRowFormat code)
{
    return nameOf(kRowFormatNames, code, kUnknown);
}

TColumnType ParseColumnType(std::string_view text)
{
    // Starts at 1 to skip the empty name of code 0; an empty text then falls through the synonyms
    // and ends as Unknown.
    for (size_t i = 1; i < kColumnTypeNames.size(); ++i) {
        if (equalsNoCase(kColumnTypeNames[i], text))
            return static_cast<TColumnType>(i);
    }
    return parse(kColumnTypeSynonyms, text);
}

std::string_view ColumnTypeName(TColumnType code)
{
    return nameOf(kColumnTypeNames, code, kUnknown);
}

bool IsBlobType(TColumnType code)
{
    return code == CT::TinyBlob || code == CT::Blob || code == CT::MediumBlob ||
           code == CT::LongBlob;
}

bool IsTextType(TColumnType code)
{
    return code == CT::TinyText || code == CT::Text || code == CT::MediumText ||
           code == CT::LongText;
}

std::string FormatColumnType(std::string_view name, std::string_view params)
{
    std::string out(name);
    if (!params.empty()) {
        out += '(';
        out += params;
        out += ')';
    }
    return out;
}

// For "int(10) unsigned zerofill" the brackets are at 3 and 6, which gives Name "int", Params "10"
// and Attributes "unsigned zerofill" with both flags set.
TColumnTypeParts SplitColumnType(std::string_view text)
{
    TColumnTypeParts parts;
    // Pairing the first "(" with the last ")" keeps brackets inside enum values, as in
    // enum('a)','b').
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        parts.Params = std::string(text.substr(open + 1, close - open - 1));

    // Without a blank or bracket this is npos, and substr then takes the whole text as the name.
    const size_t end = text.find_first_of(" (");
    for (char c : text.substr(0, end))
        parts.Name += lowerAscii(c);

    const bool hasArguments =
        open != std::string_view::npos && close != std::string_view::npos && close > open;
    // Attributes start after the argument list, or at the first blank when there is none ("double
    // unsigned"). A single word leaves nothing, and the npos case must be caught because substr
    // would throw on it.
    const std::string_view rest = hasArguments                    ? text.substr(close + 1)
                                  : end == std::string_view::npos ? std::string_view()
                                                                  : text.substr(end);
    parts.Unsigned = containsNoCase(rest, "unsigned");
    parts.Zerofill = containsNoCase(rest, "zerofill");
    parts.Compressed = containsNoCase(rest, "compressed");
    parts.Attributes = std::string(trimBlanks(rest));
    return parts;
}

TIndexKind ReadIndexKind(bool nonUnique, std::string_view name, std::string_view indexType)
{
    // Uniqueness decides first, so the method of a unique index is not looked at. The name
    // comparison is case-sensitive, unlike the method comparisons below.
    if (!nonUnique)
        return name == "PRIMARY" ? TIndexKind::Primary : TIndexKind::Unique;
    if (equalsNoCase(indexType, "FULLTEXT"))
        return TIndexKind::FullText;
    if (equalsNoCase(indexType, "SPATIAL"))
        return TIndexKind::Spatial;
    return TIndexKind::Plain;
}

std::string_view IndexKindClause(TIndexKind kind)
{
    // Plain leaves the switch to share the final return with values outside the enum.
    switch (kind) {
    case TIndexKind::Primary:
        return "primary key";
    case TIndexKind::Unique:
        return "unique index";
    case TIndexKind::FullText:
        return "fulltext index";
    case TIndexKind::Spatial:
        return "spatial index";
    case TIndexKind::Plain:
        break;
    }
    return "index";
}

TIndexType ParseIndexType(std::string_view text)
{
    return parse(kIndexTypeReadings, text);
}

std::string_view IndexTypeName(TIndexType code)
{
    // Passes an empty fallback instead of kUnknown, so a caller can test for emptiness before
    // writing a method.
    return nameOf(kIndexTypeNames, code, std::string_view());
}
