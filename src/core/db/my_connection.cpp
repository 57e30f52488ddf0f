#include "core/db/my_connection.h"

#include "core/db/local_infile.h"
#include "core/db/round_trip_watch.h"
#include "core/db/sql_escape.h"
#include "core/shell/ascii.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <mysql.h>
#include <sys/socket.h>
#include <utility>

namespace {

constexpr std::array<std::string_view, 5> kSslModeNames = {"disabled", "preferred", "required",
                                                           "verify-ca", "verify-identity"};

TMySQLError errorOf(MYSQL* handle)
{
    TMySQLError e;
    ErrorFromException(static_cast<int>(mysql_errno(handle)), mysql_error(handle), e);
    return e;
}

} // namespace

bool parseSslMode(std::string_view text, TSslMode& mode)
{
    std::string lower = lowerAscii(text);
    std::replace(lower.begin(), lower.end(), '_', '-');
    for (size_t i = 0; i < kSslModeNames.size(); ++i) {
        if (lower == kSslModeNames[i]) {
            mode = static_cast<TSslMode>(i);
            return true;
        }
    }
    return false;
}

std::string_view sslModeName(TSslMode mode)
{
    return kSslModeNames[static_cast<size_t>(mode)];
}

TMyConnection::TMyConnection() = default;

TMyConnection::~TMyConnection()
{
    close();
}

void TMyConnection::openScripted(std::string_view version, TScriptedHandler handler)
{
    close();
    m_scripted = std::move(handler);
    m_serverVersion = std::string(version);
    m_flavor = lowerAscii(m_serverVersion).find("mariadb") != std::string::npos
                   ? TServerFlavor::MariaDB
                   : TServerFlavor::MySQL;
    if (onAfterConnect)
        onAfterConnect();
}

void TMyConnection::close()
{
    m_scripted = nullptr;
    if (m_handle) {
        mysql_close(m_handle);
        m_handle = nullptr;
    }
    m_serverVersion.clear();
}

void TChangeConfirmation::set(TAsk ask)
{
    std::lock_guard lock(m_mutex);
    m_ask = std::move(ask);
}

TChangeConfirmation::TAsk TChangeConfirmation::asker() const
{
    std::lock_guard lock(m_mutex);
    return m_ask;
}

TMySQLError TMyConnection::open(const TConnectParams& params)
{
    close();
    m_params = params;
    m_database = params.database;
    TMySQLError error = connectHandle(params, params.database);
    if (!IsError(error) && onAfterConnect)
        onAfterConnect();
    return error;
}

TMySQLError TMyConnection::reconnect()
{
    if (isScripted()) {
        if (onAfterConnect)
            onAfterConnect();
        return {};
    }
    if (m_handle)
        m_database = currentDatabase();
    const std::string database = m_database;
    close();
    TMySQLError error = connectHandle(m_params, database);
    if (!IsError(error) && onAfterConnect)
        onAfterConnect();
    return error;
}

