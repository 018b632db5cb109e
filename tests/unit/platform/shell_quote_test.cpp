/*
 * Checks, by exact expected text, how a program name and its argument words become a command line
 * for a POSIX shell or for cmd. Parameters are split at blanks, each word is quoted or escaped for
 * its shell, and the program is put in front. Two more functions go by the interpreter's file name
 * to tell the shells apart.
 */
#include "platform/shell_quote.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(SplitWords, RunsOfBlanksSeparateAndNoWordIsEmpty) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(splitWords(""), Words{});
    EXPECT_EQ(splitWords("   "), Words{});
    EXPECT_EQ(splitWords(" JOHN DOE 2400   2 ON"), (Words{"JOHN", "DOE", "2400", "2", "ON"}));
    EXPECT_EQ(splitWords("a\tb"), Words{"a\tb"}) << "only blanks separate";
}

// A quote can't be escaped inside single quotes, so each one closes the string, adds a backslash
// and a quote, and opens it again: O'BRIEN becomes 'O'\''BRIEN'.
TEST(ShQuote, EverythingButTheQuoteIsLiteralInsideSingleQuotes) {
    const struct {
        const char* word;
        const char* quoted;
    } cases[] = {
        {"JOHN", "'JOHN'"},
        {"", "''"},
        {"X;touch PWNED", "'X;touch PWNED'"},
        {"$(id)`id`$HOME", "'$(id)`id`$HOME'"},
        {"O'BRIEN", "'O'\\''BRIEN'"},
        {"'", "''\\'''"},
        {"a\\b\"c", "'a\\b\"c'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shQuote(c.word), c.quoted) << c.word;
    }
}

// A name without a slash gets ./ so that the shell doesn't look it up in PATH; a leading dash gets
// it too, slash or not. /opt/door stays as it is.
TEST(ShCommandLine, ProgramInTheCurrentDirectoryIsNamedAsSuch) {
    EXPECT_EQ(shCommandLine("door.sh", wordsOf("")), "'./door.sh'");
    EXPECT_EQ(shCommandLine("doors/door.sh", wordsOf(" A  B")), "'doors/door.sh' 'A' 'B'");
    EXPECT_EQ(shCommandLine("/opt/door", wordsOf(" O'NEIL 2400")),
              "'/opt/door' 'O'\\''NEIL' '2400'");
    EXPECT_EQ(shCommandLine("my door", wordsOf("   ")), "'./my door'")
        << "a blank value gives no word";
    EXPECT_EQ(shCommandLine("-l/door.sh", wordsOf(" A")), "'./-l/door.sh' 'A'")
        << "never an option";
    EXPECT_EQ(shCommandLine("-door", wordsOf("")), "'./-door'");
}

TEST(CmdEscape, SyntaxCharactersGetACaret) {
    const struct {
        const char* word;
        const char* escaped;
    } cases[] = {
        {"JOHN", "JOHN"},      {"A&B|C", "A^&B^|C"},           {"<in>out", "^<in^>out"},
        {"(x)^y", "^(x^)^^y"}, {"%PATH%!x!", "^%PATH^%^!x^!"}, {"say\"hi", "say^\"hi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmdEscape(c.word), c.escaped) << c.word;
    }
}

// cmd can strip the first and last quote of the command after /c; the outer pair is there to be
// lost, which leaves the program's own quotes whole.
TEST(CmdCommandLine, WrapsTheQuotedProgramInOneMorePair) {
    EXPECT_EQ(cmdCommandLine("DOOR.BAT", wordsOf("")), "\"\"DOOR.BAT\"\"");
    EXPECT_EQ(cmdCommandLine("DOOR.BAT", wordsOf(" A&B  ON")), "\"\"DOOR.BAT\" A^&B ON\"");
}

// A caret is literal inside quotes, so a percent sign or quote steps outside them for its caret:
// 50% off becomes "50"^%" off". Backslashes before a quote, the closing one included, are doubled.
TEST(CmdWord, AWordWithBlanksIsQuotedWithPercentAndQuotesOutside) {
    const struct {
        const char* word;
        const char* written;
    } cases[] = {
        {"A&B", "A^&B"},
        {"C:\\My Doors\\", "\"C:\\My Doors\\\\\""}, // the closing quote not escaped
        {"a b&c", "\"a b&c\""},
        {"50% off", "\"50\"^%\" off\""},
        {"say \"hi\"", "\"say \"\\^\"\"hi\"\\^\"\"\""},
        {"x\\\" y", "\"x\\\\\"\\^\"\" y\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmdWord(c.word), c.written) << c.word;
    }
}

// The name after the last slash, backslash or colon must be cmd.exe in full, in upper or lower
// case, so notcmd.exe, a folder called cmd.exe and plain cmd get only /c.
TEST(InterpreterSwitches, DelayedExpansionIsTurnedOffForCmdOnly) {
    const struct {
        const char* interpreter;
        const char* switches;
    } cases[] = {
        {"C:\\Windows\\system32\\cmd.exe", "/V:OFF /c"},
        {"C:\\WINDOWS\\SYSTEM32\\CMD.EXE", "/V:OFF /c"},
        {"cmd.exe", "/V:OFF /c"},
        {"Z:/tools/Cmd.Exe", "/V:OFF /c"},
        {"C:cmd.exe", "/V:OFF /c"},
        {"C:\\tools\\4nt.exe", "/c"},
        {"C:\\tools\\notcmd.exe", "/c"},
        {"C:\\cmd.exe\\shell.exe", "/c"},
        {"cmd", "/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interpreterSwitches(c.interpreter), c.switches) << c.interpreter;
    }
}

// The last part of the path must match a known name in full: sh5 and bash.exe fail, and a folder
// named sh doesn't count.
TEST(IsPosixShell, GoesByTheFileNameAlone) {
    const struct {
        const char* interpreter;
        bool shell;
    } cases[] = {
        {"/bin/sh", true},
        {"/bin/dash", true},
        {"/usr/bin/bash", true},
        {"ksh", true},
        {"/usr/bin/mksh", true},
        {"/bin/zsh", true},
        {"/usr/bin/yash", true},
        {"/bin/posh", true},
        {"/usr/bin/fish", false},
        {"/bin/sh5", false},
        {"/opt/sh/recorder", false},
        {"/bin/bash.exe", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPosixShell(c.interpreter), c.shell) << c.interpreter;
    }
}

} // namespace
