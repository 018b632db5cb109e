/*
 * Feeds hand-built byte strings to the telnet codec in both roles and compares the data, the
 * answers and the negotiated state that come out. A codec keeps its option state and any half-read
 * command between decode calls, while each feed() returns a fresh Decoded, so a test can check one
 * step of a longer exchange by itself. Server cases start from server(), because what counts as a
 * needed answer depends on the offers already made. Many cases replay one input cut in two at
 * different places, to show that the result does not depend on where a read ends.
 */
#include "line/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using telnet::Codec;
using telnet::Role;

// Puts one 0xFF before the given bytes and changes nothing else: iac({kDo, 31}) is 0xFF, kDo, 31.
// A 255 inside a subnegotiation is not doubled here, so the caller writes it twice, and the
// closing IAC SE is either written as 255, kSe or added with iac({kSe}).
std::string iac(std::initializer_list<unsigned char> bytes) {
    std::string out = "\xff";
    for (const unsigned char b : bytes) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

constexpr unsigned char kWill = telnet::kWill, kWont = telnet::kWont, kDo = telnet::kDo,
                        kDont = telnet::kDont, kSb = telnet::kSb, kSe = telnet::kSe;

// What a run of reads gives: the data, the answers, the last window size and
// terminal type, and whether any command was read.
struct Decoded {
    std::string data, answers, type;
    telnet::WindowSize size;
    bool command = false;
};

// Decodes the bytes in one call, or in two split at cut. The default npos and a cut at the very
// end both take the single call; a cut of 0 makes the first call an empty one. Only the codec
// carries state from one feed to the next.
Decoded feed(Codec& codec, std::string_view bytes, std::size_t cut = std::string::npos) {
    Decoded d;
    const auto read = [&](std::string_view part) {
        // Both parts go to the same strings, so decode must append; if it cleared them, the first
        // half would be lost and the cut cases would fail.
        const telnet::News news = codec.decode(part, &d.data, &d.answers);
        d.command = d.command || news.command;
        // The size and the type are copied only when this read completed one, so a later part
        // without them does not wipe what an earlier part brought.
        if (news.size) {
            d.size = *news.size;
        }
        if (news.terminalType) {
            d.type = *news.terminalType;
        }
    };
    if (cut >= bytes.size()) {
        read(bytes);
    } else {
        read(bytes.substr(0, cut));
        read(bytes.substr(cut));
    }
    return d;
}

// A server that has made its offers.
Codec server() {
    // The offers are thrown away, but start has to run: it is what makes a later DO 1 an
    // acceptance that needs no reply. The codec is returned by value, so each caller begins from
    // the same state.
    Codec codec(Role::Server);
    std::string offers;
    codec.start(&offers);
    return codec;
}

TEST(Telnet, TheServerOffersEchoSgaBinaryAndAsksForTheWindowAndTerminal) {
    Codec codec(Role::Server);
    std::string offers;
    codec.start(&offers);
    // The order is part of the check. Option 0, BINARY, is there twice because each direction is
    // agreed on separately: WILL for what the server sends, DO for what the client sends.
    EXPECT_EQ(offers, iac({kWill, 1}) + iac({kWill, 3}) + iac({kWill, 0}) + iac({kDo, 0}) +
                          iac({kDo, 31}) + iac({kDo, 24}));
    EXPECT_FALSE(codec.settled());
}

TEST(Telnet, CommandsLeaveTheDataAtEveryCut) {
    // The 0xFF literals are split before "b" because b is a hex digit and would be read into the
    // escape. In the CR NUL row the length 9 is one more than the eight characters written, so the
    // literal's own terminator is included and the last CR is followed by NUL.
    const struct {
        const char* what;
        std::string in;
        std::string data;
        std::string answers;
    } kCases[] = {
        {"plain text", "hello", "hello", ""},
        {"a doubled IAC is one 0xFF",
         "a\xff\xff"
         "b",
         "a\xff"
         "b",
         ""},
        {"NOP and AYT vanish", "a" + iac({241}) + "b" + iac({246}), "ab", ""},
        {"an accepted offer needs no answer", "x" + iac({kDo, 1}) + "y", "xy", ""},
        {"an unknown option is refused", iac({kWill, 39}) + iac({kDo, 5}) + "k", "k",
         iac({kDont, 39}) + iac({kWont, 5})},
        {"a window update", "a" + iac({kWill, 31}) + iac({kSb, 31, 0, 132, 0, 50, 255, kSe}) + "b",
         "ab", ""},
        {"a subnegotiation holding IAC IAC", iac({kSb, 31, 0, 255, 255, 0, 40}) + iac({kSe}) + "z",
         "z", ""},
        {"an unterminated subnegotiation ends at the next command",
         iac({kSb, 99, 1, 2}) + iac({241}) + "q", "q", ""},
        {"CR NUL and CR LF are CR", std::string("a\r\0b\r\nc\r", 9), "a\rb\rc\r", ""},
        {"a lone LF and NUL pass", std::string("\n\0", 2), std::string("\n\0", 2), ""},
    };
    for (const auto& c : kCases) {
        // The cuts run from 0 to the full size, so they also fall inside a command, between two
        // doubled IACs and between CR and LF. A new codec for each cut keeps state left by one
        // pass out of the next.
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            Codec codec = server();
            const Decoded d = feed(codec, c.in, cut);
            EXPECT_EQ(d.data, c.data) << c.what << " cut at " << cut;
            EXPECT_EQ(d.answers, c.answers) << c.what << " cut at " << cut;
        }
    }
}

