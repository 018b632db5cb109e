#include "dropfile/import.h"

#include "dropfile/values.h"

#include <gtest/gtest.h>

namespace {

TEST(DropfileImport, AReadingBecomesTheRecordTheLauncherReads) {
    DropfileReading reading;
    reading.first = "JOHN";
    reading.last = "DOE";
    reading.node = 3;
    reading.minutes = 45;
    reading.graphics = "GR";
    reading.port = 2;
    const ImportedRecord imported = recordFromReading(reading);
    EXPECT_EQ(imported.refused, "");
    EXPECT_TRUE(imported.cut.empty());
    EXPECT_EQ(imported.record.getFullName().substr(0, 9), "JOHN DOE ");
    EXPECT_EQ(imported.record.getNodeNumber(), 2) << "the byte is the node less one";
    EXPECT_EQ(imported.record.getAnsiFlag(), 0) << "the byte read as ANSI on";
    EXPECT_EQ(imported.record.getCommPort(), '2');
    EXPECT_EQ(hostWord(imported.record, kMinutesLeft), 45);
}

TEST(DropfileImport, WhatTheRecordCannotHoldIsSaidNeverLostInSilence) {
    DropfileReading reading;
    reading.name = std::string(30, 'N');
    reading.password = "a-long-secret-password";
    reading.security = 100;
    const ImportedRecord imported = recordFromReading(reading);
    // The full name, the first name taken from it, and the password.
    ASSERT_EQ(imported.cut.size(), 3U);
    EXPECT_NE(imported.cut[0].find("is cut to the record's 25 characters"), std::string::npos);
    EXPECT_NE(imported.cut[1].find("is cut to the record's 15 characters"), std::string::npos);
    EXPECT_EQ(imported.cut[2], "the password is cut to the record's 12 characters")
        << "a password is never shown";
    ASSERT_EQ(imported.notCarried.size(), 1U);
    EXPECT_NE(imported.notCarried[0].find("security level 100"), std::string::npos);
    reading = DropfileReading{};
    reading.minutes = 0;
    EXPECT_NE(recordFromReading(reading).refused, "") << "0 would read as an hour";
}

} // namespace
