#include "hostrec/caller_profile.h"

#include <gtest/gtest.h>

namespace {

TEST(CallerProfile, ByteFieldsGiveTheirTableEntriesAndStayInsideThem) {
    const struct {
        std::int16_t byte;
        const char* commPort;
        const char* nodeNumber;
        const char* ansiMode;
    } cases[] = {
        {'1', "1", "50", "OFF"},  {'3', "3", "52", "OFF"}, {'9', "9", "58", "OFF"},
        {'0', "0", "49", "OFF"},  {0, "0", "1", "ON"},     {1, "1", "2", "OFF"},
        {2, "2", "3", "OFF"},     {8, "8", "9", "OFF"},    {9, "9", "10", "OFF"},
        {127, "0", "128", "OFF"}, {-1, "0", "0", "OFF"},   {-128, "0", "0", "OFF"},
        {':', "0", "59", "OFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commPortText(c.byte), c.commPort) << c.byte;
        EXPECT_EQ(nodeNumberText(c.byte), c.nodeNumber) << c.byte;
        EXPECT_EQ(ansiModeText(c.byte), c.ansiMode) << c.byte;
    }
}

TEST(CallerProfile, BuiltFromTheRecordAtFullWidth) {
    PcboardRecord record{};
    record.setFullName("john doe");
    record.setFirstName("john");
    record.setConnectSpeed("2400");
    record.setPassword("pw");
    record.setLanguageExt(".fr");
    record.setCommPort('2');
    record.setAnsiFlag(0);
    record.setNodeNumber(2);
    record.setConferenceArea(-1);

    const CallerProfile profile = buildCallerProfile(record);
    EXPECT_EQ(profile.fullName, "john doe" + std::string(17, ' '));
    EXPECT_EQ(profile.firstName, "john" + std::string(11, ' '));
    EXPECT_EQ(profile.connectSpeed, "2400 ");
    EXPECT_EQ(profile.password, "pw" + std::string(10, ' '));
    EXPECT_EQ(profile.languageExt, ".fr ");
    EXPECT_EQ(profile.commPort, "2");
    EXPECT_EQ(profile.ansiMode, "ON");
    EXPECT_EQ(profile.nodeNumber, "3");
    EXPECT_EQ(profile.conferenceArea, "-1");
}

TEST(CallerProfile, ConferenceAreaIsSignedDecimal) {
    const struct {
        std::int16_t word;
        const char* text;
    } cases[] = {{0, "0"}, {513, "513"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}};
    for (const auto& c : cases) {
        PcboardRecord record{};
        record.setConferenceArea(c.word);
        EXPECT_EQ(buildCallerProfile(record).conferenceArea, c.text);
    }
}

} // namespace
