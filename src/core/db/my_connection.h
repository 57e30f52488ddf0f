#pragma once

#include "core/db/mysql_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

// How a connection uses TLS.
enum class TSslMode {
    Disabled,       // plain connection
    Preferred,      // TLS when the server offers it, no certificate check
    Required,       // TLS or fail, no certificate check
    VerifyCa,       // TLS, certificate checked against the CA file (or the system's CAs)
    VerifyIdentity, // as VerifyCa, and the certificate must name the host
};

// "disabled", "preferred", "required", "verify-ca", "verify-identity" (any case) to a mode.
// False for any other text.
bool parseSslMode(std::string_view text, TSslMode& mode);
std::string_view sslModeName(TSslMode mode);

// A way to the server through something the program runs itself (an SSH tunnel): the client
// library connects to the route's local end instead of the host and port, which still name the
// server. Shared by every connection opened with the same parameters (second sessions, the query
// killer, the monitor) and kept alive by the last of them. Any thread.
class TConnectRoute {
public:
    virtual ~TConnectRoute() = default;
    // Makes sure the route runs (starting it again when it ended) and gives its local end: a unix
    // socket path. False, with the reason in `error`, when it cannot run.
    virtual bool prepare(std::string& endpoint, std::string& error) = 0;
    // A mark of what the route has said so far; messagesSince gives what it said after it (its
    // own error text, to explain a failed connect), empty when nothing.
    virtual uint64_t mark() const = 0;
    virtual std::string messagesSince(uint64_t mark) const = 0;
};

// Who is asked before statements that change data or schema run on a session of a production
// profile. One object is shared by every copy of a profile's connection parameters, so the
// workspace's session and every session opened from its parameters (second sessions, engine
// runs, the monitor) ask the same one. Set by the window that can ask, cleared when it goes.
// Any thread.
class TChangeConfirmation {
public:
    // Gets the statements that change (or one line that names a script file); false refuses.
    using TAsk = std::function<bool(const std::vector<std::string>& statements)>;
    void set(TAsk ask);
    // The one set now, empty when none is.
    TAsk asker() const;

private:
    mutable std::mutex m_mutex;
    TAsk m_ask;
};

// Everything needed to open a server connection.
struct TConnectParams {
    std::string host = "localhost";
    unsigned port = 3306;
    std::string user;
    std::string password;
    std::string database;
    bool compress = false;
    // Character set to select after connecting; empty means utf8mb4 where the server has it.
    std::string charset;
    TSslMode sslMode = TSslMode::Preferred;
    std::string sslCa;
    unsigned connectTimeoutSeconds = 15;
    // How long one read or write on the network may wait before the statement fails with a lost
    // connection; 0 waits for ever. Off for the workspace's session, whose statements may
    // legitimately run for hours; finite for the background sessions that only read briefly (the
    // monitor, the query killer), so a dead network ends them with an error.
    unsigned readWriteTimeoutSeconds = 0;
    // When set, the connection goes through this route; host and port are the server as the
    // route's far end reaches it.
    std::shared_ptr<TConnectRoute> route;
    // The profile's protection, kept by every session opened with these parameters. Read only:
    // the session runs "set session transaction read only" and refuses statements that change
    // data or schema. Production: such statements are asked for through `confirmation` first.
    bool readOnly = false;
    bool production = false;
    std::shared_ptr<TChangeConfirmation> confirmation = std::make_shared<TChangeConfirmation>();
};

// Server flavour, told by the version text.
enum class TServerFlavor { MySQL, MariaDB };

// What a scripted connection answers to one statement: an error, or a result set (columns and
// rows; nullopt is NULL), or neither (a statement without rows).
struct TScriptedResult {
    TMySQLError error;
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    uint64_t affectedRows = 0;
};
using TScriptedHandler = std::function<TScriptedResult(std::string_view sql)>;

// One client/server connection (libmariadb). Used by one thread at a time.
// Server and client errors are returned as records, never thrown.
class TMyConnection {
public:
    TMyConnection();
    ~TMyConnection();
    TMyConnection(const TMyConnection&) = delete;
    TMyConnection& operator=(const TMyConnection&) = delete;

