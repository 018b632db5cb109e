// Telnet (RFC 854) on one side of the caller's line, as a state machine that
// keeps its place across reads: an IAC, a subnegotiation or a CR may end any
// read. Options are negotiated by the Q method of RFC 1143, so that no
// answer of the peer (a refusal, silence, a request repeated) makes a loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace telnet {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSga = 3;
constexpr unsigned char kTtype = 24;
constexpr unsigned char kNaws = 31;

// The side of the connection the launcher is: the host's end of a caller's
// connection (it offers to echo and asks for the window and the terminal),
// or a client of a door that speaks telnet on its socket (it answers with
// the caller's window and terminal).
enum class Role { Server, Client };

struct WindowSize {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
};

// What one decode learned beside the data.
struct News {
    bool command = false; // a command, a negotiation or a subnegotiation was read
    std::optional<WindowSize> size;
    std::optional<std::string> terminalType;
};

// Appends data to *out as telnet carries it: every IAC doubled and, toward
// a peer that has not agreed to BINARY, a CR not followed by LF sent as
// CR NUL (the NVT's bare CR, RFC 854).
void encode(std::string_view data, bool binary, std::string* out);

class Codec {
public:
    explicit Codec(Role role);

    // The offers the launcher makes at the start, appended to *toPeer: a
    // server's WILL ECHO, WILL SGA, WILL and DO BINARY, DO NAWS, DO TTYPE;
    // a client's (of a telnet server elsewhere) WILL and DO BINARY, DO SGA.
    void start(std::string* toPeer);
    // The peer's bytes: the data appended to *data, answers for the peer to
    // *toPeer. Unless the peer sends in BINARY, CR NUL becomes CR, and so
    // does a client's CR LF (its Enter).
    News decode(std::string_view bytes, std::string* data, std::string* toPeer);
    // A client's window size, sent now when the peer asked for it (and again
    // on every later change) and kept for when it does.
    void setWindowSize(WindowSize size, std::string* toPeer);
    // A client's terminal type, given when the peer asks for it.
    void setTerminalType(std::string type) { terminalType_ = std::move(type); }

    // No option waits for an answer, and what the peer agreed to send (its
    // window size, its terminal type) has come.
    bool settled() const;
    bool peerBinary() const { return them_[telnet::kBinary].state == Q::Yes; }
    bool enabledHere(unsigned char option) const { return us_[option].state == Q::Yes; }
    bool enabledThere(unsigned char option) const { return them_[option].state == Q::Yes; }

private:
    enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
    struct Option {
        Q state = Q::No;
        bool opposite = false; // the queue bit: the other request follows the answer
    };
    enum class Parse : std::uint8_t { Data, Iac, Verb, Sb, SbIac };

    void command(unsigned char verb, unsigned char option, std::string* toPeer, News* news);
    void subnegotiation(std::string* toPeer, News* news);
    void ask(Option* option, unsigned char verb, unsigned char code, std::string* toPeer);
    void agreed(bool here, unsigned char option, std::string* toPeer);
    bool wanted(bool here, unsigned char option) const;
    void sendSize(std::string* toPeer) const;

    Role role_;
    Option us_[256];
    Option them_[256];
    Parse parse_ = Parse::Data;
    unsigned char verb_ = 0;
    bool afterCr_ = false;
    std::string sb_;
    bool sizeDue_ = false; // the peer will send its window size
    bool typeDue_ = false; // the terminal type was asked for
    std::optional<WindowSize> size_;
    std::string terminalType_;
};

} // namespace telnet
