/*
 * Tests the ssh tunnel without any ssh server. Parsing of the jump text and building of the
 * argument list are compared with expected values directly. The process tests write a small
 * executable script into a temporary folder and pass it as the program to run in place of ssh. The
 * last of them adds a forked program between the test and that script, learns the script's pid
 * through a pipe, kills the program and watches /proc until the script is gone.
 */
#include "core/connections/ssh_tunnel.h"
#include "tests/core/shell/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// `jump` is compared only for valid rows. Fields a row leaves out keep their defaults, so
// "bastion" must also leave the port and the user unset.
struct JumpCase {
    std::string text;
    bool valid;
    TSshJump jump;
};
class SshJumpParseTest : public testing::TestWithParam<JumpCase> {};

TEST_P(SshJumpParseTest, ReadsUserHostAndPortAndRefusesOptionLookalikes)
{
    TSshJump jump;
    std::string error;
    EXPECT_EQ(ParseSshJump(GetParam().text, jump, error), GetParam().valid) << error;
    if (GetParam().valid)
        EXPECT_EQ(jump, GetParam().jump);
    else
        EXPECT_FALSE(error.empty());
}

// Brackets separate an IPv6 address from its port, while a bare "::1" is all host. A leading dash
// is refused in the host and in the user part, and so are shell characters; a port must be a
// number above 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SshJumpParseTest,
    testing::Values(
        JumpCase{"bastion", true, {.Host = "bastion"}},
        JumpCase{"ops@bastion:2222", true, {.Host = "bastion", .Port = 2222, .User = "ops"}},
        JumpCase{"[::1]:22", true, {.Host = "::1", .Port = 22}},
        JumpCase{"::1", true, {.Host = "::1"}}, JumpCase{"-oProxyCommand=touch x", false, {}},
        JumpCase{"-oProxyCommand=x@host", false, {}}, JumpCase{"host:0", false, {}},
        JumpCase{"host:ssh", false, {}}, JumpCase{"two words", false, {}}, JumpCase{"", false, {}},
        JumpCase{"bastion;touch x", false, {}}, JumpCase{"$(touch x)", false, {}},
        JumpCase{"`touch x`", false, {}}, JumpCase{"bastion|x", false, {}},
        JumpCase{"bastion&", false, {}}, JumpCase{"host>x", false, {}},
        JumpCase{"host<x", false, {}}, JumpCase{"ops'x@bastion", false, {}},
        JumpCase{"ops\"x@bastion", false, {}}, JumpCase{"$USER@bastion", false, {}},
        JumpCase{"o(p)s@bastion", false, {}}));

TEST(SshArguments, ForwardOnlyInBatchModeWithTheDestinationLast)
{
    const std::vector<std::string> args =
        SshArguments({.Host = "bastion", .Port = 2222, .User = "ops", .IdentityFile = "/k/id"},
                     {.configFile = "/c/ssh_config",
                      .extraOptions = {"UserKnownHostsFile=/k/kh"},
                      .aliveIntervalSeconds = 15},
                     "/tmp/t/db.sock", "db.internal", 3307);
    // The whole list is compared, so order counts. ssh keeps the first value it gets for an
    // option, so the fixed settings win over extra options placed after them. "--" ends the
    // options, which keeps the destination from being read as one. With an interval of 15 and a
    // count of 3, ssh gives up on a silent server after about 45 seconds.
    const std::vector<std::string> expected = {"-N", "-T",
                                               "-F", "/c/ssh_config",
                                               "-o", "BatchMode=yes",
                                               "-o", "ExitOnForwardFailure=yes",
                                               "-o", "ServerAliveInterval=15",
                                               "-o", "ServerAliveCountMax=3",
                                               "-o", "ConnectTimeout=30",
                                               "-o", "StreamLocalBindUnlink=yes",
                                               "-L", "/tmp/t/db.sock:db.internal:3307",
                                               "-p", "2222",
                                               "-l", "ops",
                                               "-i", "/k/id",
                                               "-o", "UserKnownHostsFile=/k/kh",
                                               "--", "bastion"};
    EXPECT_EQ(args, expected);
}

TEST(SshArguments, ForwardsToAnIpv6AddressOrARemoteSocket)
{
    // Returns the argument that follows -L, or an empty string when there is none.
    const auto forwardOf = [](const std::string& host, unsigned port) {
        const std::vector<std::string> args = SshArguments({.Host = "j"}, {}, "/s", host, port);
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-L")
                return args[i + 1];
        }
        return std::string();
    };
    // An IPv6 address needs brackets because colons separate the parts of a forward. A path is a
    // socket on the remote side, so the port is dropped, and an empty host with port 0 falls back
    // to localhost:3306.
    EXPECT_EQ(forwardOf("::1", 3306), "/s:[::1]:3306");
    EXPECT_EQ(forwardOf("/run/mysqld/mysqld.sock", 3306), "/s:/run/mysqld/mysqld.sock");
    EXPECT_EQ(forwardOf("", 0), "/s:localhost:3306");
}

