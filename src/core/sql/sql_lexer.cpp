#include "core/sql/sql_lexer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kMask = "********";

inline unsigned char byteAt(std::string_view text, size_t pos)
{
    return static_cast<unsigned char>(text[pos]);
}

inline bool isBlank(unsigned char c)
{
    return c <= 32;
}
inline bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

inline bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes of an unquoted name: ASCII letters, digits, '_', '$' and every byte of a multi-byte
// character.
inline bool isWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$' ||
           c >= 0x80;
}

inline unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// ASCII comparison without regard to case; `lowerWord` is lower case.
bool equalsWord(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lower(byteAt(text, i)) != static_cast<unsigned char>(lowerWord[i]))
            return false;
    }
    return true;
}

struct TLiteralEnd {
    size_t end;  // just past the literal
    bool closed; // false when the text ends inside it
};

// The '...' or "..." literal opening at `pos`: backslash escapes, doubled quotes.
TLiteralEnd stringEnd(std::string_view text, size_t pos)
{
    const char quote = text[pos];
    size_t i = pos + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
        } else if (c != quote) {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            i += 2;
        } else {
            return {i + 1, true};
        }
    }
    return {text.size(), false};
}

// The `...` name opening at `pos`: doubled back-ticks, no escapes.
size_t quotedNameEnd(std::string_view text, size_t pos)
{
    size_t i = pos + 1;
    while (i < text.size()) {
        if (text[i] != '`') {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == '`') {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return text.size();
}

// The number starting at `pos` (a digit, or '.' before a digit): decimal with fraction and
// exponent, 0x hexadecimal, 0b binary. Sets `isNumber` false when word bytes follow (MySQL
// names may begin with digits, as in `1st`); the token then runs to the end of those bytes.
size_t numberEnd(std::string_view text, size_t pos, bool& isNumber)
{
    const size_t n = text.size();
    size_t i = pos;
    const bool radixPrefix = text[i] == '0' && i + 2 < n;
    if (radixPrefix && lower(byteAt(text, i + 1)) == 'x' && isHexDigit(byteAt(text, i + 2))) {
        i += 2;
        while (i < n && isHexDigit(byteAt(text, i)))
            ++i;
    } else if (radixPrefix && lower(byteAt(text, i + 1)) == 'b' &&
               (text[i + 2] == '0' || text[i + 2] == '1')) {
        i += 2;
        while (i < n && (text[i] == '0' || text[i] == '1'))
            ++i;
    } else {
        while (i < n && isDigit(byteAt(text, i)))
            ++i;
        if (i < n && text[i] == '.') {
            ++i;
            while (i < n && isDigit(byteAt(text, i)))
                ++i;
        }
        if (i < n && lower(byteAt(text, i)) == 'e') {
            size_t j = i + 1;
            if (j < n && (text[j] == '+' || text[j] == '-'))
                ++j;
            if (j < n && isDigit(byteAt(text, j))) {
                i = j;
                while (i < n && isDigit(byteAt(text, i)))
                    ++i;
            }
        }
    }
    isNumber = !(i < n && isWordByte(byteAt(text, i)));
    while (i < n && isWordByte(byteAt(text, i)))
        ++i;
    return i;
}

// "--" opens a comment only when a blank, a control byte or the end of the text follows.
bool isDashComment(std::string_view text, size_t pos)
{
    return text[pos] == '-' && pos + 1 < text.size() && text[pos + 1] == '-' &&
           (pos + 2 >= text.size() || isBlank(byteAt(text, pos + 2)));
}

// The content of a string literal as the server reads it: escapes and doubled quotes resolved.
std::string resolveEscapes(std::string_view content, char quote)
{
    std::string out;
    out.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\\' && i + 1 < content.size()) {
            const char e = content[++i];
            switch (e) {
            case '0':
                out += '\0';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'Z':
                out += '\x1a';
                break;
            case '%':
            case '_':
                out += '\\';
                out += e;
                break;
            default:
                out += e;
                break;
            }
        } else if (c == quote && i + 1 < content.size() && content[i + 1] == quote) {
            out += quote;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A word that begins with "ident" or holds "passw" or "pasw", in any case.
bool isCredentialWord(std::string_view word)
{
    const auto holdsAt = [word](size_t at, std::string_view lowerPart) {
        return at + lowerPart.size() <= word.size() &&
               equalsWord(word.substr(at, lowerPart.size()), lowerPart);
    };
    if (holdsAt(0, "ident"))
        return true;
    for (size_t at = 0; at + 4 <= word.size(); ++at) {
        if (holdsAt(at, "passw") || holdsAt(at, "pasw"))
            return true;
    }
    return false;
}

void addSecret(std::vector<std::string>& secrets, std::string secret)
{
    if (!secret.empty() && std::find(secrets.begin(), secrets.end(), secret) == secrets.end())
        secrets.push_back(std::move(secret));
}

// Finds credential literals among the code tokens (tokens other than blanks and comments) and
// writes the text with them masked.
class TCredentialMasker {
public:
    explicit TCredentialMasker(std::string_view text)
        : m_text(text)
        , m_tokens(lexSql(text))
    {
        for (size_t k = 0; k < m_tokens.size(); ++k) {
            if (m_tokens[k].kind != TSqlTokenKind::Blank &&
                m_tokens[k].kind != TSqlTokenKind::Comment)
                m_code.push_back(k);
        }
        m_masked.assign(m_tokens.size(), false);
        m_read.assign(m_tokens.size(), false);
    }

    void findCredentials();
    // After findCredentials: when the statement names an account or mentions credentials but is
    // not read whole by the rules (a misspelt or unknown credential word, a literal of an account
    // statement that is neither a masked credential nor an account name), masks every literal.
    void maskEverythingUnread();
    std::string maskedText(std::vector<std::string>* secrets) const;
    // CREATE/ALTER/DROP/RENAME USER or ROLE, GRANT, REVOKE, SET PASSWORD.
    bool namesAccount() const;

private:
    const TSqlToken* token(size_t c) const
    {
        return c < m_code.size() ? &m_tokens[m_code[c]] : nullptr;
    }
    std::string_view text(const TSqlToken& t) const { return m_text.substr(t.offset, t.length); }
    bool isKind(size_t c, TSqlTokenKind kind) const
    {
        const TSqlToken* t = token(c);
        return t && t->kind == kind;
    }
    bool isWord(size_t c, std::string_view lowerWord) const
    {
        return isKind(c, TSqlTokenKind::Word) && equalsWord(text(*token(c)), lowerWord);
    }
    bool isSymbol(size_t c, char symbol) const
    {
        return isKind(c, TSqlTokenKind::Symbol) && text(*token(c)) == std::string_view(&symbol, 1);
    }
    // Masks the literal at `c`, written bare or after a character set introducer (_utf8mb4'x',
    // N'x', X'78'). Returns the code index after it, or 0 when no literal is there.
    size_t maskValue(size_t c)
    {
        if (isKind(c, TSqlTokenKind::Word) && isKind(c + 1, TSqlTokenKind::String)) {
            const std::string_view word = text(*token(c));
            if (word.front() == '_' || equalsWord(word, "n") || equalsWord(word, "x") ||
                equalsWord(word, "b"))
                ++c;
        }
        if (!isKind(c, TSqlTokenKind::String))
            return 0;
        m_masked[m_code[c]] = true;
        return c + 1;
    }
    // "REPLACE 'current password'" after a new password.
    void maskReplaceClause(size_t c)
    {
        if (c != 0 && isWord(c, "replace"))
            maskValue(c + 1);
    }
    void maskIdentified(size_t c);
    void maskSetPassword(size_t c);
    // Whether the literal at `c` stands where these statements name an account.
    bool isAccountName(size_t c) const;

    std::string_view m_text;
    std::vector<TSqlToken> m_tokens;
    std::vector<size_t> m_code; // indexes of the code tokens
    std::vector<bool> m_masked; // by token index
    std::vector<bool> m_read;   // by token index: literals the rules read as no secret
};

// `c` is the word IDENTIFIED.
void TCredentialMasker::maskIdentified(size_t c)
{
    if (isWord(c + 1, "by")) {
        size_t j = c + 2;
        if (isWord(j, "password")) // a hash written out
            ++j;
        maskReplaceClause(maskValue(j));
        return;
    }
    if (!isWord(c + 1, "with") && !isWord(c + 1, "via"))
        return;
    // PLUGIN [BY|AS|USING 'x'] [OR PLUGIN [USING 'y'] ...]
    size_t j = c + 2;
    for (;;) {
        if (!isKind(j, TSqlTokenKind::Word) && !isKind(j, TSqlTokenKind::QuotedName) &&
            !isKind(j, TSqlTokenKind::String))
            return;
        m_read[m_code[j]] = true; // the plugin's name
        ++j;
        if (isWord(j, "by") || isWord(j, "as") || isWord(j, "using")) {
            const size_t after = maskValue(j + 1);
            if (after != 0) {
                maskReplaceClause(after);
                j = after;
            } else {
                ++j; // USING PASSWORD('x') is found by the password( rule
            }
        }
        if (!isWord(j, "or"))
            return;
        ++j;
    }
}

// `c` is SET, followed by PASSWORD: the literal right after the first '=' of the statement.
void TCredentialMasker::maskSetPassword(size_t c)
{
    for (size_t j = c + 2; j < m_code.size() && !isSymbol(j, ';'); ++j) {
        if (isSymbol(j, '=')) {
            maskReplaceClause(maskValue(j + 1));
            return;
        }
    }
}

void TCredentialMasker::findCredentials()
{
    for (size_t c = 0; c < m_code.size(); ++c) {
        if (!isKind(c, TSqlTokenKind::Word))
            continue;
        if (isWord(c, "identified")) {
            maskIdentified(c);
        } else if (isWord(c, "set") && isWord(c + 1, "password")) {
            maskSetPassword(c);
        } else if (isWord(c, "password") || isWord(c, "old_password")) {
            if (isSymbol(c + 1, '('))
                maskValue(c + 2);
        }
        // PASSWORD 'x', PASSWORD = 'x' (server options, START REPLICA ... PASSWORD='x',
        // SET PASSWORD = 'x'), MASTER_PASSWORD = 'x', SOURCE_PASSWORD = 'x'.
        if (isWord(c, "password") || isWord(c, "master_password") || isWord(c, "source_password"))
            maskValue(isSymbol(c + 1, '=') ? c + 2 : c + 1);
    }
}

void TCredentialMasker::maskEverythingUnread()
{
    bool unread = false;
    for (size_t c = 0; c < m_code.size() && !unread; ++c) {
        std::string_view word;
        if (isKind(c, TSqlTokenKind::Word))
            word = text(*token(c));
        else if (isKind(c, TSqlTokenKind::QuotedName) && token(c)->length >= 2)
            word = text(*token(c)).substr(1, token(c)->length - 2);
        unread = isCredentialWord(word) && !equalsWord(word, "identified") &&
                 !equalsWord(word, "password") && !equalsWord(word, "old_password") &&
                 !equalsWord(word, "master_password") && !equalsWord(word, "source_password");
    }
    if (!unread && namesAccount()) {
        for (size_t c = 0; c < m_code.size() && !unread; ++c)
            unread = isKind(c, TSqlTokenKind::String) && !m_masked[m_code[c]] &&
                     !m_read[m_code[c]] && !isAccountName(c);
    }
    if (!unread)
        return;
    for (size_t k = 0; k < m_tokens.size(); ++k) {
        if (m_tokens[k].kind == TSqlTokenKind::String)
            m_masked[k] = true;
    }
}

bool TCredentialMasker::namesAccount() const
{
    size_t c = 0;
    if (isWord(c, "grant") || isWord(c, "revoke"))
        return true;
    if (isWord(c, "set"))
        return isWord(c + 1, "password");
    if (!isWord(c, "create") && !isWord(c, "alter") && !isWord(c, "drop") && !isWord(c, "rename"))
        return false;
    ++c;
    if (isWord(c, "or") && isWord(c + 1, "replace"))
        c += 2;
    return isWord(c, "user") || isWord(c, "role");
}

bool TCredentialMasker::isAccountName(size_t c) const
{
    if (isSymbol(c + 1, '@') || (c > 0 && isSymbol(c - 1, '@')))
        return true;
    if (c == 0)
        return false;
    // 'ann' alone after the words and signs that introduce an account or a role in these
    // statements.
    return isWord(c - 1, "user") || isWord(c - 1, "role") || isWord(c - 1, "to") ||
           isWord(c - 1, "from") || isWord(c - 1, "for") || isWord(c - 1, "exists") ||
           isWord(c - 1, "grant") || isWord(c - 1, "revoke") || isWord(c - 1, "admin") ||
           isSymbol(c - 1, ',');
}

std::string TCredentialMasker::maskedText(std::vector<std::string>* secrets) const
{
    std::string out;
    out.reserve(m_text.size());
    size_t copied = 0;
    for (size_t k = 0; k < m_tokens.size(); ++k) {
        if (!m_masked[k])
            continue;
        const TSqlToken& t = m_tokens[k];
        const char quote = m_text[t.offset];
        const bool closed = stringEnd(m_text, t.offset).closed;
        out.append(m_text.substr(copied, t.offset - copied));
        out += quote;
        out.append(kMask);
        if (closed)
            out += quote;
        copied = t.offset + t.length;
        if (secrets) {
            const std::string_view content =
                m_text.substr(t.offset + 1, t.length - (closed ? 2 : 1));
            addSecret(*secrets, std::string(content));
            addSecret(*secrets, resolveEscapes(content, quote));
        }
    }
    out.append(m_text.substr(copied));
    return out;
}

} // namespace

std::vector<TSqlToken> lexSql(std::string_view text)
{
    std::vector<TSqlToken> tokens;
    const size_t n = text.size();
    size_t i = 0;
    int openConditionals = 0;
    while (i < n) {
        const size_t start = i;
        const unsigned char c = byteAt(text, i);
        TSqlTokenKind kind = TSqlTokenKind::Symbol;
        if (isBlank(c)) {
            while (i < n && isBlank(byteAt(text, i)))
                ++i;
            kind = TSqlTokenKind::Blank;
        } else if (c == '#' || isDashComment(text, i)) {
            const size_t newline = text.find('\n', i);
            i = newline == std::string_view::npos ? n : newline;
            kind = TSqlTokenKind::Comment;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            if (i + 2 < n && (text[i + 2] == '!' || text[i + 2] == '+')) {
                i += 3;
                kind = TSqlTokenKind::Conditional;
                ++openConditionals;
            } else if (i + 3 < n && text[i + 2] == 'M' && text[i + 3] == '!') {
                i += 4;
                kind = TSqlTokenKind::Conditional;
                ++openConditionals;
            } else {
                const size_t close = text.find("*/", i + 2);
                i = close == std::string_view::npos ? n : close + 2;
                kind = TSqlTokenKind::Comment;
            }
        } else if (c == '*' && openConditionals > 0 && i + 1 < n && text[i + 1] == '/') {
            i += 2;
            --openConditionals;
        } else if (c == '\'' || c == '"') {
            i = stringEnd(text, i).end;
            kind = TSqlTokenKind::String;
        } else if (c == '`') {
            i = quotedNameEnd(text, i);
            kind = TSqlTokenKind::QuotedName;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(byteAt(text, i + 1)))) {
            bool isNumber = true;
            i = numberEnd(text, i, isNumber);
            kind = isNumber ? TSqlTokenKind::Number : TSqlTokenKind::Word;
        } else if (isWordByte(c)) {
            while (i < n && isWordByte(byteAt(text, i)))
                ++i;
            kind = TSqlTokenKind::Word;
        } else {
            ++i;
        }
        tokens.push_back({kind, start, i - start});
    }
    return tokens;
}

std::string maskCredentials(std::string_view sql, std::vector<std::string>* secrets)
{
    TCredentialMasker masker(sql);
    masker.findCredentials();
    masker.maskEverythingUnread();
    return masker.maskedText(secrets);
}

std::string maskMessage(std::string_view message, const std::vector<std::string>& secrets)
{
    // A message is no statement: only the credential rules apply to its text.
    TCredentialMasker masker(message);
    masker.findCredentials();
    std::string out = masker.maskedText(nullptr);
    // Longest first, so that a secret holding a shorter one is masked whole.
    std::vector<const std::string*> bySize;
    for (const std::string& s : secrets) {
        if (!s.empty())
            bySize.push_back(&s);
    }
    std::stable_sort(bySize.begin(), bySize.end(), [](const std::string* a, const std::string* b) {
        return a->size() > b->size();
    });
    for (const std::string* secret : bySize) {
        for (size_t pos = out.find(*secret); pos != std::string::npos;
             pos = out.find(*secret, pos + kMask.size()))
            out.replace(pos, secret->size(), kMask);
    }
    return out;
}

namespace {

// One pass over the bytes, no lexing and no copy.
bool mentionsCredentials(std::string_view sql)
{
    size_t i = 0;
    while (i < sql.size()) {
        if (!isWordByte(byteAt(sql, i))) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < sql.size() && isWordByte(byteAt(sql, i)))
            ++i;
        if (isCredentialWord(sql.substr(start, i - start)))
            return true;
    }
    return false;
}

// `text` with the content of every string literal replaced by the mask (a literal cut off is
// masked to the end).
std::string maskAllLiterals(std::string_view text)
{
    std::string out;
    for (const TSqlToken& t : lexSql(text)) {
        const std::string_view token = text.substr(t.offset, t.length);
        if (t.kind != TSqlTokenKind::String) {
            out.append(token);
            continue;
        }
        const bool closed = stringEnd(text, t.offset).closed;
        out += token.front();
        out.append(kMask);
        if (closed)
            out += token.front();
    }
    return out;
}

// The contents of the string literals of `sql` that are not part of an account name
// ('user'@'host'), as written, non-empty.
std::vector<std::string> literalContents(std::string_view sql)
{
    const std::vector<TSqlToken> tokens = lexSql(sql);
    const auto isAt = [&](size_t k) {
        return k < tokens.size() && tokens[k].kind == TSqlTokenKind::Symbol &&
               sql[tokens[k].offset] == '@';
    };
    std::vector<std::string> out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const TSqlToken& t = tokens[k];
        if (t.kind != TSqlTokenKind::String || isAt(k + 1) || (k > 0 && isAt(k - 1)))
            continue;
        const bool closed = stringEnd(sql, t.offset).closed;
        if (t.length > (closed ? 2u : 1u))
            out.emplace_back(sql.substr(t.offset + 1, t.length - (closed ? 2 : 1)));
    }
    return out;
}

