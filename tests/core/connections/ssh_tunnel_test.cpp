#include "connections/ssh_tunnel.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(
    Table, SshJumpParseTest,
    testing::Values(JumpCase{"bastion", true, {.Host = "bastion"}},
                    JumpCase{
                        "ops@bastion:2222", true, {.Host = "bastion", .Port = 2222, .User = "ops"}},
                    JumpCase{"[::1]:22", true, {.Host = "::1", .Port = 22}},
                    JumpCase{"::1", true, {.Host = "::1"}},
                    JumpCase{"-oProxyCommand=touch x", false, {}},
                    JumpCase{"-oProxyCommand=x@host", false, {}}, JumpCase{"host:0", false, {}},
                    JumpCase{"host:ssh", false, {}}, JumpCase{"two words", false, {}},
                    JumpCase{"", false, {}}));

TEST(SshArguments, ForwardOnlyInBatchModeWithTheDestinationLast)
{
    const std::vector<std::string> args =
        SshArguments({.Host = "bastion", .Port = 2222, .User = "ops", .IdentityFile = "/k/id"},
                     {.configFile = "/c/ssh_config",
                      .extraOptions = {"UserKnownHostsFile=/k/kh"},
                      .aliveIntervalSeconds = 15},
                     "/tmp/t/db.sock", "db.internal", 3307);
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
    const auto forwardOf = [](const std::string& host, unsigned port) {
        const std::vector<std::string> args = SshArguments({.Host = "j"}, {}, "/s", host, port);
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-L")
                return args[i + 1];
        }
        return std::string();
    };
    EXPECT_EQ(forwardOf("::1", 3306), "/s:[::1]:3306");
    EXPECT_EQ(forwardOf("/run/mysqld/mysqld.sock", 3306), "/s:/run/mysqld/mysqld.sock");
    EXPECT_EQ(forwardOf("", 0), "/s:localhost:3306");
}

TEST(SshTunnel, RefusesAHostThatWouldBeAnOption)
{
    std::string error;
    EXPECT_EQ(TSshTunnel::Open({.Host = "-oProxyCommand=sh"}, "db", 3306, {}, error), nullptr);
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
    writeTestFile(fake, "#!/bin/sh\nfor a; do last=$a; done\n"
                        "echo \"ssh: connect to host $last port 22: Connection refused\" >&2\n"
                        "exit 255\n");
    ::chmod(fake.c_str(), 0700);
    std::string error;
    EXPECT_EQ(TSshTunnel::Open({.Host = "bastion"}, "db", 3306, {.program = fake}, error), nullptr);
    EXPECT_EQ(error, "ssh: connect to host bastion port 22: Connection refused");

    EXPECT_EQ(TSshTunnel::Open({.Host = "bastion"}, "db", 3306, {.program = "tessaly-no-such-ssh"},
                               error),
              nullptr);
    EXPECT_NE(error.find("was not found"), std::string::npos) << error;
}