// Once the client has said WILL 0, its CR NUL and CR LF are plain data: seven bytes go in and the
// same seven come out. Without that exchange the server role would give "a\rb\rc".
TEST(Telnet, BinaryFromTheClientKeepsEveryByteAfterCr) {
    const std::string in("a\r\0b\r\nc", 7);
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        Codec codec = server();
        (void)feed(codec, iac({kWill, 0}));
        EXPECT_TRUE(codec.peerBinary());
        EXPECT_EQ(feed(codec, in, cut).data, in) << cut;
    }
}

// The roles differ on CR LF: the server role makes it a single CR, the client role keeps both
// bytes. CR NUL becomes CR in either, so the seven bytes here come out as six.
TEST(Telnet, ADoorsNewLineIsKeptAndItsBareCrMadeOne) {
    Codec client(Role::Client);
    EXPECT_EQ(feed(client, std::string("a\r\nb\r\0c", 7)).data, "a\r\nb\rc");
}

TEST(Telnet, WindowSizeAndTerminalTypeAreRead) {
    Codec codec = server();
    // Each dimension is two bytes, high byte first: 1, 4 is 1 * 256 + 4 = 260 columns. The rows
    // are 0, 255, with the 255 doubled as IAC IAC; the third 255 belongs to the closing IAC SE.
    Decoded d = feed(codec, iac({kWill, 31}) + iac({kSb, 31, 1, 4, 0, 255, 255, 255, kSe}));
    EXPECT_TRUE(d.command);
    EXPECT_EQ(d.size.columns, 260);
    EXPECT_EQ(d.size.rows, 255);
    d = feed(codec, iac({kWill, 24}));
    EXPECT_EQ(d.answers, iac({kSb, 24, 1}) + iac({kSe})); // SEND
    // The 0 after the option number marks an answer and is not part of the name. The type must not
    // leak into the data, which is checked for this last feed only.
    d = feed(codec, iac({kSb, 24, 0}) + "SyncTERM" + iac({kSe}));
    EXPECT_EQ(d.type, "SyncTERM");
    EXPECT_TRUE(d.data.empty());
}

