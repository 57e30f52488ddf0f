#include "core/connections/ssh_tunnel.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace {

constexpr int kAliveCountMax = 3;
// The longest error text kept of ssh's output (its last part): enough for a host key warning.
constexpr size_t kMaxMessageBytes = 4000;
// A unix socket path must fit sockaddr_un (108 bytes with its terminating zero).
constexpr size_t kMaxSocketPath = 100;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kTermGrace = std::chrono::seconds(3);

bool hasBlankOrControl(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

// The characters a shell gives a meaning to: quotes, variables, command separators, redirections,
// subshells and command substitution. ssh hands the host and the user to a shell in places
// (ProxyCommand and Match exec expand %h and %r), so a name holding one is refused here, whatever
// the installed ssh checks itself.
bool hasShellMetacharacter(std::string_view text)
{
    return text.find_first_of("'\"$;&|<>()`\\") != std::string_view::npos;
}

bool hasControl(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

// The executable `program` names: itself when it holds a "/", else the first match in PATH.
// Empty when there is none.
std::string findProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A new private folder (mode 0700) for the socket and the log, whose path fits a unix socket
// address and holds no ":" (which would break the forward's specification).
std::string makePrivateFolder(std::string& error)
{
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/' &&
                                                 std::strlen(tmp) < kMaxSocketPath - 40 &&
                                                 std::strchr(tmp, ':') == nullptr)
        base = tmp;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string pattern = base + "/tessaly-ssh-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error =
            "cannot create a folder for the SSH tunnel in " + base + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

// Whether a socket listens at `path`: the kernel's list of unix sockets shows it with the
// accepting flag. Falls back to "a socket exists there" where that list cannot be read.
bool isListening(const std::string& path)
{
    std::ifstream list("/proc/net/unix");
    if (!list) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    constexpr unsigned long kAcceptConnections = 0x10000; // __SO_ACCEPTCON
    std::string line;
    std::getline(list, line); // header
    while (std::getline(list, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name))
            continue;
        if (name != path)
            continue;
        const unsigned long value = std::strtoul(flags.c_str(), nullptr, 16);
        if (value & kAcceptConnections)
            return true;
    }
    return false;
}

std::string trimmed(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const size_t end = text.find_last_not_of(" \t\n");
    if (end == std::string::npos)
        return {};
    text.resize(end + 1);
    const size_t begin = text.find_first_not_of(" \t\n");
    return text.substr(begin);
}

std::string exitText(int status)
{
    if (WIFEXITED(status))
        return "ssh exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "ssh was ended by signal " + std::to_string(WTERMSIG(status));
    return "ssh ended";
}

// Forks on one thread that lives as long as the program. The ssh child asks for SIGTERM when its
// parent ends (PR_SET_PDEATHSIG), so no ssh with an open forward outlives the program, also when
// the program crashes or is killed. Linux sends that signal when the thread that forked ends, not
// the process: a fork on a worker thread that ends later would stop ssh while its tunnel is in
// use. Forked here, the signal comes only with the end of the program.
class TLastingForker {
public:
    // The forker of this process. A process forked from the program has none of its threads, so
    // it gets a forker of its own.
    static TLastingForker& Instance()
    {
        static std::mutex mutex;
        // Never destroyed: its thread may still wait on it while the program exits.
        static TLastingForker* forker = nullptr;
        static pid_t owner = 0;
        std::lock_guard lock(mutex);
        if (!forker || owner != ::getpid()) {
            forker = new TLastingForker();
            owner = ::getpid();
        }
        return *forker;
    }

    // Forks; the child runs `child`, which must only make async-signal-safe calls and never
    // return (it execs or calls _exit). Returns the child's pid, or -1 with errno's value in
    // `error`.
    pid_t Fork(const std::function<void()>& child, int& error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_child == nullptr; });
        m_child = &child;
        m_done = false;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_done; });
        const pid_t pid = m_pid;
        error = m_error;
        m_child = nullptr;
        m_changed.notify_all();
        return pid;
    }

private:
    TLastingForker()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_child != nullptr && !m_done; });
            const std::function<void()>* child = m_child;
            const pid_t parent = ::getpid();
            lock.unlock();
            const pid_t pid = ::fork();
            if (pid == 0) {
#ifdef __linux__
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                // The program may have ended before the request took effect.
                if (::getppid() != parent)
                    ::_exit(127);
#endif
                (*child)();
                ::_exit(127);
            }
            const int error = errno;
            lock.lock();
            m_pid = pid;
            m_error = pid < 0 ? error : 0;
            m_done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_child = nullptr; // the request under way
    bool m_done = false;
    pid_t m_pid = -1;
    int m_error = 0;
};

} // namespace