TMySQLError TMyConnection::connectHandle(const TConnectParams& params, const std::string& database)
{
    TRoundTripWatch::note("connect");
    MYSQL* handle = mysql_init(nullptr);
    if (!handle)
        return MakeError(2008, "Client ran out of memory"); // CR_OUT_OF_MEMORY

    const unsigned timeout = params.connectTimeoutSeconds;
    mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A dead network ends a read or a write with an error after this long instead of leaving the
    // thread waiting for ever; 0 waits as long as the statement takes.
    if (params.readWriteTimeoutSeconds > 0) {
        const unsigned ioTimeout = params.readWriteTimeoutSeconds;
        mysql_optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
        mysql_optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    }
    // The server must never be able to make the client send a local file: a capable connection
    // announces the ability, but its requests are refused outside a TLocalInfileGrant.
    const unsigned int localInfile = m_localInfileCapable ? 1 : 0;
    mysql_optionsv(handle, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (params.compress)
        mysql_optionsv(handle, MYSQL_OPT_COMPRESS, nullptr);
    // The handshake asks for utf8mb4; the session selects the profile's set right after.
    mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");

    const char* host = nullptr;
    const char* socket = nullptr;
    std::string hostText = params.host.empty() ? std::string("localhost") : params.host;
    std::string endpoint;
    uint64_t routeMark = 0;
    if (params.route) {
        std::string problem;
        if (!params.route->prepare(endpoint, problem)) {
            mysql_close(handle);
            return MakeError(2002, "Can't connect through the SSH tunnel: " + problem);
        }
        routeMark = params.route->mark();
        socket = endpoint.c_str();
        const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    } else if (!hostText.empty() && hostText.front() == '/') {
        socket = hostText.c_str();
        const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    } else {
        host = hostText.c_str();
        // For "localhost" the library would take its default socket and ignore the port, which
        // may reach another server: a port other than the default means TCP.
        if (lowerAscii(hostText) == "localhost" && params.port != 0 && params.port != 3306) {
            const unsigned protocol = MYSQL_PROTOCOL_TCP;
            mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
        }
    }

    const bool tlsRequired =
        params.sslMode != TSslMode::Disabled && params.sslMode != TSslMode::Preferred;
    if (params.sslMode != TSslMode::Disabled) {
        // "required" encrypts without checking the certificate, so it hands the library no CA.
        const bool verify =
            params.sslMode == TSslMode::VerifyCa || params.sslMode == TSslMode::VerifyIdentity;
        const char* ca = params.sslCa.empty() || !verify ? nullptr : params.sslCa.c_str();
        mysql_ssl_set(handle, nullptr, nullptr, ca, nullptr, nullptr);
        if (tlsRequired) {
            const my_bool on = 1;
            mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &on);
            // The library refuses a server that offers no TLS before its handshake response
            // (so neither the user name nor a credential leaves in clear) when a certificate
            // check or a fingerprint is set. An empty fingerprint triggers that refusal and
            // checks nothing, which is what "required" asks for.
            mysql_optionsv(handle, MARIADB_OPT_TLS_PEER_FP, "");
            if (verify)
                mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        }
    }
    // Plugins that send the password itself (mysql_clear_password, dialog) only run where nobody
    // can listen: over TLS that a required mode guarantees, or over a local socket.
    // A route's far end may be anywhere: its hop to the server is not taken as local.
    const bool localSocket =
        !params.route && (socket != nullptr || (lowerAscii(hostText) == "localhost" &&
                                                (params.port == 0 || params.port == 3306)));
    if (!tlsRequired && !localSocket)
        mysql_optionsv(handle, MARIADB_OPT_RESTRICTED_AUTH,
                       "mysql_native_password,mysql_old_password,caching_sha2_password,"
                       "sha256_password,client_ed25519,auth_gssapi_client,parsec");

    const unsigned long flags = CLIENT_MULTI_RESULTS | CLIENT_PS_MULTI_RESULTS;
    MYSQL* connected = mysql_real_connect(
        handle, host, params.user.c_str(), params.password.c_str(),
        database.empty() ? nullptr : database.c_str(), params.port, socket, flags);
    if (!connected) {
        TMySQLError error = errorOf(handle);
        mysql_close(handle);
        if (params.sslMode == TSslMode::Preferred && error.Number == 2026) {
            // "Preferred" falls back to a plain connection when the TLS handshake fails.
            TConnectParams plain = params;
            plain.sslMode = TSslMode::Disabled;
            return connectHandle(plain, database);
        }
        if (params.route) {
            const std::string said = params.route->messagesSince(routeMark);
            if (!said.empty())
                error.Message += " (ssh: " + said + ")";
        }
        return error;
    }
    if (params.sslMode != TSslMode::Disabled && params.sslMode != TSslMode::Preferred &&
        mysql_get_ssl_cipher(handle) == nullptr) {
        // The library goes on without TLS when the server offers none; a required mode must not.
        mysql_close(handle);
        return MakeError(2026, "TLS/SSL error: TLS is required, but the server does not offer it");
    }
    if (m_localInfileCapable)
        refuseLocalFiles(handle);
    m_handle = handle;
    m_serverVersion = mysql_get_server_info(handle);
    m_flavor = lowerAscii(m_serverVersion).find("mariadb") != std::string::npos
                   ? TServerFlavor::MariaDB
                   : TServerFlavor::MySQL;
    return {};
}

