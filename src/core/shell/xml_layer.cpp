/*
 * Finds, reads and writes values in pugixml trees, loads a file into a tree and prints a tree back
 * to text. The typed readers and writers convert numbers and Booleans at the edge, since the tree
 * holds them as element text. Values stay unescaped in the tree; escaping happens once, when
 * FormatXmlDocument walks it and hands each node to writeOpening. Both keep one rule: no blank or
 * line end is added inside an element that holds text.
 */
#include "core/shell/xml_layer.h"

#include "core/shell/atomic_file.h"

#include <algorithm>
#include <charconv>

namespace {

// Deeper levels are indented like this one, so the output grows linearly with any nesting.
constexpr size_t kMaxIndentLevels = 32;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Looks at direct children only, so an element whose text sits deeper still gets indented
// children. CDATA counts too, because blanks added beside it would change the content.
bool hasText(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return true;
    }
    return false;
}

void appendCdata(std::string& out, std::string_view value)
{
    // "]]>" cannot stand inside a section: end the section between "]]" and ">".
    out += "<![CDATA[";
    // For "a]]>b" the first section gets "a]]" and the next starts with ">b". Removing only pos +
    // 2 bytes leaves the ">" at the front, so the loop moves on and no byte is lost.
    for (size_t pos = value.find("]]>"); pos != std::string_view::npos; pos = value.find("]]>")) {
        out.append(value.substr(0, pos + 2));
        out += "]]><![CDATA[";
        value.remove_prefix(pos + 2);
    }
    out.append(value);
    out += "]]>";
}

// Writes the start of `node`: the whole node for leaves, the opening tag for elements with
// children. `inlined` is true inside an element whose content holds text.
void writeOpening(std::string& out, pugi::xml_node node, bool inlined, std::string_view prefix,
                  std::string_view lineEnd)
{
    // FormatXmlDocument has already written its own declaration; a second one would make the
    // output malformed.
    if (node.type() == pugi::node_declaration)
        return;
    if (!inlined)
        out.append(prefix);
    switch (node.type()) {
    case pugi::node_element:
        out += '<';
        out += node.name();
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            out += EscapeXml(a.value());
            out += '"';
        }
        if (!node.first_child()) {
            out += "/>";
            break;
        }
        out += '>';
        // Children follow on the same line: a line end here would become part of the element's
        // text when the output is parsed.
        if (inlined || hasText(node))
            return;
        break;
    case pugi::node_pcdata:
        out += EscapeXml(node.value());
        break;
    case pugi::node_cdata:
        appendCdata(out, node.value());
        break;
    case pugi::node_comment:
        out += "<!--";
        out += node.value();
        out += "-->";
        break;
    case pugi::node_pi:
        out += "<?";
        out += node.name();
        if (*node.value()) {
            out += ' ';
            out += node.value();
        }
        out += "?>";
        break;
    case pugi::node_doctype:
        out += "<!DOCTYPE ";
        out += node.value();
        out += '>';
        break;
    default:
        break;
    }
    if (!inlined)
        out.append(lineEnd);
}

} // namespace

std::string EscapeXml(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20; the unsigned copy keeps them out of that branch.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&#x3C;";
            break;
        case '"':
            out += "&#x22;";
            break;
        case '\0':
            break;
        default:
            if (u < 0x20) {
                out += "&#x";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
                out += ';';
            } else {
                out += c;
            }
        }
    }
    return out;
}

pugi::xml_node FindChildElement(pugi::xml_node parent, std::string_view name)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && equalsNoCase(child.name(), name))
            return child;
    }
    return {};
}

pugi::xml_node FindNamedChild(pugi::xml_node parent, std::string_view element,
                              std::string_view name)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && equalsNoCase(child.name(), element) &&
            equalsNoCase(FindAttribute(child, "name").value(), name))
            return child;
    }
    return {};
}

pugi::xml_attribute FindAttribute(pugi::xml_node node, std::string_view name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (equalsNoCase(a.name(), name))
            return a;
    }
    return {};
}