bool ValidateSshJump(const TSshJump& jump, std::string& error)
{
    if (jump.Host.empty()) {
        error = "the SSH host is empty";
        return false;
    }
    if (jump.Host.front() == '-' || hasBlankOrControl(jump.Host) ||
        hasShellMetacharacter(jump.Host)) {
        error = "the SSH host \"" + jump.Host + "\" is not a host name";
        return false;
    }
    if (!jump.User.empty() && (jump.User.front() == '-' || hasBlankOrControl(jump.User) ||
                               hasShellMetacharacter(jump.User))) {
        error = "the SSH user \"" + jump.User + "\" is not a user name";
        return false;
    }
    if (jump.Port < 0 || jump.Port > 65535) {
        error = "the SSH port " + std::to_string(jump.Port) + " is not a TCP port";
        return false;
    }
    if (hasControl(jump.IdentityFile)) {
        error = "the SSH identity file name holds control characters";
        return false;
    }
    return true;
}

bool ParseSshJump(std::string_view text, TSshJump& jump, std::string& error)
{
    TSshJump parsed;
    std::string_view rest = text;
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        parsed.User = std::string(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    // A port follows the last ":" unless the host is a bracketed or bare IPv6 address.
    const size_t colon = rest.rfind(':');
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (colon != std::string_view::npos &&
        (bracketed ? colon > 0 && rest[colon - 1] == ']' : rest.find(':') == colon)) {
        const std::string_view port = rest.substr(colon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
            error = "invalid SSH port in \"" + std::string(text) + "\"";
            return false;
        }
        parsed.Port = value;
        rest = rest.substr(0, colon);
    }
    if (bracketed && rest.size() >= 2 && rest.back() == ']')
        rest = rest.substr(1, rest.size() - 2);
    parsed.Host = std::string(rest);
    if (!ValidateSshJump(parsed, error))
        return false;
    jump = std::move(parsed);
    return true;
}

std::vector<std::string> SshArguments(const TSshJump& jump, const TSshOptions& options,
                                      const std::string& localSocket, const std::string& serverHost,
                                      unsigned serverPort)
{
    std::vector<std::string> args = {"-N", "-T"};
    if (!options.configFile.empty())
        args.insert(args.end(), {"-F", options.configFile});
    const auto option = [&args](const std::string& value) {
        args.insert(args.end(), {"-o", value});
    };
    option("BatchMode=yes");
    option("ExitOnForwardFailure=yes");
    option("ServerAliveInterval=" + std::to_string(options.aliveIntervalSeconds));
    option("ServerAliveCountMax=" + std::to_string(kAliveCountMax));
    option("ConnectTimeout=" + std::to_string(options.startTimeoutSeconds));
    option("StreamLocalBindUnlink=yes");
    std::string target = serverHost.empty() ? std::string("localhost") : serverHost;
    if (target.front() != '/') {
        if (target.find(':') != std::string::npos)
            target = "[" + target + "]";
        target += ":" + std::to_string(serverPort == 0 ? 3306 : serverPort);
    }
    args.insert(args.end(), {"-L", localSocket + ":" + target});
    if (jump.Port > 0)
        args.insert(args.end(), {"-p", std::to_string(jump.Port)});
    if (!jump.User.empty())
        args.insert(args.end(), {"-l", jump.User});
    if (!jump.IdentityFile.empty())
        args.insert(args.end(), {"-i", jump.IdentityFile});
    for (const std::string& extra : options.extraOptions)
        option(extra);
    args.insert(args.end(), {"--", jump.Host});
    return args;
}

std::shared_ptr<TSshTunnel> TSshTunnel::Open(const TSshJump& jump, const std::string& serverHost,
                                             unsigned serverPort, const TSshOptions& options,
                                             std::string& error, const TCancelToken* cancel)
{
    error.clear();
    if (!ValidateSshJump(jump, error))
        return nullptr;
    if (hasBlankOrControl(serverHost) || (!serverHost.empty() && serverHost.front() == '/' &&
                                          serverHost.find(':') != std::string::npos)) {
        error = "the server host \"" + serverHost + "\" cannot be forwarded to";
        return nullptr;
    }
    std::shared_ptr<TSshTunnel> tunnel(new TSshTunnel());
    tunnel->m_jump = jump;
    tunnel->m_options = options;
    tunnel->m_serverHost = serverHost;
    tunnel->m_serverPort = serverPort;
    tunnel->m_folder = makePrivateFolder(error);
    if (tunnel->m_folder.empty())
        return nullptr;
    tunnel->m_socket = tunnel->m_folder + "/db.sock";
    tunnel->m_logPath = tunnel->m_folder + "/ssh.log";
    std::lock_guard lock(tunnel->m_mutex);
    if (!tunnel->start(error, cancel))
        return nullptr;
    return tunnel;
}

TSshTunnel::~TSshTunnel()
{
    std::lock_guard lock(m_mutex);
    stop();
    if (!m_socket.empty())
        ::unlink(m_socket.c_str());
    if (!m_logPath.empty())
        ::unlink(m_logPath.c_str());
    if (!m_folder.empty())
        ::rmdir(m_folder.c_str());
}

bool TSshTunnel::start(std::string& error, const TCancelToken* cancel)
{
    const std::string program = findProgram(m_options.program);
    if (program.empty()) {
        error = "the program \"" + m_options.program + "\" was not found (OpenSSH's client)";
        return false;
    }
    ::unlink(m_socket.c_str());
    const uint64_t from = mark();

    std::vector<std::string> args =
        SshArguments(m_jump, m_options, m_socket, m_serverHost, m_serverPort);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int logFd =
        ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (nullFd < 0 || logFd < 0) {
        error = std::string("cannot prepare the SSH tunnel: ") + std::strerror(errno);
        if (nullFd >= 0)
            ::close(nullFd);
        if (logFd >= 0)
            ::close(logFd);
        return false;
    }
    // The child: only async-signal-safe calls until execve. Its own session, so it has no
    // terminal to prompt on and the terminal's Ctrl-C does not reach it; no descriptor of the
    // program (server connections) is inherited.
    const std::function<void()> child = [&] {
        ::setsid();
        ::dup2(nullFd, 0);
        ::dup2(nullFd, 1);
        ::dup2(logFd, 2);
        ::close_range(3, ~0U, 0);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
            ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), environ);
        static const char kFailed[] = "cannot run the ssh program\n";
        [[maybe_unused]] const ssize_t written = ::write(2, kFailed, sizeof kFailed - 1);
        ::_exit(127);
    };
    int forkError = 0;
    const pid_t pid = TLastingForker::Instance().Fork(child, forkError);
    ::close(nullFd);
    ::close(logFd);
    if (pid < 0) {
        error = std::string("cannot start ssh: ") + std::strerror(forkError);
        return false;
    }
    m_pid = pid;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(m_options.startTimeoutSeconds);
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            const std::string said = messagesSince(from);
            error = said.empty() ? exitText(status) : said;
            return false;
        }
        if (isListening(m_socket))
            return true;
        if (cancel && cancel->IsCancelled()) {
            stop();
            error = "cancelled";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stop();
            const std::string said = messagesSince(from);
            error = "ssh did not set up the forward within " +
                    std::to_string(m_options.startTimeoutSeconds) + " seconds" +
                    (said.empty() ? std::string() : ": " + said);
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void TSshTunnel::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTermGrace;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid || (got < 0 && errno == ECHILD))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    m_pid = -1;
}

bool TSshTunnel::runningLocked()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
    if (got == m_pid || (got < 0 && errno == ECHILD)) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool TSshTunnel::IsRunning()
{
    std::lock_guard lock(m_mutex);
    return runningLocked();
}

pid_t TSshTunnel::Pid() const
{
    std::lock_guard lock(m_mutex);
    return m_pid;
}

bool TSshTunnel::prepare(std::string& endpoint, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (!runningLocked() && !start(error, nullptr))
        return false;
    endpoint = m_socket;
    return true;
}

uint64_t TSshTunnel::mark() const
{
    struct stat st {};
    return ::stat(m_logPath.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string TSshTunnel::messagesSince(uint64_t mark) const
{
    std::ifstream log(m_logPath, std::ios::binary);
    if (!log)
        return {};
    log.seekg(static_cast<std::streamoff>(mark));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.size() > kMaxMessageBytes)
        text.erase(0, text.size() - kMaxMessageBytes);
    return trimmed(std::move(text));
}
