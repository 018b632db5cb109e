// A state that is a database: a libpq connection URI where a state
// directory would be named. Such a URI may carry a password, which no
// message, log line or listing may show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True for "postgresql://..." and "postgres://...".
bool isDatabaseUri(std::string_view state);

// The URI with its password left out (the one after "user:" and a
// password= parameter), to be named in messages.
std::string uriWithoutPassword(std::string_view uri);

// The password's texts as the URI holds them, percent-encoded and decoded;
// empty when it has none.
std::vector<std::string> uriSecrets(std::string_view uri);

// text with every secret in it replaced by "***".
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets);
