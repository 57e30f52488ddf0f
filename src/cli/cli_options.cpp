/*
 * Turns the connection options of a command line into a TCliConnection and connects a session with
 * it. takeConnectionOptions() works in passes: it separates the options from the other arguments,
 * applies the profile, applies the explicit options in the order given, and settles the password
 * last. openSshTunnel() and connectSession() work on the finished structure and so must be called
 * after it. The tunnel is kept in conn.params.route, which both carries the connection and shows
 * that a tunnel is already there.
 */
#include "cli/cli_options.h"

#include "cli/cli_profiles.h"
#include "core/cache/cache_connection.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds the read, since a pipe or a device such as /dev/zero need not come to an end.
constexpr size_t kMaxPasswordFileBytes = 64 * 1024;

// Reads the password from `path`: a regular file, or a pipe or device (process substitution
// such as <(pass show db) gives one). A folder, a file that cannot be read or one larger than
// kMaxPasswordFileBytes is an error, never an empty password.
bool readPasswordFile(const std::string& path, std::string& password, std::string& error)
{
    const auto failWith = [&](const std::string& reason) {
        error = "cannot read the password file " + path + ": " + reason;
        password.clear();
        return false;
    };
    // O_NOCTTY keeps a terminal given as the path from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor from being inherited by a program started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failWith(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // `st` starts zeroed, so a failed fstat() is reported as "not a file".
        const std::string reason = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a file";
        ::close(fd);
        return failWith(reason);
    }
    password.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The text is taken before close(), which may change errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return failWith(reason);
        }
        if (n == 0)
            break;
        password.append(buffer, static_cast<size_t>(n));
        // Tested after each block, so the text passes the limit by at most one buffer of 4096
        // bytes. Exactly 65536 bytes are accepted, and line breaks at the end count towards that.
        if (password.size() > kMaxPasswordFileBytes) {
            ::close(fd);
            return failWith("larger than " + std::to_string(kMaxPasswordFileBytes) + " bytes");
        }
    }
    ::close(fd);
    // One line: the line break at its end is not part of the password.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    return true;
}

} // namespace

const char* connectionOptionsHelp()
{
    return "Connection options:\n"
           "  --host HOST            server host, or a unix socket path starting with /\n"
           "  --port PORT            TCP port (default 3306)\n"
           "  --user USER            account name\n"
           "  --password-file FILE   read the password from FILE (or set TESSALY_PASSWORD)\n"
           "  --database NAME        default database\n"
           "  --charset NAME         character set (default utf8mb4)\n"
           "  --compress             compress the protocol\n"
           "  --ssl-mode MODE        disabled, preferred, required, verify-ca, verify-identity\n"
           "  --ssl-ca FILE          certificate authority file for the verify modes\n"
           "  --profile NAME         take the options from a saved connection profile\n"
           "  --ssh [USER@]HOST[:PORT]  reach the server through an SSH tunnel (the system's ssh;\n"
           "                         host keys must be known: nothing is accepted unasked)\n"
           "  --ssh-identity FILE    private key for the SSH tunnel\n"
           "  --ssh-config FILE      ssh configuration file instead of ~/.ssh/config\n";
}