TEST(Telnet, NoAnswerOfTheClientMakesALoop) {
    // An answer is due only when a request changes an option's state and is not itself the reply
    // to an offer. In the fourth row DO 3 accepts the offer silently, the first DONT 3 turns the
    // option off and gets WONT 3, and the second changes nothing and gets nothing. Answering
    // repeats would let two peers reply to each other without end.
    const struct {
        const char* what;
        std::string replies; // the client's answers to the offers, then more
        std::string answers; // what the server says to them
    } kCases[] = {
        {"a client that refuses everything",
         iac({kDont, 1}) + iac({kDont, 3}) + iac({kDont, 0}) + iac({kWont, 0}) + iac({kWont, 31}) +
             iac({kWont, 24}),
         ""},
        {"refusals repeated",
         iac({kDont, 1}) + iac({kDont, 1}) + iac({kWont, 31}) + iac({kWont, 31}), ""},
        {"acceptances repeated", iac({kDo, 1}) + iac({kDo, 1}) + iac({kDo, 1}), ""},
        {"an option turned off after it was on: once answered",
         iac({kDo, 3}) + iac({kDont, 3}) + iac({kDont, 3}), iac({kWont, 3})},
        {"a client that turns an option on again is agreed with once",
         iac({kDo, 3}) + iac({kDont, 3}) + iac({kDo, 3}) + iac({kDo, 3}),
         iac({kWont, 3}) + iac({kWill, 3})},
    };
    for (const auto& c : kCases) {
        Codec codec = server();
        EXPECT_EQ(feed(codec, c.replies).answers, c.answers) << c.what;
    }
}

TEST(Telnet, SettledOnceEveryOfferIsAnsweredAndTheWindowAndTypeHaveCome) {
    Codec codec = server();
    (void)feed(codec, iac({kDo, 1}) + iac({kDo, 3}) + iac({kDo, 0}) + iac({kWill, 0}));
    // Four of the six offers are answered here; those for the window (31) and the terminal type
    // (24) are still open.
    EXPECT_FALSE(codec.settled());
    (void)feed(codec, iac({kWill, 31}) + iac({kWill, 24}));
    EXPECT_FALSE(codec.settled()); // the size and the type are due
    (void)feed(codec, iac({kSb, 31, 0, 80, 0, 24, 255, kSe}));
    EXPECT_FALSE(codec.settled());
    (void)feed(codec, iac({kSb, 24, 0}) + "xterm" + iac({kSe}));
    EXPECT_TRUE(codec.settled());

    // A refused option owes no further data, so six refusals settle the codec without any size or
    // type.
    Codec refused = server();
    (void)feed(refused, iac({kDont, 1}) + iac({kDont, 3}) + iac({kDont, 0}) + iac({kWont, 0}) +
                            iac({kWont, 31}) + iac({kWont, 24}));
    EXPECT_TRUE(refused.settled());
}

TEST(Telnet, EncodeDoublesEveryIacAndSendsABareCrAsCrNulOutsideBinary) {
    // In both modes 0xFF is doubled. Outside BINARY a CR not followed by LF gets a NUL after it,
    // also at the end of the data. The data's own NUL is kept too, so "\r\0" becomes "\r\0\0" and
    // a reader that drops one NUL gets the original back. Lengths are given where a literal holds
    // a NUL that would otherwise end it.
    struct Case {
        std::string data;
        bool binary;
        std::string wire;
    };
    const Case cases[] = {
        {std::string("\xff\r\0\n\xfe", 5), true, std::string("\xff\xff\r\0\n\xfe", 6)},
        {"a\r\nb", false, "a\r\nb"},
        {"a\rb", false, std::string("a\r\0b", 4)},
        {"end\r", false, std::string("end\r\0", 5)},
        {"\r\r\n", false, std::string("\r\0\r\n", 4)},
        {std::string("\r\0", 2), false, std::string("\r\0\0", 3)},
        {"\xff\r", false, std::string("\xff\xff\r\0", 4)},
        {"\r", true, "\r"},
    };
    for (const Case& c : cases) {
        std::string out;
        telnet::encode(c.data, c.binary, &out);
        EXPECT_EQ(out, c.wire) << testing::PrintToString(c.data) << " binary=" << c.binary;
    }
}

