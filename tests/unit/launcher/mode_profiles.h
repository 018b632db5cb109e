// The caller profiles the delivery modes' tests hand over.
#pragma once

#include "hostrec/caller_profile.h"

#include <string>

// The profile of a record after the modes' trimming.
inline CallerProfile trimmedProfile() {
    CallerProfile p;
    p.fullName = "JOHN DOE";
    p.connectSpeed = "2400";
    p.password = "SECRET";
    p.commPort = "2";
    p.ansiMode = "ON";
    return p;
}

// The profile as built from a record: text at full width.
inline CallerProfile fullWidthProfile() {
    CallerProfile p;
    p.fullName = "john doe" + std::string(17, ' ');
    p.connectSpeed = "2400 ";
    p.password = "secret" + std::string(6, ' ');
    p.commPort = "2";
    p.ansiMode = "ON";
    p.nodeNumber = "3";
    p.conferenceArea = "-7";
    p.firstName = "john" + std::string(11, ' ');
    p.languageExt = ".fr ";
    return p;
}
