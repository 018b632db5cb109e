#include "launcher/remote_inf_mode.h"

#include "mode_profiles.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteInfLine, CommaJoinedUnquotedWithoutLineEnd) {
    EXPECT_EQ(remoteInfLine(trimmedProfile()), "JOHN DOE,2400,SECRET,2,ON");
    CallerProfile odd = trimmedProfile();
    odd.fullName = "DOE, JOHN";
    odd.password = " ";
    EXPECT_EQ(remoteInfLine(odd), "DOE, JOHN,2400, ,2,ON");
}

} // namespace