TEST(Telnet, AClientReadsBackWhatAServerSentOutsideBinary) {
    // The door's output toward a telnet door that refused BINARY: every
    // bare CR, CR LF and NUL as the door wrote it.
    const std::string door("line\r\nbar\rover\0nul\r\0\r", 21);
    std::string wire;
    telnet::encode(door, false, &wire);
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        // This has to be the client role: a server codec would turn the door's CR LF into CR and
        // the text would not match.
        Codec client(Role::Client);
        EXPECT_EQ(feed(client, wire, cut).data, door) << cut;
    }
}

TEST(Telnet, DecodeOfEncodeIsEveryByteStringInBinary) {
    std::string all;
    // Each of the 256 values is placed both before and after a CR, which gives 768 bytes. The two
    // 0xFF bytes are doubled on the wire, making 770, so steps of 7 also reach the cut at the very
    // end.
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
        all += "\r";
        all.push_back(static_cast<char>(i));
    }
    std::string wire;
    telnet::encode(all, true, &wire);
    for (std::size_t cut = 0; cut <= wire.size(); cut += 7) {
        Codec codec = server();
        (void)feed(codec, iac({kWill, 0}));
        EXPECT_EQ(feed(codec, wire, cut).data, all) << cut;
    }
}

TEST(Telnet, AClientTellsItsWindowAndTerminalWhenAsked) {
    Codec client(Role::Client);
    client.setTerminalType("ansi");
    std::string answers;
    // The size is only remembered at this point; the DO 31 below makes the client agree and send
    // it at once. The same feed shows that the client accepts echo from the server (DO 1) but
    // refuses to echo itself (WONT 1).
    client.setWindowSize({80, 25}, &answers);
    EXPECT_TRUE(answers.empty()); // not asked yet
    Decoded d = feed(client, iac({kDo, 31}) + iac({kWill, 1}) + iac({kDo, 1}));
    EXPECT_EQ(d.answers, iac({kWill, 31}) + iac({kSb, 31, 0, 80, 0, 25, 255, kSe}) + iac({kDo, 1}) +
                             iac({kWont, 1}));
    answers.clear();
    // After the window option is agreed, a new size goes out without being asked for. The 255
    // columns are written 0, 255, 255, since an undoubled 255 would read as a command.
    client.setWindowSize({255, 40}, &answers);
    EXPECT_EQ(answers, iac({kSb, 31, 0, 255, 255, 0, 40, 255, kSe}));
    d = feed(client, iac({kDo, 24}) + iac({kSb, 24, 1, 255, kSe}));
    EXPECT_EQ(d.answers, iac({kWill, 24}) + iac({kSb, 24, 0}) + "ansi" + iac({kSe}));
}

TEST(Telnet, AClientOfAServerElsewhereAsksForBinaryAndSettlesWithIt) {
    // Our client against our server, as against a telnetd: every offer
    // answered once, BINARY both ways, then nothing more to say.
    Codec client(Role::Client);
    Codec server(Role::Server);
    std::string toServer;
    std::string toClient;
    client.start(&toServer);
    EXPECT_EQ(toServer, iac({kWill, 0}) + iac({kDo, 0}) + iac({kDo, 3}));
    client.setWindowSize({100, 30}, &toServer);
    server.start(&toClient);
    std::string data;
    // The answers of a round are collected apart and delivered in the next, as over a line. The
    // limit of four rounds turns an endless exchange into a failed check below instead of a test
    // that hangs.
    for (int round = 0; round < 4 && !(toServer.empty() && toClient.empty()); ++round) {
        std::string nextToServer;
        std::string nextToClient;
        (void)server.decode(toServer, &data, &nextToClient);
        (void)client.decode(toClient, &data, &nextToServer);
        toServer = nextToServer;
        toClient = nextToClient;
    }
    EXPECT_TRUE(toServer.empty() && toClient.empty()) << "no loop";
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(client.settled());
    // BINARY has to hold in both directions: peerBinary covers what the other side sends,
    // enabledHere what this side sends.
    EXPECT_TRUE(client.peerBinary() && client.enabledHere(telnet::kBinary));
    EXPECT_TRUE(server.peerBinary());
}

} // namespace
