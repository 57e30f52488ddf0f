/*
 * Controls which local files the MySQL client library may send when a server asks for one during
 * LOAD DATA LOCAL. A connection either refuses every request or, while a TLocalInfileGrant lives,
 * serves the one its grant allows from the grant's source. For each request the library calls an
 * init callback, then read until it returns 0 or a negative value, then end; a failure makes it
 * call the error callback before end. The TRequest made by init carries the grant and the failure
 * text between them.
 */
#include "core/db/local_infile.h"

#include "core/db/my_connection.h"

#include <cstring>
#include <errmsg.h>
#include <mysql.h>

namespace {

// The state of one request, handed to the library's read, end and error callbacks.
struct TRequest {
    TLocalInfileGrant* grant = nullptr; // null: refused
    std::string message;
};

void setLocalInfileSwitch(MYSQL* handle, bool on)
{
    const unsigned int value = on ? 1 : 0;
    mysql_optionsv(handle, MYSQL_OPT_LOCAL_INFILE, &value);
}

int grantedInit(void** state, const char* filename, void* userdata)
{
    auto* grant = static_cast<TLocalInfileGrant*>(userdata);
    // Allocated even for a refusal, because requestError still needs the message; requestEnd frees
    // it.
    auto* request = new TRequest;
    *state = request;
    const std::string_view name = filename ? filename : "";
    if (!grant->allows(name)) {
        grant->refuse(std::string(name));
        request->message = "The server asked for the local file \"" + std::string(name) +
                           "\", which is not the "
                           "file chosen for this import; it was not sent.";
        return 1;
    }
    request->grant = grant;
    return 0;
}

int refusingInit(void** state, const char* filename, void*)
{
    auto* request = new TRequest;
    *state = request;
    request->message = "The server asked for the local file \"" +
                       std::string(filename ? filename : "") +
                       "\"; this connection sends no local files.";
    return 1;
}

int requestRead(void* state, char* buffer, unsigned int size)
{
    auto* request = static_cast<TRequest*>(state);
    if (!request->grant)
        return -1;
    const long count = request->grant->source().read(buffer, size);
    // Kept now because the library fetches the text later, through requestError.
    if (count < 0)
        request->message = request->grant->source().error();
    return static_cast<int>(count);
}

void requestEnd(void* state)
{
    delete static_cast<TRequest*>(state);
}

int requestError(void* state, char* buffer, unsigned int size)
{
    const auto* request = static_cast<TRequest*>(state);
    const std::string message = request ? request->message : "local file refused";
    // With size 0, size - 1 would wrap to 4294967295; with size 512, at most 511 bytes are copied,
    // leaving room for the terminator.
    if (size > 0) {
        const size_t n = std::min<size_t>(message.size(), size - 1);
        std::memcpy(buffer, message.data(), n);
        buffer[n] = '\0';
    }
    return CR_UNKNOWN_ERROR;
}

} // namespace

void refuseLocalFiles(st_mysql* handle)
{
    if (!handle)
        return;
    mysql_set_local_infile_handler(handle, refusingInit, requestRead, requestEnd, requestError,
                                   nullptr);
    setLocalInfileSwitch(handle, false);
}

TLocalInfileGrant::TLocalInfileGrant(TMyConnection& connection, std::string path,
                                     TLocalInfileSource& source)
    : m_connection(connection)
    , m_path(std::move(path))
    , m_source(source)
{
    if (MYSQL* handle = m_connection.handle()) {
        // The library keeps this pointer, so the grant must stay in place until its destructor
        // installs the refusing handler.
        mysql_set_local_infile_handler(handle, grantedInit, requestRead, requestEnd, requestError,
                                       this);
        setLocalInfileSwitch(handle, true);
    }
}

TLocalInfileGrant::~TLocalInfileGrant()
{
    // A reconnect inside the grant's life made a new handle: it refuses already.
    refuseLocalFiles(m_connection.handle());
}
