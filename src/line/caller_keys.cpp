#include "line/caller_keys.h"

namespace {

constexpr char kEscape = '\x1b';
// Enough for any answer's parameters; a longer run is no answer.
constexpr std::size_t kMaxParameters = 32;
// Answers owed are counted up to this: a door that asks in a loop cannot
// make an unbounded number of the caller's bytes count for nothing.
constexpr int kMaxOwed = 64;
// An X10 mouse report: ESC [ M and three bytes of button and position.
constexpr int kMouseReportBytes = 3;

void owe(int* count) {
    if (*count < kMaxOwed) {
        ++*count;
    }
}

bool take(int* count) {
    if (*count == 0) {
        return false;
    }
    --*count;
    return true;
}

// The private modes a set (h) or reset (l) names: ?1004 focus, ?1000,
// ?1002 and ?1003 mouse reports.
bool namesMode(std::string_view parameters, std::string_view mode) {
    if (parameters.empty() || parameters[0] != '?') {
        return false;
    }
    parameters.remove_prefix(1);
    while (!parameters.empty()) {
        const std::size_t end = parameters.find(';');
        if (parameters.substr(0, end) == mode) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        parameters.remove_prefix(end + 1);
    }
    return false;
}

// True when every byte of text is a digit or ';'.
bool numbers(std::string_view text) {
    for (char c : text) {
        if ((c < '0' || c > '9') && c != ';') {
            return false;
        }
    }
    return true;
}

} // namespace

void CallerKeys::doorSequence(std::string_view parameters, char final) {
    if (final == 'n' && (parameters == "6" || parameters == "?6")) {
        owe(&positionQueries_);
    } else if (final == 'n' && parameters == "5") {
        owe(&statusQueries_);
    } else if (final == 'c' && (parameters.empty() || parameters == "0")) {
        owe(&attributeQueries_);
    } else if (final == 'c' && (parameters == ">" || parameters == ">0")) {
        owe(&secondaryQueries_);
    } else if (final == 'h' || final == 'l') {
        const bool on = final == 'h';
        if (namesMode(parameters, "1004")) {
            focusReports_ = on;
        }
        if (namesMode(parameters, "1000") || namesMode(parameters, "1002") ||
            namesMode(parameters, "1003")) {
            mouseReports_ = on;
        }
    }
}

bool CallerKeys::isAnswer(std::string_view parameters, char final) {
    switch (final) {
    case 'R': // ESC [ row ; column R, or ESC [ ? row ; column ; page R
        return numbers(parameters.substr(!parameters.empty() && parameters[0] == '?' ? 1 : 0)) &&
               take(&positionQueries_);
    case 'n':
        return (parameters == "0" || parameters == "3") && take(&statusQueries_);
    case 'c':
        if (!parameters.empty() && parameters[0] == '?') {
            return numbers(parameters.substr(1)) && take(&attributeQueries_);
        }
        if (!parameters.empty() && parameters[0] == '>') {
            return numbers(parameters.substr(1)) && take(&secondaryQueries_);
        }
        return false;
    case 'I':
    case 'O':
        return parameters.empty() && focusReports_;
    case 'M':
    case 'm': // SGR mouse: ESC [ < button ; column ; row M or m
        return !parameters.empty() && parameters[0] == '<' && numbers(parameters.substr(1)) &&
               mouseReports_;
    default:
        return false;
    }
}

bool CallerKeys::fromCaller(std::string_view bytes) {
    using State = Sequence::State;
    bool key = false;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (caller_.state) {
        case State::Text:
            if (c == kEscape) {
                caller_.state = State::Escape;
            } else {
                key = true;
            }
            break;
        case State::Escape:
            if (c == '[') {
                caller_.state = State::Csi;
                caller_.parameters.clear();
            } else {
                key = true; // ESC and a key: Alt, or the Escape key itself
                caller_.state = c == kEscape ? State::Escape : State::Text;
            }
            break;
        case State::Csi:
            if (byte >= 0x40 && byte <= 0x7E) {
                if (c == 'M' && caller_.parameters.empty() && mouseReports_) {
                    caller_.state = State::MouseBytes;
                    caller_.mouseBytesLeft = kMouseReportBytes;
                    break;
                }
                key = key || !isAnswer(caller_.parameters, c);
                caller_.state = State::Text;
            } else if (byte >= 0x20 && byte <= 0x3F && caller_.parameters.size() < kMaxParameters) {
                caller_.parameters += c;
            } else {
                key = true; // no sequence of a terminal's: typed
                caller_.state = c == kEscape ? State::Escape : State::Text;
            }
            break;
        case State::MouseBytes:
            if (--caller_.mouseBytesLeft == 0) {
                caller_.state = State::Text;
            }
            break;
        }
    }
    return key;
}
