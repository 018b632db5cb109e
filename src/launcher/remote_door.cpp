/*
 * Turns a remote door's written settings into checked fields, and those fields into the bytes and
 * arguments a connection starts with. parseRemoteUrl and parseVia both end in hostAndPort, which
 * strips the brackets of an IPv6 address; sshCommand puts them back for the door. The parsers may
 * have filled part of their result before a failure, so it counts only once they return "".
 * remoteFieldProblem tests a text's placeholders, as expandRemoteFields copies unknown ones
 * without a word.
 */
#include "launcher/remote_door.h"

#include "util/text.h"

namespace {

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool isUserCharacter(char c) {
    return isHostCharacter(c) || c == '_' || c == '+' || c == '[' || c == ']' || c == '=';
}

// HOST[:PORT] (or [V6][:PORT]) into door; "" or what is wrong.
std::string hostAndPort(std::string_view text, int defaultPort, std::string* host, int* port) {
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1 ||
            text.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") !=
                std::string_view::npos) {
            return "'" + std::string(text) + "' is not [an IPv6 address]";
        }
        *host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        // An address without brackets is cut at its first colon, so IPv6 needs them: "fe80::1"
        // gives host "fe80" and rest "::1", which the port check refuses.
        const std::size_t colon = text.find(':');
        *host = std::string(text.substr(0, colon));
        rest = colon == std::string_view::npos ? "" : text.substr(colon);
        if (host->empty() || host->front() == '-' || host->front() == '.') {
            return "no host";
        }
        for (char c : *host) {
            if (!isHostCharacter(c)) {
                return "'" + *host + "' is not a host name or address";
            }
        }
    }
    *port = defaultPort;
    if (!rest.empty()) {
        const std::string_view digits = rest.substr(1);
        // rest still starts with its separator. The five-digit cap comes before std::stoi, which
        // would throw on a number too long for an int; ":65535" passes, ":0" and ":65536" do not.
        if (rest.front() != ':' || digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(digits)) < 1 || std::stoi(std::string(digits)) > 65535) {
            return "'" + std::string(rest) + "' is not :PORT (1 to 65535)";
        }
        *port = std::stoi(std::string(digits));
    }
    return "";
}

std::string cut(std::string_view part) {
    return std::string(part.substr(0, part.find('\0')));
}

} // namespace

