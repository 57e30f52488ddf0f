/*
 * Parses a text into a tree of TJsonValue by recursive descent. readJson clears the caller's value
 * and hands it to a TJsonParser, whose parseDocument calls parseValue; that picks a reader by the
 * first character, and arrays and objects call parseValue again for their contents. The readers
 * share one cursor, m_pos, and one message, m_error. A reader that returns false ends the whole
 * parse, and parseDocument adds the byte offset to the message.
 */
#include "core/shell/json_reader.h"

namespace {

// Bounds the recursion of parseValue, and so the stack a hostile or broken text can use. The
// outermost value has depth 0; depth 512 is still read, 513 fails.
constexpr int kMaxDepth = 512;

// Serves one parse: the cursor is not reset. It views the text without copying it, so the text
// must outlive the parser.
class TJsonParser {
public:
    explicit TJsonParser(std::string_view text)
        : m_text(text)
    {
    }

    // Blanks are skipped on both sides of the value, then the cursor must be at the end: "1 2"
    // fails at byte 2.
    bool parseDocument(TJsonValue& value, std::string& error)
    {
        skipBlanks();
        if (!parseValue(value, 0)) {
            // m_pos is where reading stopped, which may be just after a character already
            // consumed: "[1 2]" reports byte 4.
            error = m_error + " at byte " + std::to_string(m_pos);
            return false;
        }
        skipBlanks();
        if (m_pos != m_text.size()) {
            error = "text after the JSON value at byte " + std::to_string(m_pos);
            return false;
        }
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    std::string m_error;

    // Returns false so that a reader can record the message and give up in one statement.
    bool fail(const char* message)
    {
        m_error = message;
        return false;
    }
    void skipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    // Moves the cursor only on a match, so parseValue can try one word after another. What follows
    // the word is left to the caller: in "nullx" the x is reported as text after the value.
    bool consumeWord(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // Expects a freshly constructed value and the cursor on its first character, blanks already
    // skipped. The "null" branch sets no kind and the "false" branch no boolean, because the
    // defaults are already right.
    bool parseValue(TJsonValue& value, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        if (m_pos >= m_text.size())
            return fail("unexpected end of text");
        // begin and end form a half-open range without surrounding blanks: for " 12 " they are 1
        // and 3.
        value.begin = m_pos;
        bool ok = false;
        const char c = m_text[m_pos];
        if (c == '{')
            ok = parseObject(value, depth);
        else if (c == '[')
            ok = parseArray(value, depth);
        else if (c == '"') {
            value.kind = TJsonValue::Kind::String;
            ok = parseString(value.text);
        } else if (consumeWord("true")) {
            value.kind = TJsonValue::Kind::Bool;
            value.boolean = ok = true;
        } else if (consumeWord("false")) {
            value.kind = TJsonValue::Kind::Bool;
            ok = true;
        } else if (consumeWord("null")) {
            ok = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            ok = parseNumber(value);
        } else {
            return fail("unexpected character");
        }
        value.end = m_pos;
        return ok;
    }

    // Called only with the cursor on '-' or a digit, so the first access is in range. The number
    // is checked but not converted; keeping its text avoids rounding or overflow.
    bool parseNumber(TJsonValue& value)
    {
        const size_t start = m_pos;
        // Skips a run of digits and tells whether there was at least one; this is what rejects
        // "-", "1." and "1e+".
        auto digits = [this] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos > from;
        };
        if (m_text[m_pos] == '-')
            ++m_pos;
        if (!digits())
            return fail("bad number");
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (!digits())
                return fail("bad number");
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (!digits())
                return fail("bad number");
        }
        value.kind = TJsonValue::Kind::Number;
        value.text = std::string(m_text.substr(start, m_pos - start));
        return true;
    }

    bool readHex4(unsigned& code)
    {
        if (m_pos + 4 > m_text.size())
            return fail("bad \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= unsigned(h - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }

    // Puts the high bits in the lead byte and six bits in each following byte. 0xE9 becomes C3 A9,
    // 0x20AC becomes E2 82 AC and 0x1F600 becomes F0 9F 98 80.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Appends to
    // `out` without clearing it, so `out` must start empty. Also reads member names, which
    // therefore allow the same escapes.
    bool parseString(std::string& out)
    {
        ++m_pos; // opening quote
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: bytes of 0x80 and above would be negative
            // there, and UTF-8 text would be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the while loop and gets the "string does not
            // end" message.
            if (m_pos >= m_text.size())
                break;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!readHex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && m_text.substr(m_pos, 2) == "\\u") {
                    m_pos += 2;
                    unsigned low = 0;
                    if (!readHex4(low))
                        return false;
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        return fail("bad surrogate pair");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("string does not end");
    }

    bool parseArray(TJsonValue& value, int depth)
    {
        value.kind = TJsonValue::Kind::Array;
        ++m_pos;
        skipBlanks();
        // The empty array is accepted only here, before the loop. After a comma parseValue must
        // find a value, so "[1,]" fails.
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipBlanks();
            TJsonValue item;
            if (!parseValue(item, depth + 1))
                return false;
            // Items are stored as they are read, so a failed parse can leave the earlier ones in
            // the caller's value.
            value.items.push_back(std::move(item));
            skipBlanks();
            if (m_pos >= m_text.size())
                return fail("array does not end");
            const char c = m_text[m_pos++];
            if (c == ']')
                return true;
            if (c != ',')
                return fail("expected ',' or ']'");
        }
    }

    // Works like parseArray, with a quoted name and a colon before each value. "{}" is accepted
    // only ahead of the loop, so a comma before '}' fails with "expected a member name".
    bool parseObject(TJsonValue& value, int depth)
    {
        value.kind = TJsonValue::Kind::Object;
        ++m_pos;
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                return fail("expected a member name");
            std::string name;
            if (!parseString(name))
                return false;
            skipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                return fail("expected ':'");
            ++m_pos;
            skipBlanks();
            TJsonValue member;
            if (!parseValue(member, depth + 1))
                return false;
            // Repeated names are not merged; each pair is kept in text order.
            value.members.push_back({std::move(name), std::move(member)});
            skipBlanks();
            if (m_pos >= m_text.size())
                return fail("object does not end");
            const char c = m_text[m_pos++];
            if (c == '}')
                return true;
            if (c != ',')
                return fail("expected ',' or '}'");
        }
    }
};

} // namespace

// A linear search, so the first of repeated names wins: for {"a":1,"a":2} "a" gives 1. Other kinds
// have no members and fall through to null. The pointer refers into this value and lasts only as
// long as `members` is unchanged.
const TJsonValue* TJsonValue::member(std::string_view name) const
{
    for (const auto& [key, value] : members) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// An empty string and an array or object both give empty text; check `kind` to tell them apart.
std::string TJsonValue::scalarText() const
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return boolean ? "true" : "false";
    case Kind::Number:
    case Kind::String:
        return text;
    case Kind::Array:
    case Kind::Object:
        return {};
    }
    return {};
}

// `text` must not view a string inside `value`, which is cleared before parsing starts. After a
// failure `value` may be partly filled, so use it only when the result is true.
bool readJson(std::string_view text, TJsonValue& value, std::string& error)
{
    value = TJsonValue{};
    return TJsonParser(text).parseDocument(value, error);
}
