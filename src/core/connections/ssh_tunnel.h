#pragma once

#include "core/db/my_connection.h"
#include "core/shell/cancel.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// An SSH jump of a profile: the host through which the server is reached. Everything but the host
// may be left to ssh, which then takes it from the user's ~/.ssh/config (an alias there works as
// a host) or its own defaults.
struct TSshJump {
    std::string Host = {};         // host name, address or ~/.ssh/config alias; empty: no jump
    int Port = 0;                  // 0: ssh's choice
    std::string User = {};         // empty: ssh's choice
    std::string IdentityFile = {}; // empty: ssh's choice (the agent, the default keys)

    bool operator==(const TSshJump&) const = default;
};

// How the program runs ssh. The defaults are the user's own ssh with the user's own
// configuration, known hosts and agent.
struct TSshOptions {
    std::string program = "ssh"; // looked up in PATH when it holds no "/"
    std::string configFile = {}; // "-F FILE"; empty: the user's ~/.ssh/config
    // Each passed as "-o VALUE" after the program's own options (for example
    // "UserKnownHostsFile=/tmp/known"). Options the user's configuration sets apply as well.
    std::vector<std::string> extraOptions = {};
    int aliveIntervalSeconds = 30; // ServerAliveInterval
    int startTimeoutSeconds = 30;  // how long Open waits for the forward
};

// "[USER@]HOST[:PORT]" as typed on a command line into a jump. False, with `error` set, when the
// port is not a number from 1 to 65535 or the jump is not valid (see ValidateSshJump).
bool ParseSshJump(std::string_view text, TSshJump& jump, std::string& error);

// False, with `error` set, when the jump cannot be handed to ssh safely: an empty host, a host or
// user that starts with "-" (ssh would take it for an option) or holds blanks, control
// characters or shell metacharacters (' " $ ; & | < > ( ) ` \), a port outside 0 to 65535, an
// identity file with control characters.
bool ValidateSshJump(const TSshJump& jump, std::string& error);

// The arguments (after the program name) that run ssh for `jump` with a forward from the unix
// socket `localSocket` to `serverHost`:`serverPort` as the jump host reaches them (a host that
// starts with "/" is a unix socket there): no command, no terminal, batch mode (no prompt: an
// unknown or changed host key fails instead of being accepted), exit when the forward cannot be
// set up, keep-alive messages. The destination comes last, after "--".
std::vector<std::string> SshArguments(const TSshJump& jump, const TSshOptions& options,
                                      const std::string& localSocket, const std::string& serverHost,
                                      unsigned serverPort);

// A running "ssh -N -L" child: a forward from a unix socket in a private temporary folder (mode
// 0700, so no other local user reaches it) to the server. ssh's error output goes to a file in
// that folder and is the text of every failure. Ends (the child killed and reaped, the folder
// removed) with the last connection that uses it. Any thread.
class TSshTunnel : public TConnectRoute {
public:
    // Starts ssh and waits until the forward accepts connections, ssh exits, `cancel` is set or
    // options.startTimeoutSeconds pass. Null, with the reason in `error` (ssh's own message when
    // it said one), when the tunnel does not come up.
    static std::shared_ptr<TSshTunnel> Open(const TSshJump& jump, const std::string& serverHost,
                                            unsigned serverPort, const TSshOptions& options,
                                            std::string& error,
                                            const TCancelToken* cancel = nullptr);
    ~TSshTunnel() override;
    TSshTunnel(const TSshTunnel&) = delete;
    TSshTunnel& operator=(const TSshTunnel&) = delete;

    // Starts ssh again when it has ended (the network dropped, the jump host restarted).
    bool prepare(std::string& endpoint, std::string& error) override;
    uint64_t mark() const override;
    std::string messagesSince(uint64_t mark) const override;

    // The local end of the forward.
    const std::string& SocketPath() const { return m_socket; }
    // Whether the ssh child still runs.
    bool IsRunning();
    pid_t Pid() const;

private:
    TSshTunnel() = default;
    // Starts the child and waits for the forward. Caller holds m_mutex.
    bool start(std::string& error, const TCancelToken* cancel);
    // Kills and reaps the child. Caller holds m_mutex.
    void stop();
    bool runningLocked();

    // constant after construction
    TSshJump m_jump;
    TSshOptions m_options;
    std::string m_serverHost;
    unsigned m_serverPort = 0;
    std::string m_folder; // the private temporary folder
    std::string m_socket;
    std::string m_logPath;

    mutable std::mutex m_mutex;
    pid_t m_pid = -1; // -1: no child
};
