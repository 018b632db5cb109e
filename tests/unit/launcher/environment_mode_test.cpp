#include "launcher/environment_mode.h"

#include "mode_profiles.h"

#include <gtest/gtest.h>

namespace {

TEST(EnvironmentEntries, CodesFoundAnywhereInTableOrderOnceEach) {
    const CallerProfile p = fullWidthProfile();
    using Entries = std::vector<std::string>;
    const struct {
        const char* option;
        Entries entries;
    } cases[] = {
        {"/E", {}},
        {"/E:NM:CS", {"NM=JOHN DOE" + std::string(17, ' '), "CS=2400 "}},
        {"/ENMCS", {"NM=JOHN DOE" + std::string(17, ' '), "CS=2400 "}},
        {"/E:CANN", {"AN=ON", "NN=3", "CA=-7"}},
        {"/E:fn:fn:lg", {"FN=JOHN" + std::string(11, ' '), "LG=.FR "}},
        {"/E:PW:CP", {"PW=SECRET      ", "CP=2"}},
        {"/E:xx", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(environmentEntries(p, c.option), c.entries) << c.option;
    }
}

TEST(EnvironmentEntries, TheProfileItselfIsNotChanged) {
    const CallerProfile p = fullWidthProfile();
    environmentEntries(p, "/E:NM");
    EXPECT_EQ(p.fullName, "john doe" + std::string(17, ' '));
}

} // namespace
