#include "dropfile/import.h"

#include "dropfile/values.h"

namespace {

constexpr std::size_t kRateWidth = 5; // connect speed and DTE rate: five characters

// The longest part of a value a message shows.
constexpr std::size_t kShownLength = 40;

// A value as a message shows it, between double quotes: control bytes as
// \xNN (a raw CR would rewrite the sysop's log line), cut short.
std::string shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShownLength; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || text[i] == '"' || text[i] == '\\') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += text[i];
        }
    }
    return out + (text.size() > kShownLength ? "...\"" : "\"");
}

enum class Secret { No, Yes };

// Stores text through setter, saying so when the field cuts it; a secret
// is never shown.
void storeText(ImportedRecord& out, const char* what, const std::string& text, std::size_t width,
               void (PcboardRecord::*setter)(std::string_view), Secret secret = Secret::No) {
    if (text.size() > width) {
        out.cut.push_back(std::string(what) + (secret == Secret::Yes ? "" : " " + shown(text)) +
                          " is cut to the record's " + std::to_string(width) + " characters");
    }
    (out.record.*setter)(text);
}

void storeRates(ImportedRecord& out, const DropfileReading& r) {
    const std::optional<std::string>& speed = r.speed ? r.speed : r.dte;
    if (speed && speed->size() <= kRateWidth) {
        out.record.setConnectSpeed(*speed);
    } else if (speed) {
        out.notCarried.push_back("the connect speed " + *speed + " has more digits than the " +
                                 "record's 5");
    }
    if (r.dte && r.dte->size() <= kRateWidth) {
        setHostBytes(out.record, kDteRate, *r.dte);
    } else if (r.dte && !r.speed) {
        // Said above as the connect speed.
    } else if (r.dte) {
        out.notCarried.push_back("the DTE rate " + *r.dte + " has more digits than the record's 5");
    }
}

void storeGraphics(ImportedRecord& out, const DropfileReading& r) {
    std::optional<bool> ansi = r.ansi;
    if (r.graphics) {
        ansi = *r.graphics == "GR";
        setHostBytes(out.record, kGraphicsByte,
                     *r.graphics == "GR"   ? "Y"
                     : *r.graphics == "NG" ? "N"
                                           : "7");
    }
    if (ansi) {
        out.record.setAnsiFlag(*ansi ? 0 : 1); // the byte the launcher reads as ON is 0
    }
}

void sayNotCarried(ImportedRecord& out, const DropfileReading& r) {
    if (r.security) {
        out.notCarried.push_back("the security level " + std::to_string(*r.security) +
                                 " has no place in the record (pcbsys dropfile takes it as "
                                 "--security)");
    }
    if (r.board && !r.board->empty()) {
        out.notCarried.push_back("the board name " + shown(*r.board) +
                                 " has no place in the record (pcbsys dropfile takes it as "
                                 "--board)");
    }
    if (r.sysop && !r.sysop->empty()) {
        out.notCarried.push_back("the sysop name " + shown(*r.sysop) +
                                 " has no place in the record (pcbsys dropfile takes it as "
                                 "--sysop)");
    }
    if (r.commType == CommType::Socket || r.socketHandle) {
        out.notCarried.push_back(
            "comm type 2, socket handle " + std::to_string(r.socketHandle.value_or(0)) +
            ": the record has no place for a socket (pcbsys dropfile takes it as "
            "--socket-handle)");
    }
}

} // namespace

ImportedRecord recordFromReading(const DropfileReading& r) {
    ImportedRecord out;
    std::optional<std::string> name = r.name;
    if (!name && (r.first || r.last)) {
        const std::string first = r.first.value_or(""), last = r.last.value_or("");
        name = first + (first.empty() || last.empty() ? "" : " ") + last;
    }
    if (name) {
        storeText(out, "the full name", *name, 25, &PcboardRecord::setFullName);
    }
    const std::optional<std::string> first =
        r.first ? r.first
        : name  ? std::optional<std::string>(splitFirstWord(*name).first)
                : std::nullopt;
    if (first) {
        storeText(out, "the first name", *first, 15, &PcboardRecord::setFirstName);
    }
    if (r.password) {
        storeText(out, "the password", *r.password, 12, &PcboardRecord::setPassword, Secret::Yes);
    }
    storeRates(out, r);
    if (r.port) {
        out.record.setCommPort(static_cast<std::int8_t>('0' + *r.port));
    }
    storeGraphics(out, r);
    if (r.node) {
        // The launcher reads the byte as the node less one; node 0 is a byte
        // it reads as no node at all.
        out.record.setNodeNumber(static_cast<std::int8_t>(*r.node - 1));
    }
    if (r.minutes && *r.minutes < 1) {
        // The record cannot tell 0 from no value, which the launcher reads
        // as an hour: the caller would be given time the host did not give.
        out.refused = "the caller has less than a minute left, which the record cannot hold";
    } else if (r.minutes) {
        setHostWord(out.record, kMinutesLeft, *r.minutes);
    }
    if (r.userRecord) {
        out.record.setUserRecordNumber(static_cast<std::int16_t>(*r.userRecord));
    }
    if (r.login) {
        setHostBytes(out.record, kLoginTime, *r.login);
    }
    if (r.event) {
        setHostBytes(out.record, kEventTime, *r.event);
    }
    if (r.errorFree && *r.errorFree) {
        setHostBytes(out.record, kErrorFreeFlag, "-1");
    }
    sayNotCarried(out, r);
    return out;
}
