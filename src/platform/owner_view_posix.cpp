#include "platform/owner_view.h"

#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// The colon-separated fields of each line of a system file.
template <typename Each> void eachRecord(const char* path, Each each) {
    const std::optional<std::string> text = readWholeFile(path);
    std::string_view rest = text ? std::string_view(*text) : std::string_view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::vector<std::string_view> fields;
        for (std::size_t at = 0;;) {
            const std::size_t colon = line.find(':', at);
            fields.push_back(line.substr(at, colon - at));
            if (colon == std::string_view::npos) {
                break;
            }
            at = colon + 1;
        }
        each(fields);
    }
}

std::optional<unsigned> number(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// The user's groups as a login gets them (what inetd's user field gives a
// node): the primary one from /etc/passwd, the rest from /etc/group. The
// files alone, as a static program reads them; a user they do not list
// keeps the file's group.
std::vector<gid_t> groupsOf(uid_t user, gid_t fallback) {
    std::string name;
    gid_t primary = fallback;
    eachRecord("/etc/passwd", [&](const std::vector<std::string_view>& f) {
        if (f.size() >= 4 && name.empty() && number(f[2]) == user && number(f[3])) {
            name = std::string(f[0]);
            primary = static_cast<gid_t>(*number(f[3]));
        }
    });
    std::vector<gid_t> groups = {primary};
    eachRecord("/etc/group", [&](const std::vector<std::string_view>& f) {
        if (f.size() < 4 || name.empty() || !number(f[2])) {
            return;
        }
        std::string_view members = f[3];
        while (!members.empty()) {
            const std::size_t comma = members.find(',');
            if (members.substr(0, comma) == name) {
                groups.push_back(static_cast<gid_t>(*number(f[2])));
            }
            members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
        }
    });
    return groups;
}

} // namespace

OwnerView asOwnerOf(const std::string& path,
                    const std::function<std::vector<std::string>()>& look) {
    OwnerView view;
    struct stat info {};
    if (geteuid() != 0 || ::stat(path.c_str(), &info) != 0 || info.st_uid == 0) {
        return view;
    }
    view.taken = true;
    view.uid = info.st_uid;
    const std::vector<gid_t> groups = groupsOf(info.st_uid, info.st_gid);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        view.why = std::string("cannot look as its owner: ") + std::strerror(errno);
        return view;
    }
    const pid_t child = fork();
    if (child == 0) {
        (void)::close(report[0]);
        std::string out;
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(groups[0]) != 0 ||
            setuid(info.st_uid) != 0) {
            out = std::string("\1cannot become uid ") + std::to_string(info.st_uid) + ": " +
                  std::strerror(errno) + "\n";
        } else {
            for (std::string line : look()) {
                for (char& c : line) {
                    c = c == '\n' ? ' ' : c;
                }
                out += line + "\n";
            }
        }
        std::string_view rest = out;
        while (!rest.empty()) {
            const ssize_t n = ::write(report[1], rest.data(), rest.size());
            if (n <= 0 && errno != EINTR) {
                _exit(1);
            }
            rest.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        _exit(0);
    }
    (void)::close(report[1]);
    if (child < 0) {
        (void)::close(report[0]);
        view.why = std::string("cannot look as its owner: ") + std::strerror(errno);
        return view;
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(report[0], buffer, sizeof buffer)) != 0) {
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    (void)::close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        view.why = "the look as its owner ended before it was done";
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line[0] == '\1') {
            view.why = std::string(line.substr(1));
        } else {
            view.lines.emplace_back(line);
        }
    }
    return view;
}

} // namespace platform
