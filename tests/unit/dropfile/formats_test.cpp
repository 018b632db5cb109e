#include "dropfile/formats.h"

#include "dropfile/place.h"
#include "dropfile_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each format's table is its writer's and its reader's: what one writes the
// other reads back, for every value the format carries.
TEST(DropfileFormats, WhatEachFormatWritesItReadsBack) {
    const DropfileValues values = dropfileValues(dropfileCaller(), DropfileSettings{});
    std::vector<DropfileChoice> all;
    ASSERT_EQ(chooseFormats({"all"}, &all), "");
    for (const DropfileChoice& choice : all) {
        const std::string text = writeDropfile(*choice.format, values);
        DropfileReading reading;
        const DropfileProblem problem = readDropfile(*choice.format, text, &reading);
        EXPECT_EQ(problem.what, "") << choice.key << " line " << problem.line;
        EXPECT_TRUE(reading.name || reading.first) << choice.key << " names no caller";
        if (reading.name) {
            EXPECT_EQ(*reading.name, "JOHN DOE") << choice.key;
        }
        if (reading.first) {
            EXPECT_EQ(*reading.first, "JOHN") << choice.key;
        }
        if (reading.node) {
            EXPECT_EQ(*reading.node, 3) << choice.key;
        }
        if (reading.minutes) {
            EXPECT_EQ(*reading.minutes, 45) << choice.key;
        }
        if (reading.password) {
            EXPECT_EQ(*reading.password, "SECRET") << choice.key;
        }
        // A DOS text file: the reader takes CR LF as well.
        std::string crlf;
        for (const char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        DropfileReading again;
        EXPECT_EQ(readDropfile(*choice.format, crlf, &again).what, "") << choice.key;
        EXPECT_EQ(again.name, reading.name) << choice.key;
    }
}

TEST(DropfileFormats, AFileDoorsWouldChokeOnIsRefusedAtItsLine) {
    const DropfileFormat& door = *findFormat("door.sys");
    const std::string good = writeDropfile(door, dropfileValues(dropfileCaller(), {}));
    DropfileReading reading;
    // A NUL on line 2.
    std::string withNul = good;
    withNul.insert(withNul.find('\n') + 1, 1, '\0');
    DropfileProblem problem = readDropfile(door, withNul, &reading);
    EXPECT_EQ(problem.line, 2U);
    EXPECT_NE(problem.what.find("NUL"), std::string::npos) << problem.what;
    // A line longer than its readers' buffer.
    problem = readDropfile(door, std::string(300, 'x') + "\n", &reading);
    EXPECT_EQ(problem.line, 1U);
    EXPECT_NE(problem.what.find("300 characters"), std::string::npos) << problem.what;
    // Too few lines.
    problem = readDropfile(door, "COM1:\n", &reading);
    EXPECT_NE(problem.what.find("missing"), std::string::npos) << problem.what;
    EXPECT_GT(problem.line, 1U);
}

TEST(DropfileFormats, AFileIsKnownByItsNameInAnyCase) {
    const struct {
        const char* path;
        const char* key; // nullptr: none
    } cases[] = {
        {"DOOR.SYS", "door.sys"},          {"/bbs/node1/door.sys", "door.sys"},
        {"Door32.Sys", "door32.sys"},      {"CHAIN.TXT", "chain.txt"},
        {"nodes/DORINFO3.DEF", "dorinfo"}, {"dorinfoa.def", "dorinfo"},
        {"README.TXT", nullptr},           {"door.sys.bak", nullptr},
    };
    for (const auto& c : cases) {
        const DropfileFormat* format = formatOfFileName(c.path);
        if (c.key == nullptr) {
            EXPECT_EQ(format, nullptr) << c.path;
        } else {
            ASSERT_NE(format, nullptr) << c.path;
            EXPECT_EQ(std::string(format->key).rfind(c.key, 0), 0U) << c.path;
        }
    }
    EXPECT_EQ(dorinfoNode("DORINFO3.DEF"), 3);
    EXPECT_EQ(dorinfoNode("dorinfoa.def"), 10);
    EXPECT_EQ(dorinfoNode("DORINFO.DEF"), std::nullopt);
}

} // namespace
