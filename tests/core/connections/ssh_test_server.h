#pragma once

#include "core/connections/ssh_tunnel.h"
#include "tests/core/shell/temp_folder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A free TCP port on 127.0.0.1 (free when asked).
inline int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Runs `argv` and waits for it; true when it exits with 0.
inline bool runQuietly(const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A throwaway OpenSSH server on 127.0.0.1 for one test: its own host key, configuration and
// authorized client key in a temporary folder, never the system's. sshd wants its privilege
// separation folder /run/sshd; where that folder is missing the server runs in a private mount
// namespace with a /run of its own. The client side (TSshOptions) uses a configuration file of
// the folder with the client key and a known-hosts file of the folder, so the user's ~/.ssh is
// never read or written. Stopped (killed and reaped) on destruction.
class TTestSshServer {
public:
    ~TTestSshServer() { Stop(); }

    // False, with the reason, when sshd cannot run here (the test then skips).
    bool Start(std::string& error)
    {
        const std::string d = m_folder.path();
        for (const char* key : {"host_key", "other_host_key", "client_key"}) {
            if (!runQuietly({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/" + key})) {
                error = "ssh-keygen failed";
                return false;
            }
        }
        writeTestFile(d + "/authorized_keys", readTestFile(d + "/client_key.pub"));
        m_port = freeLocalPort();
        writeTestFile(d + "/sshd_config", "ListenAddress 127.0.0.1\n"
                                          "HostKey " +
                                              d +
                                              "/host_key\n"
                                              "PidFile " +
                                              d +
                                              "/sshd.pid\n"
                                              "AuthorizedKeysFile " +
                                              d +
                                              "/authorized_keys\n"
                                              "StrictModes no\n"
                                              "UsePAM no\n"
                                              "PermitRootLogin yes\n"
                                              "PasswordAuthentication no\n"
                                              "KbdInteractiveAuthentication no\n"
                                              "AllowTcpForwarding yes\n"
                                              "AllowStreamLocalForwarding yes\n");
        writeTestFile(d + "/ssh_config", "Host *\n"
                                         "  IdentityFile " +
                                             d +
                                             "/client_key\n"
                                             "  IdentitiesOnly yes\n"
                                             "  UserKnownHostsFile " +
                                             d +
                                             "/known_hosts\n"
                                             "  GlobalKnownHostsFile /dev/null\n");
        TrustHostKey("host_key");

        const std::string sshd = "/usr/sbin/sshd";
        const std::vector<std::string> server = {
            sshd, "-D", "-e", "-f", d + "/sshd_config", "-p", std::to_string(m_port)};
        std::vector<std::string> args = server;
        struct stat st {};
        if (::stat("/run/sshd", &st) != 0) {
            args = {"unshare",
                    "--mount",
                    "--propagation",
                    "private",
                    "sh",
                    "-c",
                    "mount -t tmpfs tmpfs /run && mkdir -m 0755 /run/sshd && exec \"$@\"",
                    "sh"};
            args.insert(args.end(), server.begin(), server.end());
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int log = ::open((d + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, 1);
            ::dup2(log, 2);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        for (;;) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                error = "sshd did not start: " + readTestFile(d + "/sshd.log");
                return false;
            }
            if (acceptsConnections(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    // Makes the client's known-hosts file hold the public key `key` ("host_key" is the server's
    // own, "other_host_key" a different one) for the server, or nothing for an empty name.
    void TrustHostKey(const std::string& key)
    {
        std::string line;
        if (!key.empty()) {
            std::string pub = readTestFile(m_folder / (key + ".pub"));
            pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
            line = "[127.0.0.1]:" + std::to_string(m_port) + " " + pub + "\n";
        }
        writeTestFile(m_folder / "known_hosts", line);
    }

    int Port() const { return m_port; }
    const std::string& Folder() const { return m_folder.path(); }
    TSshJump Jump() const { return {.Host = "127.0.0.1", .Port = m_port, .User = "root"}; }
    TSshOptions ClientOptions() const
    {
        return {.configFile = m_folder / "ssh_config", .startTimeoutSeconds = 20};
    }

private:
    TTempFolder m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};
