#include "line/telnet.h"

namespace telnet {
namespace {

constexpr unsigned char kIs = 0;
constexpr unsigned char kSend = 1;
// A subnegotiation longer than this is cut: nothing the launcher reads
// (a window size, a terminal type) is longer, and a peer cannot make the
// launcher hold without bound.
constexpr std::size_t kMaxSubnegotiation = 256;

void put(std::string* out, unsigned char verb, unsigned char option) {
    out->push_back(static_cast<char>(kIac));
    out->push_back(static_cast<char>(verb));
    out->push_back(static_cast<char>(option));
}

void subnegotiate(std::string* out, unsigned char option, std::string_view payload) {
    out->push_back(static_cast<char>(kIac));
    out->push_back(static_cast<char>(kSb));
    out->push_back(static_cast<char>(option));
    encode(payload, true, out); // a subnegotiation is no data: IACs alone doubled
    out->push_back(static_cast<char>(kIac));
    out->push_back(static_cast<char>(kSe));
}

} // namespace

void encode(std::string_view data, bool binary, std::string* out) {
    out->reserve(out->size() + data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        out->push_back(c);
        if (static_cast<unsigned char>(c) == kIac) {
            out->push_back(c);
        } else if (c == '\r' && !binary && (i + 1 == data.size() || data[i + 1] != '\n')) {
            // A CR that ends the data is sent bare too: CR NUL LF shows as
            // CR LF does.
            out->push_back('\0');
        }
    }
}

Codec::Codec(Role role) : role_(role) {}

bool Codec::wanted(bool here, unsigned char option) const {
    // The server echoes and sends everything in BINARY; it wants the
    // client's window, terminal type and BINARY. A client agrees to the
    // converse, and tells its window and terminal.
    const bool echoSide = (role_ == Role::Server) == here;
    // echoSide is true for a server's own side and for a client's view of its peer, so both roles
    // agree on who echoes. An option not listed is refused.
    switch (option) {
    case kBinary:
    case kSga:
        return true;
    case kEcho:
        return echoSide;
    case kNaws:
    case kTtype:
        return !echoSide;
    default:
        return false;
    }
}

void Codec::start(std::string* toPeer) {
    if (role_ != Role::Server) {
        // The rest (its window, its terminal) a client gives when asked.
        ask(&us_[kBinary], kWill, kBinary, toPeer);
        ask(&them_[kBinary], kDo, kBinary, toPeer);
        ask(&them_[kSga], kDo, kSga, toPeer);
        return;
    }
    // These are the server's own side; the client's side follows. SGA is not requested of the
    // client, but wanted() accepts it when offered.
    for (const unsigned char option : {kEcho, kSga, kBinary}) {
        ask(&us_[option], kWill, option, toPeer);
    }
    for (const unsigned char option : {kBinary, kNaws, kTtype}) {
        ask(&them_[option], kDo, option, toPeer);
    }
}

// Sends a request only from No. An option already on, or already asked for, is left alone, so
// calling start() again does not repeat requests.
void Codec::ask(Option* option, unsigned char verb, unsigned char code, std::string* toPeer) {
    if (option->state == Q::No) {
        option->state = Q::WantYes;
        put(toPeer, verb, code);
    } else if (option->state == Q::WantNo) {
        option->opposite = true;
    }
}

// A peer that never answers keeps this false, so whoever waits on it needs a time limit.
bool Codec::settled() const {
    for (int i = 0; i < 256; ++i) {
        for (const Option* side : {&us_[i], &them_[i]}) {
            if (side->state == Q::WantYes || side->state == Q::WantNo) {
                return false;
            }
        }
    }
    // Agreeing to an option comes before its value: the size or terminal type may still be on its
    // way.
    return !sizeDue_ && !typeDue_;
}

// Runs once per change to Yes. A terminal type has to be requested, while a client sends its
// window size unasked, so the server just notes that it is due unless one is known.
void Codec::agreed(bool here, unsigned char option, std::string* toPeer) {
    if (role_ == Role::Server && !here && option == kTtype) {
        subnegotiate(toPeer, kTtype, std::string_view("\x01", 1));
        typeDue_ = true;
    } else if (role_ == Role::Server && !here && option == kNaws) {
        sizeDue_ = !size_;
    } else if (role_ == Role::Client && here && option == kNaws && size_) {
        sendSize(toPeer);
    }
}

// Callers must make sure size_ is set. Each number goes high byte first: 300 columns become 1 44.
void Codec::sendSize(std::string* toPeer) const {
    const char payload[] = {
        static_cast<char>(size_->columns >> 8), static_cast<char>(size_->columns & 0xFF),
        static_cast<char>(size_->rows >> 8), static_cast<char>(size_->rows & 0xFF)};
    subnegotiate(toPeer, kNaws, std::string_view(payload, sizeof payload));
}

// A size given before the peer has agreed is kept, and agreed() sends it when NAWS comes on.
void Codec::setWindowSize(WindowSize size, std::string* toPeer) {
    size_ = size;
    if (role_ == Role::Client && us_[kNaws].state == Q::Yes) {
        sendSize(toPeer);
    }
}

// RFC 1143's receive rules; verb is what the peer said of option, on the
// peer's side (WILL, WONT) or on the launcher's (DO, DONT).
void Codec::command(unsigned char verb, unsigned char option, std::string* toPeer, News* news) {
    news->command = true;
    const bool here = verb == kDo || verb == kDont;
    const bool enable = verb == kWill || verb == kDo;
    Option& o = here ? us_[option] : them_[option];
    // The answer uses the opposite pair of verbs: WILL is met by DO or DONT, and DO by WILL or
    // WONT.
    const unsigned char yes = here ? kWill : kDo;
    const unsigned char no = here ? kWont : kDont;
    const Q before = o.state;
    if (enable) {
        switch (o.state) {
        case Q::No:
            if (wanted(here, option)) {
                o.state = Q::Yes;
                put(toPeer, yes, option);
            } else {
                put(toPeer, no, option);
            }
            break;
        case Q::Yes:
            break; // already on: no answer, or the two sides would loop
        case Q::WantNo:
            // A refusal answered by an acceptance is the peer's error.
            o.state = o.opposite ? Q::Yes : Q::No;
            o.opposite = false;
            break;
        case Q::WantYes:
            if (o.opposite) {
                o.state = Q::WantNo;
                o.opposite = false;
                put(toPeer, no, option);
            } else {
                // The peer has accepted our request, so nothing is sent back.
                o.state = Q::Yes;
            }
            break;
        }
    } else {
        switch (o.state) {
        // Already off, so silence; an answer here could set off an endless exchange.
        case Q::No:
            break;
        case Q::Yes:
            o.state = Q::No;
            put(toPeer, no, option);
            break;
        case Q::WantNo:
            if (o.opposite) {
                o.state = Q::WantYes;
                o.opposite = false;
                put(toPeer, yes, option);
            } else {
                o.state = Q::No;
            }
            break;
        case Q::WantYes:
            // Our request was refused. That needs no reply, and leaving WantYes lets settled()
            // become true.
            o.state = Q::No;
            o.opposite = false;
            break;
        }
    }
    // Comparing with the earlier state keeps a repeated WILL or DO from requesting the terminal
    // type or sending the size again.
    if (before != Q::Yes && o.state == Q::Yes) {
        agreed(here, option, toPeer);
    }
    // A side that turns the option off will send no value, so settled() must stop waiting for it.
    if (o.state == Q::No && !here && option == kNaws) {
        sizeDue_ = false;
    }
    if (o.state == Q::No && !here && option == kTtype) {
        typeDue_ = false;
    }
}

void Codec::subnegotiation(std::string* toPeer, News* news) {
    news->command = true;
    if (sb_.empty()) {
        return;
    }
    const auto option = static_cast<unsigned char>(sb_[0]);
    const std::string_view payload = std::string_view(sb_).substr(1);
    // A payload under four bytes is ignored and the size stays due. The bytes 0 132 0 43 give 132
    // columns and 43 rows.
    if (option == kNaws && role_ == Role::Server && payload.size() >= 4) {
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint16_t>(static_cast<unsigned char>(payload[i]));
        };
        WindowSize size;
        size.columns = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
        size.rows = static_cast<std::uint16_t>(byte(2) << 8 | byte(3));
        size_ = size;
        news->size = size;
        sizeDue_ = false;
    } else if (option == kTtype && role_ == Role::Server && !payload.empty() &&
               static_cast<unsigned char>(payload[0]) == kIs) {
        news->terminalType = std::string(payload.substr(1));
        typeDue_ = false;
    } else if (option == kTtype && role_ == Role::Client && !payload.empty() &&
               static_cast<unsigned char>(payload[0]) == kSend && us_[kTtype].state == Q::Yes) {
        // The leading zero byte is kIs; it is built by count because a "\0" literal would convert
        // to an empty string.
        subnegotiate(toPeer, kTtype, std::string(1, '\0') + terminalType_);
    }
}

