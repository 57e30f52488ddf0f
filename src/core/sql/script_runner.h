#pragma once

#include "core/db/mysql_error.h"
#include "core/sql/script_splitter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TMyConnection;
class TMyQuery;

// Runs the statements of a script one after another on a connection, reporting each before and
// after it runs. Server and client errors are reported, never thrown.
class TMySQLScript {
public:
    // Result of RunStatement.
    static constexpr int kSucceeded = 0;
    static constexpr int kFailedStop = 1;
    static constexpr int kFailedGoOn = 2;

    // `dataset`, when given, runs every statement and keeps the rows of the last statement that
    // returned any; it is not owned.
    TMySQLScript(TMyConnection& connection, TMyQuery* dataset, bool showBusyCursor,
                 bool continueOnError, int retries);

    // Extra attempts of a statement after its connection was lost and opened again. A statement
    // is sent again only when the connection was found closed before it was sent (it provably did
    // not run) or when it cannot change data (show, describe, explain without analyze), and only
    // while no statement of this run went to the lost session and it had no open transaction.
    // Otherwise the loss is the statement's error, and its message says that what follows runs in
    // a new session (the run ends there unless ContinueAfterLostSession). When the connection
    // cannot be opened again, the run ends there in any case.
    int Retries;
    bool ShowBusyCursor;
    bool ContinueOnError;
    // With ContinueOnError, also go on after the session was replaced by a reconnect; off (the
    // default), a replaced session ends the run.
    bool ContinueAfterLostSession = false;

    std::function<void(TMySQLScript&)> OnStart;
    std::function<void(TMySQLScript&, const std::string& text)> OnBeforeStatement;
    std::function<void(TMySQLScript&, const std::string& text, double percent, double elapsed,
                       const TMySQLError& error)>
        OnAfterStatement;
    std::function<void(TMySQLScript&, double elapsed)> OnFinish;
    // Called on the running thread just before a statement is sent, again before each retry
    // (the connection id may have changed by a reconnect).
    std::function<void(TMySQLScript&)> OnSend;
    // Asked before each statement is sent (not again before a re-send): a non-empty answer fails
    // the statement with that message, and it is never sent.
    std::function<std::string(const std::string& statement)> Refuse;
    // Called when a statement left its result open on the dataset (the dataset's FetchAll is
    // false): reads the rows with TMyQuery::fetchMore to the end and returns the error met while
    // reading, which becomes the statement's error. Without it the runner reads them whole.
    std::function<TMySQLError(TMySQLScript&, TMyQuery& dataset)> OnRowsOpen;

    // Replaces the script that Run runs with `text`.
    void Parse(std::string_view text);

    // Runs the statements of the script in order; returns the number of failed ones. The text is
    // split as the run goes, following the connection's sql_mode: asked before the first
    // statement and again after each one, a NO_BACKSLASH_ESCAPES mode makes a backslash inside a
    // literal an ordinary byte. The percent of each report is the share of the text before it.
    int Run();
    // Runs the statements of a file as they are read (bounded memory), split like Run's; the
    // percent of each report is the share of the file read so far. A read error counts as one
    // failed statement.
    int RunFile(TScriptFileReader& reader);

    // The statement being run or last run (its line tells where a failure stands in the source).
    const TScriptStatement& CurrentStatement() const { return m_current; }
    // Asks the run to stop before its next statement (any thread).
    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop || (ExternalStop && *ExternalStop); }
    // A stop request kept by the caller (not owned), read like RequestStop's.
    const std::atomic<bool>* ExternalStop = nullptr;

    // At most 512 characters of the statement, credentials masked, blanks and control characters
    // trimmed at both ends and inner runs of them collapsed to one blank.
    static std::string DisplayText(std::string_view statement);

private:
    int runOne(const TScriptStatement& statement, double percent);
    TMySQLError executeOnce(const std::string& sql);

    TMyConnection& m_connection;
    TMyQuery* m_dataset;
    std::string m_text;
    TScriptStatement m_current;
    bool m_sentBefore = false; // a statement of this run reached a connection
    std::atomic<bool> m_stop{false};
};
