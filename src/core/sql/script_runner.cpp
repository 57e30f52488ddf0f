#include "core/sql/script_runner.h"

#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "core/shell/busy_cursor.h"
#include "core/sql/sql_lexer.h"

#include <chrono>
#include <cstdint>
#include <exception>

namespace {

constexpr std::string_view kSessionReplaced =
    "The connection was opened again: what runs after this statement runs in a new session, "
    "without the open transaction, user variables and temporary tables of the lost one";

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TMySQLScript::TMySQLScript(TMyConnection& connection, TMyQuery* dataset, bool showBusyCursor,
                           bool continueOnError, int retries)
    : Retries(retries)
    , ShowBusyCursor(showBusyCursor)
    , ContinueOnError(continueOnError)
    , m_connection(connection)
    , m_dataset(dataset)
{
}

void TMySQLScript::Parse(std::string_view text)
{
    m_text.assign(text);
}

std::string TMySQLScript::DisplayText(std::string_view statement)
{
    constexpr size_t kMaxDisplay = 512;
    std::string_view head = statement.substr(0, kMaxDisplay);
    // Never cut a UTF-8 character in two.
    if (statement.size() > kMaxDisplay) {
        size_t end = head.size();
        while (end > 0 && (static_cast<unsigned char>(head[end - 1]) & 0xC0) == 0x80)
            --end;
        if (end > 0 && static_cast<unsigned char>(head[end - 1]) >= 0xC0)
            --end;
        else
            end = head.size();
        head = head.substr(0, end);
    }
    return CollapseBlanks(maskCredentials(head));
}

TMySQLError TMySQLScript::executeOnce(const std::string& sql)
{
    if (OnSend)
        OnSend(*this);
    if (!m_dataset)
        return m_connection.execute(sql);
    TMySQLError error = m_dataset->execute(sql, nullptr, /*keepPreviousWhenNoRows=*/true);
    if (IsError(error) || !m_dataset->isFetching())
        return error;
    if (OnRowsOpen)
        return OnRowsOpen(*this, *m_dataset);
    // The connection stays busy until the open result has been read to its end.
    bool finished = false;
    bool replaced = false;
    while (!finished && !IsError(error))
        m_dataset->fetchMore(SIZE_MAX, finished, replaced, error);
    return error;
}

int TMySQLScript::runOne(const TScriptStatement& statement, double percent)
{
    m_current = statement;
    const std::string display = DisplayText(statement.text);
    if (OnBeforeStatement)
        OnBeforeStatement(*this, display);
    const auto start = std::chrono::steady_clock::now();

    TMySQLError error;
    bool connectionDown = false;
    bool sessionReplaced = false;
    std::string rejection = statement.error;
    if (rejection.empty() && Refuse)
        rejection = Refuse(statement.text);
    if (!rejection.empty()) {
        error = MakeError(kClientInternalError, rejection);
        const double elapsed = secondsSince(start);
        if (OnAfterStatement)
            OnAfterStatement(*this, display, percent, elapsed, error);
        return ContinueOnError ? kFailedGoOn : kFailedStop;
    }
    try {
        int retriesLeft = Retries;
        for (;;) {
            // Whatever this run did before lives in the session that a loss ends, and so does an
            // open transaction: then the loss must be said, whatever this statement is.
            const bool sessionHeldWork = m_sentBefore || m_connection.inTransaction();
            error = m_connection.checkAlive();
            const bool sent = !IsError(error);
            if (sent) {
                m_sentBefore = true;
                error = executeOnce(statement.text);
            }
            if (!isConnectionLost(error.Number))
                break;
            // Open the connection again (the session restores its state) so that later
            // statements and runs find one. The statement is sent again only when it provably
            // did not run or cannot change data, and nothing of the old session was lost.
            const TMySQLError reconnectError = m_connection.reconnect();
            if (IsError(reconnectError)) {
                error.Message += ". Opening the connection again failed: " + reconnectError.Message;
                connectionDown = true;
                break;
            }
            const bool mayResend = !sent || isReadOnlyStatement(statement.text);
            if (sessionHeldWork || !mayResend || retriesLeft <= 0) {
                error.Message += ". " + std::string(kSessionReplaced);
                sessionReplaced = true;
                break;
            }
            --retriesLeft;
        }
    } catch (const std::exception& e) {
        ClearError(kClientInternalError, e.what(), error);
    } catch (...) {
        ClearError(kClientInternalError, "Unknown failure while running the statement", error);
    }
    if (IsError(error)) {
        error.Message = maskStatementError(error.Message, statement.text);
        if (const std::string nul = nulBytePosition(statement.text, statement.line); !nul.empty())
            error.Message += " (the statement holds a NUL byte at " + nul + ")";
    }

    const double elapsed = secondsSince(start);
    if (OnAfterStatement)
        OnAfterStatement(*this, display, percent, elapsed, error);
    if (!IsError(error))
        return kSucceeded;
    // Without a connection no later statement can run: going on would only wait for connect
    // timeouts. In a replaced session only a caller that asked for it goes on.
    if (connectionDown || (sessionReplaced && !ContinueAfterLostSession))
        return kFailedStop;
    return ContinueOnError ? kFailedGoOn : kFailedStop;
}

int TMySQLScript::Run()
{
    // Pieces keep the splitter's buffer small.
    constexpr size_t kPiece = size_t(1) << 20;
    TBusyScope busy(ShowBusyCursor);
    const auto start = std::chrono::steady_clock::now();
    if (OnStart)
        OnStart(*this);
    TScriptSplitter splitter;
    const std::string_view text = m_text;
    size_t fed = 0;
    bool finished = false;
    uint64_t before = 0; // bytes of the text before the next statement
    int failed = 0;
    TScriptStatement statement;
    while (!StopRequested()) {
        // Each statement may have changed the mode (a "set sql_mode", a procedure): reading it
        // off the connection costs no round trip.
        splitter.setBackslashEscapes(!m_connection.noBackslashEscapes());
        if (!splitter.next(statement)) {
            if (finished)
                break;
            const size_t piece = std::min(kPiece, text.size() - fed);
            splitter.feed(text.substr(fed, piece));
            fed += piece;
            if (fed >= text.size()) {
                splitter.finish();
                finished = true;
            }
            continue;
        }
        const double percent =
            text.empty() ? 0 : static_cast<double>(before) / static_cast<double>(text.size()) * 100;
        before = statement.endOffset;
        const int r = runOne(statement, percent);
        if (r != kSucceeded)
            ++failed;
        if (r == kFailedStop)
            break;
    }
    if (OnFinish)
        OnFinish(*this, secondsSince(start));
    return failed;
}

int TMySQLScript::RunFile(TScriptFileReader& reader)
{
    TBusyScope busy(ShowBusyCursor);
    const auto start = std::chrono::steady_clock::now();
    if (OnStart)
        OnStart(*this);
    int failed = 0;
    TScriptStatement statement;
    for (;;) {
        if (StopRequested())
            break;
        reader.setBackslashEscapes(!m_connection.noBackslashEscapes());
        if (!reader.next(statement))
            break;
        const double percent = reader.totalBytes() ? static_cast<double>(statement.endOffset) /
                                                         reader.totalBytes() * 100
                                                   : -1;
        const int r = runOne(statement, percent);
        if (r != kSucceeded)
            ++failed;
        if (r == kFailedStop)
            break;
    }
    if (!reader.ok()) {
        ++failed;
        m_current = {};
        if (OnAfterStatement)
            OnAfterStatement(*this, "", -1, 0, MakeError(5005, reader.error())); // CR_FILE_READ
    }
    if (OnFinish)
        OnFinish(*this, secondsSince(start));
    return failed;
}