TEST(SshTunnel, RefusesAHostThatWouldBeAnOption)
{
    std::string error;
    EXPECT_EQ(TSshTunnel::Open({.Host = "-oProxyCommand=sh"}, "db", 3306, {}, error), nullptr);
    // Matching this text shows that the name check refused the host, not an ssh that started and
    // failed.
    EXPECT_NE(error.find("not a host name"), std::string::npos) << error;
    EXPECT_EQ(TSshTunnel::Open({.Host = "h", .User = "-F/etc/x"}, "db", 3306, {}, error), nullptr);
    EXPECT_NE(error.find("not a user name"), std::string::npos) << error;
}

// A program that writes to its error output and exits stands in for an ssh that cannot
// connect: the tunnel reports that text.
TEST(SshTunnel, ReportsWhatSshSaidWhenItExits)
{
    TTempFolder tmp;
    const std::string fake = tmp / "fake-ssh";
    // The loop leaves the last argument in $last. SshArguments puts the destination there, so
    // finding "bastion" in the message also proves that it was passed on. The expected error lacks
    // the newline that echo adds.
    writeTestFile(fake, "#!/bin/sh\nfor a; do last=$a; done\n"
                        "echo \"ssh: connect to host $last port 22: Connection refused\" >&2\n"
                        "exit 255\n");
    ::chmod(fake.c_str(), 0700);
    std::string error;
    EXPECT_EQ(TSshTunnel::Open({.Host = "bastion"}, "db", 3306, {.program = fake}, error), nullptr);
    EXPECT_EQ(error, "ssh: connect to host bastion port 22: Connection refused");

    // A program that cannot be started has written nothing to report, so this case needs a message
    // of its own.
    EXPECT_EQ(TSshTunnel::Open({.Host = "bastion"}, "db", 3306, {.program = "tessaly-no-such-ssh"},
                               error),
              nullptr);
    EXPECT_NE(error.find("was not found"), std::string::npos) << error;
}

namespace {

// Whether `pid` runs (a zombie counts as ended: nobody may be left to reap it).
bool processRuns(pid_t pid)
{
    // The file disappears with the process, so failing to read it means that the process has
    // ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The line reads "pid (name) state ...", and the name may itself contain spaces or
    // parentheses. Searching for the last ")" handles that: in "42 (a) b) S 1" it finds the second
    // one, and the state S is two characters further on.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

} // namespace

// The ssh of a tunnel ends with the program that started it, also when that program is killed
// and can clean up nothing: a stand-in ssh that listens on the forward's socket and would stay
// for ten minutes must not outlive it. The tunnel is opened on a thread that has ended by then,
// as the job runner's threads do.
TEST(SshTunnel, SshEndsWhenTheProgramIsKilled)
{
    TTempFolder tmp;
    const std::string fake = tmp / "fake-ssh";
    // ${2%%:*} cuts the forward at its first colon, so "/tmp/t/db.sock:db:3306" gives
    // "/tmp/t/db.sock". exec lets Python take over the shell's pid, so the pid under watch is that
    // of the process holding the socket.
    writeTestFile(fake, "#!/bin/sh\n"
                        "while [ $# -gt 0 ]; do\n"
                        "  if [ \"$1\" = -L ]; then sock=${2%%:*}; fi\n"
                        "  shift\n"
                        "done\n"
                        "exec python3 -c 'import socket, sys, time\n"
                        "s = socket.socket(socket.AF_UNIX)\n"
                        "s.bind(sys.argv[1])\n"
                        "s.listen()\n"
                        "time.sleep(600)' \"$sock\"\n");
    ::chmod(fake.c_str(), 0700);

    // The pid of ssh is known only inside the forked program, so it comes back through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The stand-in program: opens the tunnel on a thread that then ends, says ssh's pid and
        // waits to be killed. Killed, it cannot remove the tunnel's folder: that goes in `tmp`.
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        pid_t ssh = -1;
        // Declared outside the thread so that the tunnel outlives it; a pointer local to the
        // lambda would close the tunnel when the thread ends.
        std::shared_ptr<TSshTunnel> tunnel;
        std::thread([&] {
            std::string error;
            tunnel = TSshTunnel::Open({.Host = "bastion"}, "db", 3306, {.program = fake}, error);
            ssh = tunnel ? tunnel->Pid() : -1;
        }).join();
        // A tunnel that failed to open is reported as -1, so the parent gets an answer either way.
        [[maybe_unused]] const ssize_t written = ::write(report[1], &ssh, sizeof ssh);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t ssh = -1;
    // With the parent's write end closed, a program that dies before starting ssh yields 0 bytes
    // instead of a read that never returns.
    const ssize_t got = ::read(report[0], &ssh, sizeof ssh);
    ::close(report[0]);
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    // Checked only after the program is killed and reaped, since a failed assertion returns at
    // once and would leave it paused forever.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof ssh));
    ASSERT_GT(ssh, 0) << "the tunnel did not come up";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processRuns(ssh) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool ended = !processRuns(ssh);
    if (!ended)
        ::kill(ssh, SIGKILL);
    EXPECT_TRUE(ended) << "ssh outlived the program that started it";
}
