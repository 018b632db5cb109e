/*
 * Refuses companions on Windows: startCompanion only reports why, and the Companion it returns has
 * no channel, so send and receive answer with a fixed refusal.
 */
#include "platform/companion.h"

namespace platform {

Companion::~Companion() = default;
// Plain copies of the descriptors suffice, since none is ever opened here.
Companion::Companion(Companion&& other) noexcept = default;
Companion& Companion::operator=(Companion&& other) noexcept = default;

void Companion::close() {}

std::string Companion::send(std::string_view) {
    return "the companion is not running";
}

std::optional<std::string> Companion::receive(int, std::string* why) {
    *why = "the companion is not running";
    return std::nullopt;
}

std::string companionsProblem() {
    return "a database state needs the Linux launcher";
}

CompanionStart startCompanion(const std::string&, const std::string&) {
    CompanionStart start;
    start.error = companionsProblem();
    return start;
}

} // namespace platform
