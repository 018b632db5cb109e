#include "launcher/parameter_mode.h"

#include "mode_profiles.h"

#include <gtest/gtest.h>

namespace {

TEST(ParameterLine, FiveValuesEachAfterOneBlank) {
    EXPECT_EQ(parameterLine(trimmedProfile()), " JOHN DOE 2400 SECRET 2 ON");
    CallerProfile blankPassword = trimmedProfile();
    blankPassword.password = " ";
    EXPECT_EQ(parameterLine(blankPassword), " JOHN DOE 2400   2 ON");
}

} // namespace