// Trims, drops one plus sign and requires from_chars to use up the rest: " +42 " gives 42, while
// "4 2" stops at the inner blank and fails. "+-5" keeps its plus and fails too. On failure the
// caller's value is left alone.
bool ParseWholeNumber(std::string_view text, int& value)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed, 10);
    if (ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

bool ParseBoolean(std::string_view text, bool fallback)
{
    if (text.empty())
        return fallback;
    switch (upperAscii(text.front())) {
    case 'T':
    case 'Y':
        return true;
    case 'F':
    case 'N':
        return false;
    default:
        return fallback;
    }
}

std::string ReadXmlText(pugi::xml_node element, std::string_view fallback)
{
    // pugixml returns an empty string, not a null pointer, for a null node or one without text, so
    // the dereference below needs no check.
    const char* text = element.text().get();
    return *text ? std::string(text) : std::string(fallback);
}

int ReadXmlInt(pugi::xml_node element, int fallback)
{
    int value = 0;
    return element && ParseWholeNumber(element.text().get(), value) ? value : fallback;
}

bool ReadXmlBool(pugi::xml_node element, bool fallback)
{
    return element ? ParseBoolean(element.text().get(), fallback) : fallback;
}

std::string ReadXmlAttribute(pugi::xml_node element, std::string_view name,
                             std::string_view fallback)
{
    const char* value = FindAttribute(element, name).value();
    return *value ? std::string(value) : std::string(fallback);
}

bool WriteXmlText(pugi::xml_node element, std::string_view value)
{
    if (element.type() != pugi::node_element)
        return false;
    // Texts hold no NUL: the value ends at the first one.
    return element.text().set(std::string(value).c_str());
}

bool WriteXmlInt(pugi::xml_node element, int value)
{
    return WriteXmlText(element, std::to_string(value));
}

bool WriteXmlBool(pugi::xml_node element, bool value)
{
    return WriteXmlText(element, BooleanWord(value));
}

pugi::xml_parse_result LoadXmlFile(pugi::xml_document& doc, const std::string& path,
                                   unsigned options, std::string* reason)
{
    // Cleared before the read, so a failed read leaves an empty document and not the previous
    // tree.
    doc.reset();
    std::string bytes;
    if (!readWholeFile(path, bytes, kMaxXmlFileBytes, reason)) {
        pugi::xml_parse_result result;
        result.status = pugi::status_file_not_found;
        return result;
    }
    // load_buffer works on its own copy of the bytes, so the tree does not depend on `bytes` after
    // the return.
    const pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), options);
    if (!result && reason)
        *reason = std::string(result.description()) + " at byte " + std::to_string(result.offset);
    return result;
}

std::string FormatXmlDocument(const pugi::xml_document& doc, std::string_view indent,
                              std::string_view lineEnd)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    out.append(lineEnd);
    // Walks the tree without recursion, so any depth of nesting is safe.
    pugi::xml_node inlineRoot; // outermost element whose content holds text, while inside it
    std::string prefix;
    size_t depth = 0;
    auto setPrefix = [&] {
        prefix.clear();
        for (size_t i = 0; i < std::min(depth, kMaxIndentLevels); ++i)
            prefix.append(indent);
    };
    pugi::xml_node node = doc.first_child();
    while (node) {
        writeOpening(out, node, static_cast<bool>(inlineRoot), prefix, lineEnd);
        if (node.type() == pugi::node_element && node.first_child()) {
            // Only the outermost such element is remembered; a nested one must not replace it, or
            // closing the inner one would turn indentation back on too early.
            if (!inlineRoot && hasText(node))
                inlineRoot = node;
            ++depth;
            setPrefix();
            node = node.first_child();
            continue;
        }
        // Climbs from a last child, closing each parent until one has a next sibling. For an outer
        // element holding one empty element, the inner leaf has no sibling, so depth goes from 1
        // to 0 and the outer end tag is written. Reaching the document node ends the whole walk.
        while (!node.next_sibling()) {
            node = node.parent();
            if (!node || node.type() == pugi::node_document)
                return out;
            --depth;
            setPrefix();
            if (!inlineRoot)
                out.append(prefix);
            out += "</";
            out += node.name();
            out += '>';
            // Cleared between the two tests: the end tag itself gets no indentation, which would
            // join the text, but the line end after it is written again.
            if (node == inlineRoot)
                inlineRoot = pugi::xml_node();
            if (!inlineRoot)
                out.append(lineEnd);
        }
        node = node.next_sibling();
    }
    // Reached only for a document without children; other walks end inside the loop.
    return out;
}
