#pragma once

#include "core/shell/ascii.h"

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>

// The XML layer shared by the program's own files (configuration, translations, profiles,
// sessions, backup indexes). Texts are UTF-8 throughout.

// Makes `text` safe as element text or as a double-quoted attribute value. Replaces "&" by
// "&amp;", "<" by "&#x3C;", '"' by "&#x22;", carriage return by "&#x0D;", line feed by "&#x0A;",
// tab by "&#x09;" (so attribute-value normalisation cannot turn it into a blank) and every other
// control character below 0x20 by its "&#xNN;" reference; drops NUL, which no XML text can hold.
// ">", "'" and bytes from 0x7F up stay as they are (so text that is not UTF-8 is kept byte for
// byte). Our reader decodes all of these references.
std::string EscapeXml(std::string_view text);

// Equality without regard to ASCII letter case: equalsNoCase under its older name.
inline bool SameText(std::string_view a, std::string_view b)
{
    return equalsNoCase(a, b);
}

// First child element of `parent` named `name` (any case), or a null node.
pugi::xml_node FindChildElement(pugi::xml_node parent, std::string_view name);
// First child element named `element` whose attribute "name" equals `name`; element name,
// attribute name and value compared without regard to case. A null node when there is none.
pugi::xml_node FindNamedChild(pugi::xml_node parent, std::string_view element,
                              std::string_view name);
// Attribute of `node` named `name` (any case), or a null attribute.
pugi::xml_attribute FindAttribute(pugi::xml_node node, std::string_view name);

// A decimal whole number: blanks around it, an optional sign, then digits only; false for
// anything else ("0x10", "", "12abc") and for values outside the range of int.
bool ParseWholeNumber(std::string_view text, int& value);
// A Boolean by the first character in any case: "T" or "Y" true, "F" or "N" false; `fallback`
// for an empty text or any other first character.
bool ParseBoolean(std::string_view text, bool fallback);
inline const char* BooleanWord(bool value)
{
    return value ? "True" : "False";
}

// Readers of a parsed element; a null node counts as missing.
// Its text, or `fallback` when missing or empty.
std::string ReadXmlText(pugi::xml_node element, std::string_view fallback);
// Its text as a decimal whole number, or `fallback` when missing or not one.
int ReadXmlInt(pugi::xml_node element, int fallback);
// Its text as a Boolean (ParseBoolean), or `fallback` when missing.
bool ReadXmlBool(pugi::xml_node element, bool fallback);
// The attribute `name` (any case), or `fallback` when missing or empty.
std::string ReadXmlAttribute(pugi::xml_node element, std::string_view name,
                             std::string_view fallback);

// Writers of a parsed element: false, changing nothing, when the element is missing. The value
// (up to a NUL, which no XML text holds) replaces the element's first text and is escaped when
// the document is written (FormatXmlDocument).
bool WriteXmlText(pugi::xml_node element, std::string_view value);
bool WriteXmlInt(pugi::xml_node element, int value);
// "True" or "False".
bool WriteXmlBool(pugi::xml_node element, bool value);

// Parse options of the program's files: a text made of blanks alone is kept when it is the
// element's only content, so values survive a round trip exactly.
constexpr unsigned kXmlParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;
// No file of the program is larger; bigger files are treated as unreadable.
constexpr size_t kMaxXmlFileBytes = size_t{64} << 20;

// Parses the file at `path` into `doc`. A file that cannot be read (missing, not a regular file,
// larger than kMaxXmlFileBytes) gives status_file_not_found. After a parse error `doc` keeps the
// part of the tree read before the error. On failure `reason` (when given) says why: the read
// error or the parse error with its byte offset.
pugi::xml_parse_result LoadXmlFile(pugi::xml_document& doc, const std::string& path,
                                   unsigned options = kXmlParseOptions,
                                   std::string* reason = nullptr);

// The whole document as text: an XML declaration for UTF-8, then every node; each level is
// indented by `indent` (levels below the 32nd no further) and each line ends with `lineEnd`. An
// element whose content holds text is written on one line exactly as it is (no indentation added
// inside it). Texts and attribute values pass through EscapeXml; comments and CDATA sections are
// written as they are. The document's own declaration is replaced by the standard one. Parsing the
// result with kXmlParseOptions (and comments, when the document has any) gives back the same tree.
std::string FormatXmlDocument(const pugi::xml_document& doc, std::string_view indent,
                              std::string_view lineEnd);
