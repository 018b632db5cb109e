#include "launcher/environment_mode.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"

#include <gtest/gtest.h>

namespace {

// The profile of a record after the modes' trimming.
CallerProfile trimmedProfile() {
    CallerProfile p;
    p.fullName = "JOHN DOE";
    p.connectSpeed = "2400";
    p.password = "SECRET";
    p.commPort = "2";
    p.ansiMode = "ON";
    return p;
}

// The profile as built from a record: text at full width.
CallerProfile fullWidthProfile() {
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

TEST(ParameterLine, FiveValuesEachAfterOneBlank) {
    EXPECT_EQ(parameterLine(trimmedProfile()), " JOHN DOE 2400 SECRET 2 ON");
    CallerProfile blankPassword = trimmedProfile();
    blankPassword.password = " ";
    EXPECT_EQ(parameterLine(blankPassword), " JOHN DOE 2400   2 ON");
}

TEST(RemoteInfLine, CommaJoinedUnquotedWithoutLineEnd) {
    EXPECT_EQ(remoteInfLine(trimmedProfile()), "JOHN DOE,2400,SECRET,2,ON");
    CallerProfile odd = trimmedProfile();
    odd.fullName = "DOE, JOHN";
    odd.password = " ";
    EXPECT_EQ(remoteInfLine(odd), "DOE, JOHN,2400, ,2,ON");
}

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
