// The caller the drop-file tests write and read.
#pragma once

#include "dropfile/values.h"
#include "hostrec/pcboard_record.h"

inline PcboardRecord dropfileCaller() {
    PcboardRecord record{};
    record.setFullName("JOHN DOE");
    record.setFirstName("JOHN");
    record.setPassword("SECRET");
    record.setConnectSpeed("2400");
    record.setCommPort('2');
    record.setAnsiFlag(0);   // read as ANSI on
    record.setNodeNumber(2); // node 3
    setHostWord(record, kMinutesLeft, 45);
    setHostBytes(record, kEventTime, "23:30");
    return record;
}
