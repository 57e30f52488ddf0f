#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TMyConnection;
struct st_mysql;

// The bytes the server reads through "load data local infile" while a TLocalInfileGrant lives.
class TLocalInfileSource {
public:
    virtual ~TLocalInfileSource() = default;
    // Fills `buffer` with up to `size` bytes; returns the count, 0 at the end, or -1 on a failure
    // (a read error, a cancel), which ends the statement with error().
    virtual long read(char* buffer, size_t size) = 0;
    virtual std::string error() const = 0;
};

// Lets the server read one file through "load data local infile" on one connection, and nothing
// else.
//
// A connection only announces that it can send local files when it was opened after
// TMyConnection::setLocalInfileCapable(true) (the server refuses the statement otherwise), and
// even then the client library refuses every request: the connection's handler answers that no
// file is sent. While a grant lives, a request for exactly `path` (byte for byte, as the
// statement names it) is answered with the bytes of `source`; a request for any other name is
// refused, recorded in refused(), and the statement fails. The grant's end refuses every request
// again. A scripted connection is left alone.
class TLocalInfileGrant {
public:
    TLocalInfileGrant(TMyConnection& connection, std::string path, TLocalInfileSource& source);
    ~TLocalInfileGrant();
    TLocalInfileGrant(const TLocalInfileGrant&) = delete;
    TLocalInfileGrant& operator=(const TLocalInfileGrant&) = delete;

    // Whether a request for the file `requested` is answered.
    bool allows(std::string_view requested) const { return requested == m_path; }
    // The names the server asked for that were refused, in order.
    const std::vector<std::string>& refused() const { return m_refused; }

    // Used by the client library's callbacks.
    void refuse(std::string name) { m_refused.push_back(std::move(name)); }
    TLocalInfileSource& source() const { return m_source; }

private:
    TMyConnection& m_connection;
    std::string m_path;
    TLocalInfileSource& m_source;
    std::vector<std::string> m_refused;
};

// Makes the client library refuse every local-file request on `handle`: the refusing handler is
// installed and the client's local-infile switch turned off. The connection calls it right after
// every connect of a capable connection.
void refuseLocalFiles(st_mysql* handle);
