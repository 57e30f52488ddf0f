#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A token of MySQL text, as far as the client needs to know it.
enum class TSqlTokenKind {
    Word,       // identifier or keyword, unquoted
    QuotedName, // `name`
    String,     // 'text' or "text" (quotes included in the token's text)
    Number,
    Comment,     // -- ..., # ..., /* ... */ (not conditional)
    Conditional, // /*!, /*M! or /*+ opening a comment whose content is code (lexed as code)
    Symbol,      // any other character (operators, punctuation, "*/" closing a conditional)
    Blank,
};

struct TSqlToken {
    TSqlTokenKind kind;
    size_t offset; // byte offset in the text
    size_t length; // byte length; a string or comment that does not end runs to the end of text
};

// Splits text into tokens. Never fails: every byte belongs to exactly one token.
std::vector<TSqlToken> lexSql(std::string_view text);

// Replaces the content of every credential literal by eight asterisks, quotes kept:
// "identified by", "identified with PLUGIN by|as", "identified via PLUGIN using",
// "set password ... =", "password(" / "old_password(", and master/source passwords
// (master_password = '...', source_password = '...'). A statement that names an account (CREATE,
// ALTER, DROP or RENAME USER or ROLE, GRANT, REVOKE, SET PASSWORD) or mentions credentials (see
// maskStatementError) but is not read whole by these rules gets every string literal masked: one
// holding a credential word the rules do not know ("identifed", "pasword"), or an account
// statement with a literal that is neither a masked credential nor an account name. A literal
// that does not end is masked to the end of the text. When `secrets` is given, the contents of the
// masked literals are added to it (without quotes): each as written and, when it differs, with its
// escapes resolved; no empty content and no duplicates.
std::string maskCredentials(std::string_view sql, std::vector<std::string>* secrets = nullptr);

// Masks `message` (an error message about a statement): the credential rules above (but not the
// masking of every literal, a message being no statement), and every occurrence of one of `secrets`
// (longer than zero bytes) is replaced by eight asterisks.
std::string maskMessage(std::string_view message, const std::vector<std::string>& secrets);

// Statements longer than this are not lexed to mask their error message (see below).
constexpr size_t kMaxCredentialScanBytes = size_t{64} << 10;

// Masks `message`, the error the server (or the client) gave for `statement`, without copying the
// statement. As maskMessage with the credentials of the statement; besides, when the statement
// names an account or mentions credentials (a word that begins with "ident" or holds "passw" or
// "pasw", which also catches misspelt and unfinished clauses), the string literals inside the
// message's "near '...'" fragment are masked (to its end when one is cut off), and so is every
// other quoted fragment of the message that holds the content of one of the statement's string
// literals (other than the parts of an account name 'user'@'host'). A statement longer than
// kMaxCredentialScanBytes is only searched for those words: when it mentions credentials, every
// quoted fragment of the message is masked.
std::string maskStatementError(std::string_view message, std::string_view statement);

// Where `statement` first holds a NUL byte outside its string literals and quoted names (the
// server's parser stops there and its message shows only the text before it): "line L, byte B"
// with L counted from `firstLine`, the statement's first line in its script, and B the 1-based
// byte of that line (on the first line: counted from the statement's start). Empty when there is
// none. Lexes the statement only when it holds a NUL.
std::string nulBytePosition(std::string_view statement, int64_t firstLine);

// True when the statement cannot change data and so may be sent again after a lost connection:
// its first word (after blanks, comments and opening parentheses) is show, describe, desc, explain
// or help, and an explain/describe holds no word ANALYZE (EXPLAIN ANALYZE runs it). A select is
// not: the functions it calls may write.
bool isReadOnlyStatement(std::string_view sql);
