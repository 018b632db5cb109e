/*
 * Turns a host record into the texts of a CallerProfile. buildCallerProfile takes the text fields
 * as their getters give them, still blank-filled, and sends port, ANSI flag and node through
 * converters that have an answer for any byte. Trimming and the removal of line breaks are
 * separate steps, left to whoever uses the profile.
 */
#include "hostrec/caller_profile.h"

const char* const kDigitStrings[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
const char* const kOnOffStrings[2] = {"ON", "OFF"};

std::string commPortText(std::int16_t byte) {
    if (byte >= '1' && byte <= '9') {
        return kDigitStrings[byte - '1'];
    }
    // Some hosts store the port as a number; a local session stores "0".
    if (byte >= 0 && byte <= 9) {
        return std::string(1, static_cast<char>('0' + byte));
    }
    return "0";
}

std::string nodeNumberText(std::int16_t byte) {
    if (byte >= 0 && byte <= 8) {
        // The byte holds the node less one: 0 gives "1" and 8 gives "9", while 9 goes on to the
        // line below and gives "10". A negative byte gives "0".
        return kDigitStrings[byte];
    }
    return byte > 8 ? std::to_string(byte + 1) : std::string("0");
}

std::string ansiModeText(std::int16_t byte) {
    return kOnOffStrings[byte == 0 ? 0 : 1];
}

CallerProfile buildCallerProfile(const PcboardRecord& record) {
    CallerProfile profile;
    profile.fullName = record.getFullName();
    profile.connectSpeed = record.getConnectSpeed();
    profile.password = record.getPassword();
    profile.commPort = commPortText(record.getCommPort());
    profile.ansiMode = ansiModeText(record.getAnsiFlag());
    profile.nodeNumber = nodeNumberText(record.getNodeNumber());
    profile.firstName = record.getFirstName();
    profile.conferenceArea = std::to_string(record.getConferenceArea());
    profile.languageExt = record.getLanguageExt();
    return profile;
}

void trimDeliveredValues(CallerProfile& profile) {
    for (std::string* value : {&profile.ansiMode, &profile.commPort, &profile.password,
                               &profile.connectSpeed, &profile.fullName}) {
        trimUpper(*value, Case::Upper);
    }
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            // One blank for each character keeps the length, so CR LF becomes two blanks.
            c = ' ';
        }
    }
    return text;
}
