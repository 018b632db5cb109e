// The caller profile: the nine caller values the launcher derives from the
// host record, and the trimming the delivery modes apply to them.
#pragma once

#include "hostrec/pcboard_record.h"
#include "util/text.h"

#include <string>

struct CallerProfile {
    std::string fullName;       // 25 characters, blank-filled
    std::string connectSpeed;   // 5 characters, blank-filled
    std::string password;       // 12 characters, blank-filled
    std::string commPort;       // one digit
    std::string ansiMode;       // "ON" or "OFF"
    std::string nodeNumber;     // decimal
    std::string conferenceArea; // signed decimal
    std::string firstName;      // 15 characters, blank-filled
    std::string languageExt;    // 4 characters, blank-filled
};

// Entry i is the digit i + 1.
extern const char* const kDigitStrings[9];
extern const char* const kOnOffStrings[2];

CallerProfile buildCallerProfile(const PcboardRecord& record);

// The profile texts of the record's byte fields. Bytes outside the
// tables still give a digit or "0", never an index outside them.
std::string commPortText(std::int16_t byte);
std::string nodeNumberText(std::int16_t byte);
std::string ansiModeText(std::int16_t byte);

// trimUpper with Case::Upper on the five values /R and /F deliver: ANSI mode,
// comm port, password, connect speed and full name.
void trimDeliveredValues(CallerProfile& profile);

// text with every CR and LF turned into a blank: a file line holds one value,
// and a line break from the record would move every later value.
std::string oneLine(std::string text);