    // Closes any open connection, then connects with `params`. Runs the after-connect handler on
    // success. A "localhost" host with a non-default port connects over TCP to 127.0.0.1's port,
    // never through the default socket. A host that starts with "/" is a unix socket path. With a
    // route, the connection goes to the route's local end, and a failure's message ends with what
    // the route said about it (ssh's own error text).
    TMySQLError open(const TConnectParams& params);
    void close();
    bool isOpen() const { return m_handle != nullptr || isScripted(); }
    const TConnectParams& params() const { return m_params; }

    // Opens a connection that talks to no server: every statement goes to `handler`, and the
    // server version text is `version`. Version switches are tested this way.
    void openScripted(std::string_view version, TScriptedHandler handler);
    bool isScripted() const { return static_cast<bool>(m_scripted); }
    const TScriptedHandler& scriptedHandler() const { return m_scripted; }

    // Opens again with the parameters of the last open, keeping the current database (the last
    // one known when the connection is already closed), then runs the after-connect handler
    // (which restores the rest of the session state).
    TMySQLError reconnect();

    // Without sending anything: error 2006 when the connection is closed or its server has
    // closed it (seen on the socket, e.g. after a kill or a timeout), else no error. A statement
    // not sent after this error provably did not run.
    TMySQLError checkAlive() const;
    // Sends a ping and waits for the answer: the server counts it as use, so an idle connection
    // outlives wait_timeout. A lost connection stays as it is found (the next statement sees the
    // loss, and whether a transaction was open, as without the ping) and calls onLost.
    TMySQLError ping();
    // Whether the server reported an open transaction after the last statement.
    bool inTransaction() const;

    // Called after every successful open and reconnect; the session restores its state here.
    std::function<void()> onAfterConnect;
    // Called when the connection was found lost (errors 2006 and 2013).
    std::function<void()> onLost;

    // Server version text, as reported at connect ("10.11.6-MariaDB-0+deb12u1"). Empty when closed.
    const std::string& serverVersion() const { return m_serverVersion; }
    TServerFlavor flavor() const { return m_flavor; }
    bool isMariaDB() const { return m_flavor == TServerFlavor::MariaDB; }
    // Connection id on the server (for kill query from another connection), 0 when closed.
    uint64_t threadId() const;
    // The current database as the client library knows it, empty when none.
    std::string currentDatabase() const;
    // The character set name of the connection ("utf8mb4"), empty when closed.
    std::string characterSetName() const;

    // Runs one statement and drains every result it returns (a CALL returns several).
    // `affectedRows`, when given, receives the affected-row count of the last result.
    TMySQLError execute(std::string_view sql, uint64_t* affectedRows = nullptr);

    // Escapes `text` for use between single quotes in a statement on this connection: the escape
    // table for ASCII-safe character sets, the server-aware function for big5, cp932, gbk and sjis,
    // and doubled quotes only when the server runs with NO_BACKSLASH_ESCAPES.
    std::string escapeString(std::string_view text) const;
    // Whether backslash escapes are off on the server (sql_mode NO_BACKSLASH_ESCAPES).
    bool noBackslashEscapes() const;
    // Whether the connection's character set may hold a backslash byte inside a multi-byte
    // character (big5, cp932, gbk, sjis): binary values must then be written in hex.
    bool hasUnsafeMultibyteCharset() const;

    // Whether the next opens announce that the client can send local files (the server refuses
    // "load data local infile" otherwise). Even then the library sends none: every request is
    // refused except under a TLocalInfileGrant (db/local_infile.h). Off by default; only an
    // import's own connection turns it on.
    void setLocalInfileCapable(bool capable) { m_localInfileCapable = capable; }

    // The last error of the client library on this handle.
    TMySQLError lastError() const;

    // Raw handle for the dataset and the library's helpers. Null when closed.
    st_mysql* handle() const { return m_handle; }

private:
    TMySQLError connectHandle(const TConnectParams& params, const std::string& database);

    st_mysql* m_handle = nullptr;
    TScriptedHandler m_scripted;
    TConnectParams m_params;
    std::string m_database; // current database when the connection was last seen open
    std::string m_serverVersion;
    TServerFlavor m_flavor = TServerFlavor::MySQL;
    bool m_localInfileCapable = false;
};

// True for errors that mean the connection is gone (2006 server gone, 2013 lost during query).
inline bool isConnectionLost(int number)
{
    return number == 2006 || number == 2013;
}