std::string shownUrl(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t at = url.rfind('@');
    if (scheme == std::string_view::npos || at == std::string_view::npos || at < scheme) {
        return std::string(url);
    }
    const std::size_t colon = url.find(':', scheme + 3);
    if (colon == std::string_view::npos || colon > at) {
        return std::string(url);
    }
    return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

bool looksRemote(std::string_view text) {
    return text.rfind("rlogin://", 0) == 0 || text.rfind("telnet://", 0) == 0;
}

std::string parseRemoteUrl(std::string_view url, RemoteDoor* door) {
    door->url = std::string(url);
    std::string_view rest;
    if (url.rfind("rlogin://", 0) == 0) {
        door->protocol = RemoteDoor::Protocol::Rlogin;
        rest = url.substr(9);
    } else if (url.rfind("telnet://", 0) == 0) {
        door->protocol = RemoteDoor::Protocol::Telnet;
        rest = url.substr(9);
    } else {
        return "'" + std::string(url) +
               "' is not rlogin://[USER@]HOST[:PORT] or "
               "telnet://HOST[:PORT]";
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        // Tested ahead of the character check, whose message would repeat the user text and the
        // password with it.
        if (user.find(':') != std::string_view::npos) {
            return "a password in the URL: the door's user goes before '@' alone";
        }
        if (door->protocol == RemoteDoor::Protocol::Telnet) {
            return "a telnet door has no user in its URL";
        }
        for (char c : user) {
            if (!isUserCharacter(c)) {
                return "'" + std::string(user) + "' is not a user name";
            }
        }
        door->user = std::string(user);
        rest = rest.substr(at + 1);
    }
    const int defaultPort = door->protocol == RemoteDoor::Protocol::Rlogin ? 513 : 23;
    if (std::string why = hostAndPort(rest, defaultPort, &door->host, &door->port); !why.empty()) {
        return why;
    }
    return "";
}

std::string parseVia(std::string_view via, SshTunnel* tunnel) {
    const std::string_view prefix = "ssh:";
    if (via.substr(0, prefix.size()) != prefix) {
        return "'" + std::string(via) + "' is not ssh:USER@HOST[:PORT]";
    }
    via.remove_prefix(prefix.size());
    const std::size_t at = via.find('@');
    if (at == std::string_view::npos || at == 0) {
        return "ssh: needs USER@HOST";
    }
    tunnel->user = std::string(via.substr(0, at));
    for (char c : tunnel->user) {
        if (!isUserCharacter(c) || c == '[') {
            return "'" + tunnel->user + "' is not a user name";
        }
    }
    // isUserCharacter lets '-' through, so a leading one needs this test.
    if (tunnel->user.front() == '-') {
        return "'" + tunnel->user + "' is not a user name";
    }
    return hostAndPort(via.substr(at + 1), 22, &tunnel->host, &tunnel->port);
}

std::vector<std::string> sshCommand(const SshTunnel& tunnel, const RemoteDoor& door,
                                    const std::string& key, const std::string& knownHosts,
                                    int connectSeconds) {
    // A colon in door.host means an IPv6 address, which hostAndPort stored without brackets; ssh
    // -W needs them to tell address from port: host "::1" with port 23 gives "[::1]:23".
    const std::string target = door.host.find(':') != std::string::npos
                                   ? "[" + door.host + "]:" + std::to_string(door.port)
                                   : door.host + ":" + std::to_string(door.port);
    std::vector<std::string> argv = {"ssh",
                                     "-W",
                                     target,
                                     "-p",
                                     std::to_string(tunnel.port),
                                     "-o",
                                     "BatchMode=yes",
                                     "-o",
                                     "ConnectTimeout=" + std::to_string(connectSeconds),
                                     "-o",
                                     "ServerAliveInterval=30",
                                     "-T"};
    // IdentitiesOnly keeps ssh from offering an agent's other keys. Options go in here, before the
    // "--" that ends them.
    if (!key.empty()) {
        argv.insert(argv.end(), {"-i", key, "-o", "IdentitiesOnly=yes"});
    }
    if (!knownHosts.empty()) {
        argv.insert(argv.end(), {"-o", "UserKnownHostsFile=" + knownHosts});
    }
    // "--" and a user that cannot start with "-": nothing here is an option.
    argv.insert(argv.end(), {"-l", tunnel.user, "--", tunnel.host});
    return argv;
}

std::string rloginHandshake(std::string_view clientUser, std::string_view serverUser,
                            std::string_view terminal, std::string_view speed) {
    // Built with a count, because the literal "\0" would convert to an empty string. For bob, bob,
    // ansi and 38400 the result is NUL bob NUL bob NUL ansi/38400 NUL; an empty speed drops the
    // slash too. Without cut, a NUL inside a part would shift the parts after it.
    std::string out(1, '\0');
    out += cut(clientUser) + '\0' + cut(serverUser) + '\0' + cut(terminal);
    if (!speed.empty()) {
        out += "/" + cut(speed);
    }
    return out + '\0';
}

std::string rloginWindow(std::uint16_t columns, std::uint16_t rows) {
    std::string out = "\xff\xffss";
    // Rows go before columns, the reverse of the parameters. 80 columns by 25 rows gives 00 19 00
    // 50 and four zero bytes after the marker, twelve bytes in all.
    for (const std::uint16_t value : {rows, columns, std::uint16_t{0}, std::uint16_t{0}}) {
        out += static_cast<char>(value >> 8U);
        out += static_cast<char>(value & 0xFFU);
    }
    return out;
}

namespace {

struct RemoteFieldName {
    std::string_view name;
    std::string RemoteFields::*value;
};
constexpr RemoteFieldName kRemoteFields[] = {
    {"{handle}", &RemoteFields::handle},
    {"{tag}", &RemoteFields::tag},
    {"{term}", &RemoteFields::term},
};

// at must not lie past the end of written, or substr throws; a field cut short by the end compares
// unequal. Each name ends in '}', so none is the start of another and the table's order does not
// matter.
const RemoteFieldName* remoteFieldAt(std::string_view written, std::size_t at) {
    for (const RemoteFieldName& field : kRemoteFields) {
        if (written.substr(at, field.name.size()) == field.name) {
            return &field;
        }
    }
    return nullptr;
}

} // namespace

std::string remoteFieldProblem(std::string_view written) {
    for (std::size_t open = written.find('{'); open != std::string_view::npos;
         open = written.find('{', open + 1)) {
        if (remoteFieldAt(written, open) == nullptr) {
            std::vector<std::string_view> names;
            for (const RemoteFieldName& field : kRemoteFields) {
                names.push_back(field.name);
            }
            const std::string_view rest = written.substr(open);
            return "'" + std::string(rest.substr(0, rest.find('}') + 1)) + "' is not " +
                   choiceList(names);
        }
    }
    return "";
}

std::string expandRemoteFields(std::string_view written, const RemoteFields& values) {
    std::string out;
    for (std::size_t i = 0; i < written.size();) {
        // The scan runs over written, never over out: a handle that happens to hold "{tag}" is
        // copied as it is, not expanded again.
        if (const RemoteFieldName* field = remoteFieldAt(written, i)) {
            out += values.*(field->value);
            i += field->name.size();
        } else {
            out += written[i++];
        }
    }
    return out;
}