// `text` (a part of a message outside its "near" fragment) with the content of each '...'
// fragment masked when `secret` says so. A quote without its partner is left as it is.
template <typename Secret> std::string maskQuotedFragments(std::string_view text, Secret secret)
{
    std::string out;
    size_t copied = 0;
    for (size_t open = text.find('\''); open != std::string_view::npos;) {
        const size_t close = text.find('\'', open + 1);
        if (close == std::string_view::npos)
            break;
        if (secret(text.substr(open + 1, close - open - 1))) {
            out.append(text.substr(copied, open + 1 - copied));
            out.append(kMask);
            copied = close;
        }
        open = text.find('\'', close + 1);
    }
    out.append(text.substr(copied));
    return out;
}

// Whether `sql` is an account statement (TCredentialMasker::namesAccount); only its first words
// are lexed.
bool namesAccount(std::string_view sql)
{
    constexpr size_t kHeadBytes = 4096;
    return TCredentialMasker(sql.substr(0, kHeadBytes)).namesAccount();
}

} // namespace

std::string maskStatementError(std::string_view message, std::string_view statement)
{
    if (message.empty())
        return {};
    if (!mentionsCredentials(statement) && !namesAccount(statement))
        return maskMessage(message, {});
    const bool lexed = statement.size() <= kMaxCredentialScanBytes;
    std::vector<std::string> secrets;
    std::vector<std::string> literals;
    if (lexed) {
        // The credentials the rules find; the other literals are masked as quoted fragments.
        TCredentialMasker masker(statement);
        masker.findCredentials();
        masker.maskedText(&secrets);
        literals = literalContents(statement);
    }
    const std::string text = maskMessage(message, secrets);
    const auto isSecret = [&](std::string_view fragment) {
        if (!lexed)
            return !fragment.empty();
        return std::any_of(literals.begin(), literals.end(), [fragment](const std::string& s) {
            return fragment.find(s) != std::string_view::npos;
        });
    };
    // "... near 'FRAGMENT' at line N": the fragment is a piece of the statement, whose own
    // quotes are not escaped, so it runs to the last "' at line" (or to the end).
    constexpr std::string_view kNear = "near '";
    const size_t near = text.find(kNear);
    if (near == std::string::npos)
        return maskQuotedFragments(text, isSecret);
    const size_t start = near + kNear.size();
    size_t end = text.rfind("' at line");
    if (end == std::string::npos || end < start)
        end = text.size() > start && text.back() == '\'' ? text.size() - 1 : text.size();
    const std::string_view all(text);
    return maskQuotedFragments(all.substr(0, start - 1), isSecret) + '\'' +
           maskAllLiterals(all.substr(start, end - start)) +
           maskQuotedFragments(all.substr(end), isSecret);
}