std::string takeConnectionOptions(std::vector<std::string>& args, const std::string& home,
                                  TCliConnection& conn)
{
    std::vector<std::string> rest;
    bool passwordGiven = false;
    std::string passwordFile;
    std::vector<std::pair<std::string, std::string>> options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        static const char* const kValued[] = {"--host",          "--port",         "--user",
                                              "--password-file", "--database",     "--charset",
                                              "--ssl-mode",      "--ssl-ca",       "--profile",
                                              "--ssh",           "--ssh-identity", "--ssh-config"};
        bool taken = false;
        for (const char* name : kValued) {
            const std::string n = name;
            // Both "--host db" and "--host=db" are taken. Comparing with the "=" included keeps
            // --ssh from matching "--ssh-identity=key".
            if (a == n) {
                if (i + 1 >= args.size())
                    return "option " + n + " needs a value";
                // The next argument is the value whatever it looks like: "--user --compress" sets
                // the user to "--compress". The increment also keeps the outer loop from reading
                // it again.
                options.emplace_back(n, args[++i]);
                taken = true;
            } else if (a.rfind(n + "=", 0) == 0) {
                options.emplace_back(n, a.substr(n.size() + 1));
                taken = true;
            }
            if (taken)
                break;
        }
        if (taken)
            continue;
        if (a == "--compress") {
            options.emplace_back(a, "");
            continue;
        }
        if (a == "--password" || a.rfind("--password=", 0) == 0 || a == "-p")
            return "passwords are not taken on the command line: use --password-file FILE or "
                   "TESSALY_PASSWORD";
        rest.push_back(a);
    }

    // The profile is looked for in a pass of its own, so that options written before --profile
    // override it too. If it is given twice, the last one counts.
    for (const auto& [name, value] : options) {
        if (name == "--profile")
            conn.profile = value;
    }
    // A profile gives the defaults (its password included); explicit options override it.
    if (!conn.profile.empty()) {
        std::string error;
        if (!connectParamsFromProfile(home, conn.profile, conn.params, conn.startupScript, error,
                                      &conn.ssh))
            return error;
        // Set even when the profile holds no password; TESSALY_PASSWORD is then not consulted.
        passwordGiven = true;
    }

    for (const auto& [name, value] : options) {
        if (name == "--host") {
            conn.params.host = value;
        } else if (name == "--port") {
            unsigned port = 0;
            // Parsing stops at the first byte that is not a digit, so "3306x" leaves `p` short of
            // the end and is refused. 0 and 65536 do parse, but lie outside the range of ports.
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || p != value.data() + value.size() || port == 0 || port > 65535)
                return "invalid port: " + value;
            conn.params.port = port;
        } else if (name == "--user") {
            conn.params.user = value;
        } else if (name == "--password-file") {
            passwordFile = value;
        } else if (name == "--database") {
            conn.params.database = value;
        } else if (name == "--charset") {
            conn.params.charset = value;
        } else if (name == "--ssl-mode") {
            if (!parseSslMode(value, conn.params.sslMode))
                return "invalid --ssl-mode: " + value;
        } else if (name == "--ssl-ca") {
            conn.params.sslCa = value;
        } else if (name == "--compress") {
            conn.params.compress = true;
        } else if (name == "--ssh") {
            std::string error;
            if (!ParseSshJump(value, conn.ssh, error))
                return "invalid --ssh: " + error;
        } else if (name == "--ssh-identity") {
            conn.ssh.IdentityFile = value;
        } else if (name == "--ssh-config") {
            conn.sshOptions.configFile = value;
        }
    }
    // Read after the loop, so only the last --password-file is opened, and its content replaces a
    // password from the profile.
    if (!passwordFile.empty()) {
        std::string error;
        if (!readPasswordFile(passwordFile, conn.params.password, error))
            return error;
        passwordGiven = true;
    }
    // The environment gives the password only where neither a file nor a profile did.
    if (!passwordGiven) {
        if (const char* env = std::getenv("TESSALY_PASSWORD"))
            conn.params.password = env;
    }
    // Checked at the end because the jump host may come from the profile or from an --ssh that
    // follows --ssh-identity.
    if (conn.ssh.Host.empty() && !conn.ssh.IdentityFile.empty())
        return "--ssh-identity needs --ssh (or a profile with an SSH jump)";
    // Replaced only on success: after an error `args` still holds everything, while `conn` may
    // already be partly filled.
    args = std::move(rest);
    return {};
}

std::string openSshTunnel(TCliConnection& conn)
{
    // A route that is already set means there is nothing to open, so a second call does not start
    // another tunnel.
    if (conn.ssh.Host.empty() || conn.params.route)
        return {};
    std::string error;
    std::shared_ptr<TSshTunnel> tunnel =
        TSshTunnel::Open(conn.ssh, conn.params.host, conn.params.port, conn.sshOptions, error);
    if (!tunnel)
        return "SSH tunnel through " + conn.ssh.Host + ": " + error;
    conn.params.route = std::move(tunnel);
    return {};
}

bool connectSession(TCacheConnection& session, TCliConnection& conn)
{
    // Must come before Connect(), which is given the route as part of conn.params. Without a jump
    // host this does nothing.
    if (const std::string problem = openSshTunnel(conn); !problem.empty()) {
        std::fprintf(stderr, "tessaly-cli: %s\n", problem.c_str());
        return false;
    }
    TMySQLError error;
    session.Connect(conn.params, false, conn.startupScript, error);
    if (IsError(error)) {
        std::fprintf(stderr, "%s (%d): %s\n", error.Name.c_str(), error.Number,
                     error.Message.c_str());
        return false;
    }
    return true;
}
