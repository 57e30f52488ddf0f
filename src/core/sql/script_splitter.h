#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One statement of a script, as it is sent to the server.
struct TScriptStatement {
    // The statement without its delimiter; comments and blanks before it are removed, comments
    // inside it are kept (conditional comments /*! */ and optimizer hints must reach the server).
    std::string text;
    // 1-based line of the source where `text` begins.
    int64_t line = 0;
    // Byte offset in the source just past the statement's delimiter (progress of a stream).
    uint64_t endOffset = 0;
    // Set when the client itself rejects the text (a `delimiter` command without a delimiter):
    // the statement is reported as failed with this message and never sent.
    std::string error;
};

// Splits SQL text into statements the way the command-line client does, with a lexer that knows
// single, double and back-tick quotes, backslash escapes (unless switched off), "--" and "#"
// comments, /* */ comments and
// /*! */ conditional comments, and the `delimiter` command where a statement may begin.
// Input may arrive in pieces (feed), so a file of any size is split in bounded memory.
class TScriptSplitter {
public:
    TScriptSplitter();

    // Appends the next piece of the source.
    void feed(std::string_view chunk);
    // Declares the end of the source: the rest becomes the last statement.
    void finish();
    // Takes the next complete statement. False when none is complete yet (feed more or finish).
    bool next(TScriptStatement& out);
    // Bytes fed and not taken yet: the statement being read and the source fed after it.
    size_t pendingBytes() const;

    const std::string& delimiter() const { return m_delimiter; }
    // Whether a backslash inside '...' and "..." escapes the next byte (the server's default);
    // off when the session's sql_mode holds NO_BACKSLASH_ESCAPES. Applies to the source not
    // scanned yet: set it between statements.
    void setBackslashEscapes(bool on) { m_backslashEscapes = on; }
    bool backslashEscapes() const { return m_backslashEscapes; }

private:
    // Result of one scanning step.
    enum class TStep { GoOn, Emitted, NeedMore };
    // Answer of a look-ahead that may need bytes not fed yet.
    enum class TMatch { No, Yes, More };

    TStep scanLeading(TScriptStatement& out);
    TStep scanCode(TScriptStatement& out);
    TStep scanQuoted(char quote);
    TStep scanPast(char end);
    TStep scanBlockComment();
    TMatch delimiterCommand(size_t pos, TScriptStatement& out, bool& emitted);
    TMatch matchAt(size_t pos, std::string_view word, bool anyCase) const;
    TMatch dashCommentAt(size_t pos) const;
    // 0: plain '/', 2: comment opener, 3 or 4: length of a code-comment opener, -1: needs more.
    int slashAt(size_t pos) const;
    void setDelimiter(std::string_view delimiter);
    void startStatement(size_t pos);
    void emitStatement(size_t end, size_t next, TScriptStatement& out);
    void dropConsumed();

    std::string m_delimiter;
    std::array<bool, 256> m_codeStop{}; // bytes the code scan must stop at (depends on delimiter)
    std::string m_buffer;               // unconsumed source
    size_t m_scan = 0;       // scan position inside m_buffer: bytes before it are decided
    uint64_t m_consumed = 0; // source bytes dropped from the front of m_buffer
    size_t m_lineMark = 0;   // position in m_buffer whose line is m_line
    int64_t m_line = 1;      // line at m_lineMark
    bool m_finished = false;
    bool m_backslashEscapes = true;
    // Lexer state at m_scan.
    int m_state = 0;
    // Start of the pending statement in m_buffer; npos while only blanks and comments are pending.
    size_t m_stmtStart = std::string::npos;
    int64_t m_stmtLine = 0;
};

// Splits a whole text at once.
std::vector<TScriptStatement> splitScript(std::string_view text, bool backslashEscapes = true);

// Reads statements from a file, or any other source of bytes, in bounded memory.
class TScriptFileReader {
public:
    // Fills `buffer` with up to `size` bytes of the source: the count read, 0 at the end, or -1
    // with `error` set when the source cannot be read.
    using TReadFn = std::function<int64_t(char* buffer, size_t size, std::string& error)>;

    // Opens `path`; "-" reads standard input. Check ok() / error() afterwards.
    explicit TScriptFileReader(const std::string& path);
    // Reads from `read`; `totalBytes` is the size of the source for progress, 0 when unknown.
    TScriptFileReader(TReadFn read, uint64_t totalBytes);
    ~TScriptFileReader();
    TScriptFileReader(const TScriptFileReader&) = delete;
    TScriptFileReader& operator=(const TScriptFileReader&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    // Next statement, or false at the end of the file (or on a read error: see error()).
    bool next(TScriptStatement& out);
    uint64_t bytesRead() const { return m_bytesRead; }
    // See TScriptSplitter::setBackslashEscapes.
    void setBackslashEscapes(bool on) { m_splitter.setBackslashEscapes(on); }
    // Size of the file, or 0 when unknown (a pipe).
    uint64_t totalBytes() const { return m_totalBytes; }
    // A statement longer than `bytes` ends the reading with an error (0: no limit), so a source
    // without a statement end cannot fill the memory.
    void setMaxStatementBytes(uint64_t bytes) { m_maxStatementBytes = bytes; }

private:
    TScriptSplitter m_splitter;
    TReadFn m_read; // set when the source is no file
    uint64_t m_maxStatementBytes = 0;
    std::string m_chunk; // read buffer
    std::FILE* m_file = nullptr;
    bool m_ownsFile = false;
    bool m_eof = false;
    uint64_t m_bytesRead = 0;
    uint64_t m_totalBytes = 0;
    std::string m_error;
};
