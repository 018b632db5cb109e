#include "util/ini.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadIni, SectionsKeysAndCommentsAsSysopsWriteThem) {
    // A byte-order mark, CR LF lines, blanks around everything, comments.
    const std::string text = "\xEF\xBB\xBF; the board's doors\r\n"
                             "[LORD]\r\n"
                             "  command =  /doors/lord/start.sh {node}  \r\n"
                             "# a comment\r\n"
                             "\r\n"
                             "[ bre ]\n"
                             "mode=F\n"
                             "busy-message = a = b ; not a comment\n";
    IniFile file;
    const IniProblem problem = readIni(text, &file);
    ASSERT_EQ(problem.line, 0) << problem.what;
    ASSERT_EQ(file.sections.size(), 2U);
    EXPECT_EQ(file.sections[0].name, "LORD");
    EXPECT_EQ(file.sections[0].line, 2);
    ASSERT_EQ(file.sections[0].entries.size(), 1U);
    EXPECT_EQ(file.sections[0].entries[0].value, "/doors/lord/start.sh {node}");
    EXPECT_EQ(file.sections[0].entries[0].line, 3);
    EXPECT_EQ(file.sections[1].name, "bre");
    // The key is written in lower case in the text: findEntry ignores case.
    const IniEntry* busy = findEntry(file.sections[1], "BUSY-MESSAGE");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->value, "a = b ; not a comment") << "only the first '=' splits";
}

TEST(ReadIni, EveryProblemNamesItsLine) {
    const struct {
        const char* text;
        int line;
        const char* what;
    } cases[] = {
        {"command = x\n", 1, "outside any [section]"},
        {"[a]\nx = 1\n\n[b\n", 4, "does not end with ']'"},
        {"[a]\n[]\n", 2, "without a name"},
        {"[a]\nno equals sign\n", 2, "neither a [section] nor a key = value line"},
        {"[a]\n = value\n", 2, "a value without a key"},
        {"[a]\nbad key = 1\n", 2, "is not made of letters"},
        {"[a]\nmode = F\nMODE = R\n", 3, "again in [a] (first at line 2)"},
        {"[Lord]\n[LORD]\n", 2, "section [LORD] again (first at line 1)"},
        {"[a]\nx = \x01\n", 2, "a control character (byte 1)"},
    };
    for (const auto& c : cases) {
        IniFile file;
        const IniProblem problem = readIni(c.text, &file);
        EXPECT_EQ(problem.line, c.line) << c.text;
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.what;
    }
}

TEST(ReadIni, AControlCharacterCutShortIsStillSeen) {
    // The NUL case above as bytes: a C string would end before it.
    IniFile file;
    // The length 11 covers the NUL and the LF after it; without it the view would end at "1" and
    // the text would be valid.
    const IniProblem problem = readIni(std::string_view("[a]\nx = 1\0\n", 11), &file);
    EXPECT_EQ(problem.line, 2);
}

TEST(ReadIni, ALineLongerThanTheLimitIsRefused) {
    IniFile file;
    // The limit counts the whole line, not just the value. Here "x = " adds 4 bytes to a value
    // that already has the full length; below, the value is 4 shorter and the line fits exactly.
    const std::string text = "[a]\nx = " + std::string(kMaxIniLine, 'v') + "\n";
    EXPECT_EQ(readIni(text, &file).line, 2);
    EXPECT_EQ(readIni("[a]\nx = " + std::string(kMaxIniLine - 4, 'v'), &file).line, 0)
        << "a last line without its LF, at the limit";
}

} // namespace
