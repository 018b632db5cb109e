// A door on another system, reached over rlogin (RFC 1282) or telnet, and
// what the launcher says to it first. Texts only: the connection is the
// platform's (DoorTerminal::connectRemote), the run remote_launch's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RemoteDoor {
    enum class Protocol { Rlogin, Telnet } protocol = Protocol::Rlogin;
    std::string user; // rlogin: the server user, from the URL
    std::string host;
    int port = 0;
    std::string url; // as written, for the log and the messages
};

// Parses rlogin://[USER@]HOST[:PORT] or telnet://HOST[:PORT] (a host name,
// an IPv4 address or [an IPv6 one]); "" or what is wrong. Never a password:
// "USER:PASSWORD@" is refused, so that none reaches a log or a message.
[[nodiscard]] std::string parseRemoteUrl(std::string_view url, RemoteDoor* door);

// url as a log or a message may show it: a password someone put in it
// ("USER:PASSWORD@") written as "***".
std::string shownUrl(std::string_view url);

// True when text reads as a remote door's URL ("rlogin://", "telnet://"),
// right or not.
bool looksRemote(std::string_view text);

// The tunnel of via = ssh:USER@HOST[:PORT].
struct SshTunnel {
    std::string user, host;
    int port = 22;
};
[[nodiscard]] std::string parseVia(std::string_view via, SshTunnel* tunnel);

// The ssh command that carries the connection to door (ssh -W), with the
// sysop's key and known hosts where given: no password is ever asked for
// (BatchMode), and the server's key is checked against known hosts.
std::vector<std::string> sshCommand(const SshTunnel& tunnel, const RemoteDoor& door,
                                    const std::string& key, const std::string& knownHosts,
                                    int connectSeconds);

// A remote door as a run is given it: the URL, and the catalogue's keys for
// it (the users and terminal as written, placeholders in them; "" for the
// defaults).
struct RemoteLaunch {
    RemoteDoor door;
    std::string serverUser, clientUser, term, tag;
    std::optional<SshTunnel> via;
    std::string sshKey, knownHosts;
    int connectSeconds = 10;
    std::optional<std::string> failedMessage; // to the caller; else the default
};

// What the users and terminal of an rlogin door may hold, {handle}, {tag}
// and {term}, and the values they take.
struct RemoteFields {
    std::string handle, tag, term;
};

// "" when every "{" of written opens one of those fields; else which does
// not, "'{x}' is not {handle}, {tag} or {term}".
[[nodiscard]] std::string remoteFieldProblem(std::string_view written);

// written with each field replaced by its value.
[[nodiscard]] std::string expandRemoteFields(std::string_view written, const RemoteFields& values);

// The rlogin client's first write: NUL, the client user, NUL, the server
// user, NUL, terminal/speed, NUL. Each part is cut at its first NUL.
std::string rloginHandshake(std::string_view clientUser, std::string_view serverUser,
                            std::string_view terminal, std::string_view speed);

// The window size an rlogin server asked for (its urgent 0x80): FF FF s s,
// then rows, columns, and the pixels (0), each 16 bits, high byte first.
std::string rloginWindow(std::uint16_t columns, std::uint16_t rows);