TMySQLError TMyConnection::checkAlive() const
{
    if (isScripted())
        return {};
    if (!m_handle)
        return MakeError(2006, "MySQL server has gone away");
    const my_socket fd = mysql_get_socket(m_handle);
    if (fd == static_cast<my_socket>(-1))
        return MakeError(2006, "MySQL server has gone away");
    // Between statements the server sends nothing: the end of the stream or a reset means it has
    // closed the connection. Bytes waiting (a TLS record) are left to the library.
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return MakeError(2006, "MySQL server has gone away (the connection was found closed "
                               "before the statement was sent)");
    return {};
}

TMySQLError TMyConnection::ping()
{
    TRoundTripWatch::note("ping");
    if (isScripted())
        return {};
    if (!m_handle)
        return MakeError(2006, "MySQL server has gone away");
    if (mysql_ping(m_handle) == 0)
        return {};
    TMySQLError error = errorOf(m_handle);
    if (isConnectionLost(error.Number) && onLost)
        onLost();
    return error;
}

bool TMyConnection::inTransaction() const
{
    return m_handle && (m_handle->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

uint64_t TMyConnection::threadId() const
{
    return m_handle ? mysql_thread_id(m_handle) : 0;
}

std::string TMyConnection::currentDatabase() const
{
    if (!m_handle || !m_handle->db)
        return {};
    return m_handle->db;
}

std::string TMyConnection::characterSetName() const
{
    if (!m_handle)
        return isScripted() ? "utf8mb4" : "";
    const char* name = mysql_character_set_name(m_handle);
    return name ? name : "";
}

TMySQLError TMyConnection::lastError() const
{
    if (!m_handle)
        return MakeError(2006, "MySQL server has gone away");
    return errorOf(m_handle);
}

TMySQLError TMyConnection::execute(std::string_view sql, uint64_t* affectedRows)
{
    TRoundTripWatch::note(sql);
    if (affectedRows)
        *affectedRows = 0;
    if (m_scripted) {
        TScriptedResult result = m_scripted(sql);
        if (affectedRows)
            *affectedRows = result.affectedRows;
        return result.error;
    }
    if (!m_handle)
        return MakeError(2006, "MySQL server has gone away");
    if (mysql_real_query(m_handle, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        TMySQLError error = errorOf(m_handle);
        if (isConnectionLost(error.Number) && onLost)
            onLost();
        return error;
    }
    for (;;) {
        if (MYSQL_RES* result = mysql_use_result(m_handle)) {
            while (mysql_fetch_row(result)) {
            }
            mysql_free_result(result);
        } else if (affectedRows && mysql_field_count(m_handle) == 0) {
            *affectedRows = mysql_affected_rows(m_handle);
        }
        // Errors can arrive while rows are read (a killed query reports 1317 only here).
        if (mysql_errno(m_handle) != 0)
            break;
        const int next = mysql_next_result(m_handle);
        if (next != 0)
            break;
    }
    TMySQLError error;
    if (mysql_errno(m_handle) != 0) {
        error = errorOf(m_handle);
        if (isConnectionLost(error.Number) && onLost)
            onLost();
    }
    return error;
}

bool TMyConnection::noBackslashEscapes() const
{
    return m_handle && (m_handle->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

bool TMyConnection::hasUnsafeMultibyteCharset() const
{
    const std::string name = lowerAscii(characterSetName());
    return name == "big5" || name == "cp932" || name == "gbk" || name == "sjis";
}

std::string TMyConnection::escapeString(std::string_view text) const
{
    if (noBackslashEscapes()) {
        // Backslashes are ordinary characters: only the quote needs doubling.
        std::string out;
        out.reserve(text.size() + 8);
        for (const char c : text) {
            if (c == '\'')
                out.push_back('\'');
            out.push_back(c);
        }
        return out;
    }
    if (hasUnsafeMultibyteCharset()) {
        std::string out(text.size() * 2 + 1, '\0');
        const unsigned long n = mysql_real_escape_string(m_handle, out.data(), text.data(),
                                                         static_cast<unsigned long>(text.size()));
        out.resize(n);
        return out;
    }
    return EscapeSQLString(text);
}
