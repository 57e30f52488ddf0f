#pragma once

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
// (master_password = '...', source_password = '...'). A literal that does not end is masked to the
// end of the text. When `secrets` is given, the contents of the masked literals are added to it
// (without quotes): each as written and, when it differs, with its escapes resolved; no empty
// content and no duplicates.
std::string maskCredentials(std::string_view sql, std::vector<std::string>* secrets = nullptr);

// Masks `message` (an error message about a statement): the lexer rules above, and every
// occurrence of one of `secrets` (longer than zero bytes) is replaced by eight asterisks.
std::string maskMessage(std::string_view message, const std::vector<std::string>& secrets);

// True when the statement cannot change data and so may be sent again after a lost connection:
// its first word (after blanks, comments and opening parentheses) is show, describe, desc, explain
// or help, and an explain/describe holds no word ANALYZE (EXPLAIN ANALYZE runs it). A select is
// not: the functions it calls may write.
bool isReadOnlyStatement(std::string_view sql);
