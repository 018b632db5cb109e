#include "dropfile/values.h"

#include "dropfile_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(DropfileValues, FromTheRecordWithTheSysopsSettings) {
    PcboardRecord record = dropfileCaller();
    record.setPassword("            "); // all blanks: no password
    DropfileValues v = dropfileValues(record, DropfileSettings{});
    EXPECT_EQ(v.name, "JOHN DOE");
    EXPECT_EQ(v.first, "JOHN");
    EXPECT_EQ(v.last, "DOE");
    EXPECT_EQ(v.password, "") << "a blank would read as a password";
    EXPECT_EQ(v.node, "3");
    EXPECT_EQ(v.minutes, 45);
    EXPECT_EQ(v.event, "23:30");
    EXPECT_EQ(v.login, "00:00") << "no time in the record";
    EXPECT_TRUE(v.ansi());
    DropfileSettings settings;
    settings.minutes = 10;
    settings.socketHandle = 7;
    v = dropfileValues(record, settings);
    EXPECT_EQ(v.minutes, 10);
    EXPECT_EQ(v.commType, CommType::Socket) << "a handle makes it a socket door's";
    setHostWord(record, kMinutesLeft, 0);
    EXPECT_EQ(dropfileValues(record, {}).minutes, 60) << "no time in the record: an hour";
}

TEST(DropfileValues, TheSmallReadingsOfText) {
    const struct {
        const char* text;
        const char* clock;
    } clocks[] = {{"23:59", "23:59"}, {"00:00", "00:00"}, {"24:00", "00:00"},
                  {"12:60", "00:00"}, {"1:30", "00:00"},  {"12:3x", "00:00"}};
    for (const auto& c : clocks) {
        EXPECT_EQ(clockTime(c.text), c.clock) << c.text;
    }
    const struct {
        const char* node;
        const char* upper;
        const char* lower;
    } names[] = {{"3", "DORINFO3.DEF", "dorinfo3.def"},  {"10", "DORINFOA.DEF", "dorinfoA.def"},
                 {"35", "DORINFOZ.DEF", "dorinfoZ.def"}, {"36", "DORINFO1.DEF", "dorinfo1.def"},
                 {"0", "DORINFO1.DEF", "dorinfo1.def"},  {"x", "DORINFO1.DEF", "dorinfo1.def"}};
    for (const auto& c : names) {
        EXPECT_EQ(dorinfoName(c.node, false), c.upper) << c.node;
        EXPECT_EQ(dorinfoName(c.node, true), c.lower) << c.node;
    }
    EXPECT_EQ(splitFirstWord("  JOHN  VAN DOE "),
              (std::pair<std::string, std::string>{"JOHN", "VAN DOE"}));
    EXPECT_EQ(splitFirstWord("CHER"), (std::pair<std::string, std::string>{"CHER", ""}));
    EXPECT_EQ(settingNameProblem(std::string(kMaxSettingName, 'b')), "");
    EXPECT_NE(settingNameProblem(std::string(kMaxSettingName + 1, 'b')), "");
    EXPECT_NE(settingNameProblem("Bad\nBoard"), "");
}

} // namespace
