/*
 * Finds where a database URI holds a password, as positions, and uses them both to cut it out and
 * to hide it elsewhere. userinfoPassword looks before the '@' and passwordParameters in the query,
 * and both give half-open ranges into the text they were handed. uriSecrets turns those ranges
 * into strings, which withoutSecrets then blanks out of another text. uriWithoutPassword erases
 * the first kind by its range but rebuilds the query parameter by parameter.
 */
#include "util/database_uri.h"

#include <optional>
#include <utility>

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

// 0 doubles as "no known scheme", which isDatabaseUri and userinfoPassword test for. The
// comparison is case-sensitive.
std::size_t schemeLength(std::string_view uri) {
    for (std::string_view scheme : kSchemes) {
        if (uri.substr(0, scheme.size()) == scheme) {
            return scheme.size();
        }
    }
    return 0;
}

// Where the authority ends: the path, the query or the end.
std::size_t authorityEnd(std::string_view uri, std::size_t from) {
    const std::size_t end = uri.find_first_of("/?", from);
    return end == std::string_view::npos ? uri.size() : end;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands: "%4" stays "%4", while
        // "%41" gives 4 * 16 + 1 = 65, 'A'.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The password in "user:password@", as [begin, end) of uri.
std::optional<std::pair<std::size_t, std::size_t>> userinfoPassword(std::string_view uri) {
    const std::size_t start = schemeLength(uri);
    const std::size_t end = authorityEnd(uri, start);
    // The last '@' of the authority, so that one inside the password stays part of it and one in
    // the path or query is not taken. rfind includes its start position, hence end - 1; the test
    // for 0 keeps that from wrapping.
    const std::size_t at = uri.rfind('@', end == 0 ? 0 : end - 1);
    if (start == 0 || at == std::string_view::npos || at < start) {
        return std::nullopt;
    }
    // The first colon ends the user name, so "u:a:b@" has the password "a:b". A colon past the '@'
    // belongs to the host's port.
    const std::size_t colon = uri.find(':', start);
    if (colon == std::string_view::npos || colon > at) {
        return std::nullopt;
    }
    return std::pair{colon + 1, at};
}

// Each password=VALUE parameter of the query, as [begin, end) of the value.
std::vector<std::pair<std::size_t, std::size_t>> passwordParameters(std::string_view uri) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t i = uri.find('?');
    while (i != std::string_view::npos && i < uri.size()) {
        const std::size_t begin = i + 1;
        std::size_t end = uri.find('&', begin);
        end = end == std::string_view::npos ? uri.size() : end;
        constexpr std::string_view kKey = "password=";
        if (uri.substr(begin, kKey.size()) == kKey) {
            found.emplace_back(begin + kKey.size(), end);
        }
        // The '&' found here plays the part of the '?' in the next round, as begin is one past it.
        i = end == uri.size() ? std::string_view::npos : end;
    }
    return found;
}

} // namespace

bool isDatabaseUri(std::string_view state) {
    return schemeLength(state) != 0;
}

std::string uriWithoutPassword(std::string_view uri) {
    const std::size_t question = uri.find('?');
    std::string out(uri.substr(0, question));
    if (const auto password = userinfoPassword(out)) {
        out.erase(password->first - 1, password->second - password->first + 1); // the ':' too
    }
    if (question == std::string_view::npos) {
        return out;
    }
    std::string query;
    std::string_view rest = uri.substr(question + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view parameter = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (parameter.substr(0, 9) != "password=") {
            query += (query.empty() ? "" : "&") + std::string(parameter);
        }
    }
    // A query that held nothing but passwords loses its '?' as well.
    return query.empty() ? out : out + "?" + query;
}

std::vector<std::string> uriSecrets(std::string_view uri) {
    std::vector<std::pair<std::size_t, std::size_t>> spans = passwordParameters(uri);
    if (const auto password = userinfoPassword(uri)) {
        spans.push_back(*password);
    }
    std::vector<std::string> secrets;
    for (const auto& [begin, end] : spans) {
        if (end > begin) {
            const std::string_view raw = uri.substr(begin, end - begin);
            secrets.emplace_back(raw);
            // A message may quote either form, so the decoded one is added when it differs.
            if (std::string decoded = percentDecoded(raw); decoded != raw) {
                secrets.push_back(std::move(decoded));
            }
        }
    }
    return secrets;
}

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // An empty text is found at every position, so the loop below would insert stars without
        // end.
        if (secret.empty()) {
            continue;
        }
        // The search goes on after the 3 stars just written; otherwise a secret of "*" would be
        // found in its own replacement forever.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
        }
    }
    return text;
}
