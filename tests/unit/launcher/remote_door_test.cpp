#include "launcher/remote_door.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteUrl, RloginAndTelnetWithTheirDefaults) {
    const struct {
        const char* url;
        RemoteDoor::Protocol protocol;
        const char* user;
        const char* host;
        int port;
    } cases[] = {
        {"rlogin://doors.example.net", RemoteDoor::Protocol::Rlogin, "", "doors.example.net", 513},
        {"rlogin://[nightowl]@10.0.0.7:2513", RemoteDoor::Protocol::Rlogin, "[nightowl]",
         "10.0.0.7", 2513},
        {"telnet://bbs.example.org:2323/", RemoteDoor::Protocol::Telnet, "", "bbs.example.org",
         2323},
        {"telnet://[::1]", RemoteDoor::Protocol::Telnet, "", "::1", 23},
    };
    for (const auto& c : cases) {
        RemoteDoor door;
        EXPECT_EQ(parseRemoteUrl(c.url, &door), "") << c.url;
        EXPECT_EQ(door.protocol, c.protocol) << c.url;
        EXPECT_EQ(door.user, c.user) << c.url;
        EXPECT_EQ(door.host, c.host) << c.url;
        EXPECT_EQ(door.port, c.port) << c.url;
    }
}

TEST(RemoteUrl, WhatIsNoDoorsAddressIsRefused) {
    const struct {
        const char* url;
        const char* problem;
    } cases[] = {
        {"ssh://host", "is not rlogin://"},
        {"rlogin://user:secret@host", "a password in the URL"},
        {"telnet://user@host", "a telnet door has no user"},
        {"rlogin://", "no host"},
        {"rlogin://-oProxyCommand=x", "no host"},
        {"rlogin://host:0", "is not :PORT"},
        {"rlogin://host:65536", "is not :PORT"},
        {"rlogin://host:x", "is not :PORT"},
        {"rlogin://ho st", "is not a host name"},
        {"telnet://[zz]", "is not [an IPv6 address]"},
        {"rlogin://a b@host", "is not a user name"},
    };
    for (const auto& c : cases) {
        RemoteDoor door;
        const std::string problem = parseRemoteUrl(c.url, &door);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.url << " gave " << problem;
        EXPECT_EQ(problem.find("secret"), std::string::npos) << "never the password";
    }
}

TEST(Rlogin, TheHandshakeAndTheWindowAreTheRfcsBytes) {
    EXPECT_EQ(rloginHandshake("JOHN DOE", "lord", "ansi", "38400"),
              std::string("\0JOHN DOE\0lord\0ansi/38400\0", 26));
    EXPECT_EQ(rloginHandshake("a\0b", "", "xtrn=LORD", ""), std::string("\0a\0\0xtrn=LORD\0", 14))
        << "a NUL in a field ends it; a terminal without its speed";
    EXPECT_EQ(rloginWindow(132, 43), std::string("\xff\xffss\x00\x2b\x00\x84\0\0\0\0", 12));
    EXPECT_EQ(rloginWindow(300, 256), std::string("\xff\xffss\x01\x00\x01\x2c\0\0\0\0", 12));
}

TEST(Ssh, TheTunnelIsSshWWithNothingAnOption) {
    SshTunnel tunnel;
    ASSERT_EQ(parseVia("ssh:door@gate.example.net:2222", &tunnel), "");
    RemoteDoor door;
    ASSERT_EQ(parseRemoteUrl("rlogin://127.0.0.1:513", &door), "");
    const std::vector<std::string> argv = sshCommand(tunnel, door, "/etc/quendal/key", "", 10);
    EXPECT_EQ(argv, (std::vector<std::string>{"ssh",
                                              "-W",
                                              "127.0.0.1:513",
                                              "-p",
                                              "2222",
                                              "-o",
                                              "BatchMode=yes",
                                              "-o",
                                              "ConnectTimeout=10",
                                              "-o",
                                              "ServerAliveInterval=30",
                                              "-T",
                                              "-i",
                                              "/etc/quendal/key",
                                              "-o",
                                              "IdentitiesOnly=yes",
                                              "-l",
                                              "door",
                                              "--",
                                              "gate.example.net"}));
    for (const char* bad : {"ssh:gate", "ssh:@gate", "ssh:-oX@gate", "tcp:a@b", "ssh:a@b:0"}) {
        EXPECT_NE(parseVia(bad, &tunnel), "") << bad;
    }
}

} // namespace

namespace {

TEST(RemoteUrl, APasswordIsNeverShown) {
    EXPECT_EQ(shownUrl("rlogin://door:s3cret@host:513"), "rlogin://door:***@host:513");
    EXPECT_EQ(shownUrl("rlogin://door@host:513"), "rlogin://door@host:513");
    EXPECT_EQ(shownUrl("telnet://host:23"), "telnet://host:23");
    EXPECT_EQ(shownUrl("rlogin://a:b:c@d@host"), "rlogin://a:***@host");
}

} // namespace