std::string nulBytePosition(std::string_view statement, int64_t firstLine)
{
    if (statement.find('\0') == std::string_view::npos)
        return {};
    for (const TSqlToken& t : lexSql(statement)) {
        if (t.kind == TSqlTokenKind::String || t.kind == TSqlTokenKind::QuotedName)
            continue;
        const size_t nul = statement.substr(t.offset, t.length).find('\0');
        if (nul == std::string_view::npos)
            continue;
        const std::string_view before = statement.substr(0, t.offset + nul);
        const int64_t line =
            firstLine + static_cast<int64_t>(std::count(before.begin(), before.end(), '\n'));
        const size_t lineStart = before.rfind('\n');
        const size_t byte =
            before.size() - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
        return "line " + std::to_string(line) + ", byte " + std::to_string(byte);
    }
    return {};
}

bool isReadOnlyStatement(std::string_view sql)
{
    const std::vector<TSqlToken> tokens = lexSql(sql);
    size_t k = 0;
    while (k < tokens.size() &&
           (tokens[k].kind == TSqlTokenKind::Blank || tokens[k].kind == TSqlTokenKind::Comment ||
            (tokens[k].kind == TSqlTokenKind::Symbol && sql[tokens[k].offset] == '(')))
        ++k;
    if (k >= tokens.size() || tokens[k].kind != TSqlTokenKind::Word)
        return false;
    const std::string_view first = sql.substr(tokens[k].offset, tokens[k].length);
    if (equalsWord(first, "show") || equalsWord(first, "help"))
        return true;
    if (!equalsWord(first, "explain") && !equalsWord(first, "describe") &&
        !equalsWord(first, "desc"))
        return false;
    // EXPLAIN ANALYZE runs the statement it explains.
    for (size_t j = k + 1; j < tokens.size(); ++j) {
        if (tokens[j].kind == TSqlTokenKind::Word &&
            equalsWord(sql.substr(tokens[j].offset, tokens[j].length), "analyze"))
            return false;
    }
    return true;
}