// The parse state outlives the call, so a command may be split anywhere between two reads. If
// several window sizes arrive in one read, news holds the last.
News Codec::decode(std::string_view bytes, std::string* data, std::string* toPeer) {
    News news;
    data->reserve(data->size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (parse_) {
        case Parse::Data:
            if (c == kIac) {
                parse_ = Parse::Iac;
            } else if (afterCr_ && !peerBinary() &&
                       (c == '\0' || (c == '\n' && role_ == Role::Server))) {
                // The NVT's bare CR, and a caller's Enter: one CR for the
                // door. A door's CR LF is its new line, kept.
                afterCr_ = false;
            } else {
                // Remembered across reads: a caller's CR at the end of one and LF at the start of
                // the next still give a single CR outside BINARY.
                afterCr_ = c == '\r';
                data->push_back(static_cast<char>(c));
            }
            break;
        case Parse::Iac:
            parse_ = Parse::Data;
            // A doubled IAC is one data byte of 255.
            if (c == kIac) {
                afterCr_ = false;
                data->push_back(static_cast<char>(c));
            } else if (c == kWill || c == kWont || c == kDo || c == kDont) {
                verb_ = c;
                parse_ = Parse::Verb;
            } else if (c == kSb) {
                sb_.clear();
                parse_ = Parse::Sb;
            } else {
                news.command = true; // NOP, GA, AYT, a stray SE: nothing for the door
            }
            break;
        case Parse::Verb:
            parse_ = Parse::Data;
            command(verb_, c, toPeer, &news);
            break;
        case Parse::Sb:
            // Bytes past the limit are dropped, but parsing goes on to the closing IAC so that the
            // rest is not taken for data.
            if (c == kIac) {
                parse_ = Parse::SbIac;
            } else if (sb_.size() < kMaxSubnegotiation) {
                sb_.push_back(static_cast<char>(c));
            }
            break;
        case Parse::SbIac:
            if (c == kIac) {
                parse_ = Parse::Sb;
                if (sb_.size() < kMaxSubnegotiation) {
                    sb_.push_back(static_cast<char>(c));
                }
                break;
            }
            parse_ = Parse::Data;
            subnegotiation(toPeer, &news);
            if (c != kSe) {
                // An unterminated subnegotiation ends at the next command,
                // which is read as one (RFC 854 leaves it open).
                parse_ = Parse::Iac;
                // Steps back so the loop reads this byte again as the command after IAC. At i = 0
                // the unsigned index wraps, and the loop's increment brings it back to 0.
                --i;
            }
            break;
        }
    }
    return news;
}

} // namespace telnet
