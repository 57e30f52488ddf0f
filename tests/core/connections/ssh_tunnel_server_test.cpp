/*
 * Runs database sessions through a real ssh client and a throwaway sshd to the test server. The
 * fixture starts the sshd, and OpenConnectParams turns a connection record into parameters whose
 * route owns the tunnel, which sessions then share by connecting with them. Failures are expected
 * at two different points: a refused host key already fails OpenConnectParams, while an
 * unreachable database shows only when a session connects.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/second_session.h"
#include "core/connections/connections.h"
#include "core/connections/ssh_tunnel.h"
#include "tests/core/connections/ssh_test_server.h"
#include "tests/core/support/test_server.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class SshTunnelTest : public testing::Test {
protected:
    // A skip raised here also skips the test body, so the tests can rely on a running sshd.
    void SetUp() override
    {
        std::string error;
        if (!m_sshd.Start(error))
            GTEST_SKIP() << "no throwaway sshd here: " << error;
    }

    // The test server's parameters, reached through the throwaway sshd.
    bool tunnelParams(TConnectParams& params, std::string& error)
    {
        const TConnectParams server = testServerParams();
        // Host and Port name the database as the jump host sees it; Ssh says how to reach that
        // jump host.
        TConnectionRec rec{.Host = server.host,
                           .UserName = server.user,
                           .Port = static_cast<int>(server.port),
                           .SslMode = TSslMode::Disabled,
                           .Ssh = m_sshd.Jump()};
        return OpenConnectParams(rec, m_sshd.ClientOptions(), params, error);
    }

    TTestSshServer m_sshd;
};

// A failed query is recorded without ending the test, and an empty result gives "", so the
// caller's comparison fails as well.
std::string firstValue(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    return result.DataSet && result.DataSet->recordCount() > 0
               ? std::string(result.DataSet->value(0))
               : "";
}

} // namespace

// The session, and a second session of it, reach the server through one ssh child, which ends
// with the last of them.
TEST_F(SshTunnelTest, SessionsShareTheTunnelAndItEndsWithThem)
{
    TConnectParams params;
    std::string problem;
    ASSERT_TRUE(tunnelParams(params, problem)) << problem;
    // This extra reference keeps the tunnel alive after the sessions are gone, so that its state
    // can still be inspected.
    auto tunnel = std::dynamic_pointer_cast<TSshTunnel>(params.route);
    ASSERT_TRUE(tunnel);
    const pid_t pid = tunnel->Pid();
    std::weak_ptr<TSshTunnel> watch = tunnel;
    {
        TCacheConnection session;
        TMySQLError error;
        session.Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        EXPECT_EQ(firstValue(session, "select 6 * 7"), "42");
        const auto second = OpenSecondSession(session, error);
        ASSERT_TRUE(second) << error.Message;
        EXPECT_EQ(firstValue(*second, "select 1"), "1");
        EXPECT_EQ(second->Connection->params().route, params.route);
        EXPECT_EQ(tunnel->Pid(), pid);
    }
    // The parameters hold a reference through their route. Once they are cleared, `tunnel` is the
    // last owner, and ssh must still be running.
    params = {};
    EXPECT_TRUE(tunnel->IsRunning());
    // Copied before the reset, because the tunnel object is gone afterwards.
    const std::string socket = tunnel->SocketPath();
    tunnel.reset();
    EXPECT_FALSE(watch.lock());
    // Signal 0 only probes the pid. An unreaped zombie would still answer with 0, so this also
    // checks that the child was waited for.
    EXPECT_NE(::kill(pid, 0), 0) << "the ssh child is still there";
    EXPECT_NE(::access(socket.c_str(), F_OK), 0);
}

// An unknown host key and a changed one are refused: batch mode never asks, nothing is added to
// the known hosts.
class SshHostKeyTest : public SshTunnelTest, public testing::WithParamInterface<std::string> {};

TEST_P(SshHostKeyTest, IsRefusedWithSshsMessage)
{
    // Replaces the correct key that Start() trusted. The empty name leaves no entry at all, the
    // unknown host; the other key leaves an entry that does not match, which is why only that case
    // gets ssh's warning about a change.
    m_sshd.TrustHostKey(GetParam());
    const std::string before = readTestFile(m_sshd.Folder() + "/known_hosts");
    TConnectParams params;
    std::string error;
    EXPECT_FALSE(tunnelParams(params, error));
    EXPECT_NE(error.find("Host key verification failed"), std::string::npos) << error;
    if (!GetParam().empty()) {
        EXPECT_NE(error.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos) << error;
    }
    EXPECT_EQ(readTestFile(m_sshd.Folder() + "/known_hosts"), before);
    EXPECT_FALSE(params.route);
}

INSTANTIATE_TEST_SUITE_P(UnknownOrChanged, SshHostKeyTest,
                         testing::Values(std::string(), std::string("other_host_key")));

// The tunnel comes up, but the jump host cannot reach the server: the connect fails and says
// what ssh said.
TEST_F(SshTunnelTest, AForwardThatFailsReportsSshsMessage)
{
    // Nothing listened on this port when it was picked, so sshd's connection to it is refused. ssh
    // contacts the forward's target only once a client uses the local socket, so opening the
    // tunnel still succeeds.
    TConnectionRec rec{.Host = "127.0.0.1",
                       .UserName = "root",
                       .Port = freeLocalPort(),
                       .SslMode = TSslMode::Disabled,
                       .Ssh = m_sshd.Jump()};
    TConnectParams params;
    std::string problem;
    ASSERT_TRUE(OpenConnectParams(rec, m_sshd.ClientOptions(), params, problem)) << problem;
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params, false, "", error);
    EXPECT_NE(error.Number, 0);
    EXPECT_NE(error.Message.find("(ssh: "), std::string::npos) << error.Message;
    EXPECT_NE(error.Message.find("open failed"), std::string::npos) << error.Message;
}
