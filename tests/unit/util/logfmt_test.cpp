/*
 * Checks that values written by logfmtValue come back unchanged, and that the two ways of reading
 * a line agree. logfmtFields returns decoded pairs, while eachLogfmtField hands out the written
 * form, which logfmtDecoded turns into the value.
 */
#include "util/logfmt.h"

#include <gtest/gtest.h>

namespace {

TEST(Logfmt, FieldsReadBackWhatTheLogWrote) {
    // Holds what needs care in a quoted value: a quote, a backslash, blanks, a control byte and
    // UTF-8 bytes.
    const std::string odd = "O\"Neil \\ \x01 caf\xC3\xA9";
    const std::string line =
        "time=2026-12-25T10:00:00Z caller=" + logfmtValue(odd) + " empty=\"\" door=x";
    const auto fields = logfmtFields(line);
    ASSERT_EQ(fields.size(), 4U);
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"caller", odd}));
    EXPECT_EQ(fields[2].second, "");
    EXPECT_EQ(fields[3].second, "x");
    // A bad escape loses only its backslash, and the word without '=' gives no field.
    EXPECT_EQ(logfmtFields("caller=\"\\xZZ\" x").at(0).second, "xZZ") << "no crash on a bad escape";
    EXPECT_TRUE(logfmtFields("=a b").empty());
}

// The one-pass walk finds what logfmtFields reads, whatever the line holds.
TEST(Logfmt, TheWalkReadsWhatTheFieldsRead) {
    // Besides good lines these hold an empty key, an unended quote, a bad escape, an empty line
    // and a line break, where two readers could easily differ.
    const std::string lines[] = {
        "time=2026-12-25T10:00:00Z caller=" + logfmtValue("O\"Neil \\ \x01 caf\xC3\xA9") +
            " empty=\"\" door=x",
        "=a b c=d  e=\"f g\" h=\"unended",
        "k=\"\\xZZ\" q=\"a\\\"b\" x",
        "",
        "a=1\r\nb=2",
    };
    for (const std::string& line : lines) {
        std::vector<std::pair<std::string, std::string>> walked;
        eachLogfmtField(line, [&](std::string_view key, std::string_view written) {
            walked.emplace_back(std::string(key), logfmtDecoded(written));
        });
        EXPECT_EQ(walked, logfmtFields(line)) << line;
    }
}

} // namespace
