#include "launcher/launch_options.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LaunchOptions, TheyEndAtTheDoorsPath) {
    const struct {
        std::vector<std::string> words;
        int first;
        std::string problem;
    } cases[] = {
        {{"quendal", "door.sh", "/F"}, 1, ""},
        {{"quendal", "--idle=5", "--dos", "door.sh", "/F"}, 3, ""},
        {{"quendal", "--log", "run.log", "door.sh", "/F"}, 3, ""},
        {{"quendal", "--", "--idle=5", "/F"}, 2, ""},
        {{"quendal", "--help", "x"}, 1, ""}, // a door's name, as it always was
        {{"quendal", "--idle"}, 1, "--idle needs a value"},
        {{"quendal", "--status=loud", "door.sh", "/F"},
         2,
         "--status: 'loud' is not simple or detailed"},
    };
    for (const auto& c : cases) {
        Args args(c.words);
        LaunchOptions options;
        std::string problem;
        EXPECT_EQ(parseLaunchOptions(args.argc(), args.pointers.data(), &options, &problem),
                  c.first)
            << ::testing::PrintToString(c.words);
        EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.words);
    }
}

TEST(LaunchOptions, TheOldStatusWordStillMeansSimple) {
    Args args({"quendal", "--status=design", "door.sh", "/F"});
    LaunchOptions options;
    std::string problem;
    (void)parseLaunchOptions(args.argc(), args.pointers.data(), &options, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(options.status, "simple");
}

TEST(LaunchOptions, AutoTakesTheRecordsMinutesADayAtMost) {
    const struct {
        int stored;
        int limit;
    } cases[] = {{45, 45}, {1440, 1440}, {1441, 1440}, {9999, 1440}, {65535, 1440}, {0, 60}};
    for (const auto& c : cases) {
        PcboardRecord record{};
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        bytes[109] = static_cast<unsigned char>(c.stored & 0xFF);
        bytes[110] = static_cast<unsigned char>(c.stored >> 8);
        LaunchOptions options;
        options.timeLimit = "auto";
        std::optional<RelaySettings> relay;
        const std::string why = relaySettingsFor(options, record, &relay);
        if (!platform::relaySupported()) {
            EXPECT_NE(why, "");
            continue;
        }
        ASSERT_EQ(why, "") << c.stored;
        ASSERT_TRUE(relay && relay->timeLimit) << c.stored;
        EXPECT_EQ(*relay->timeLimit, c.limit) << c.stored;
    }
}

} // namespace
