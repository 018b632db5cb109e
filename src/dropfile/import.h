// A drop file's caller as a PCBOARD.SYS record: what pcbsys import writes.
#pragma once

#include "dropfile/formats.h"
#include "hostrec/pcboard_record.h"

#include <string>
#include <vector>

struct ImportedRecord {
    PcboardRecord record{};
    // One line each: a value cut to its field, a value the record has no
    // place for.
    std::vector<std::string> cut, notCarried;
    // Why no record is to be made of the reading at all, or "".
    std::string refused;
};

// The record whose launcher readings are the reading's values: every value
// the record has a place for, stored as its layout holds it; the rest as
// pcbsys new makes them (zeros).
ImportedRecord recordFromReading(const DropfileReading& reading);
