/*
 * Pins down the bit helpers for single bytes, byte arrays and 16-bit words, with bit 0 as the
 * least significant. The array cases change a local buffer in place, while the word cases check
 * the returned value. Bit numbers outside the operand must leave it unchanged.
 */
#include "util/bits.h"

#include <gtest/gtest.h>

namespace {

TEST(BitStrings, DigitsMostSignificantFirst) {
    EXPECT_EQ(byteToBitString(0x00), "00000000");
    EXPECT_EQ(byteToBitString(0xA5), "10100101");
    EXPECT_EQ(byteToBitString(0xFF), "11111111");
    EXPECT_EQ(wordToBitString(0x8001), "10000000 00000001");
    EXPECT_EQ(wordToBitString(0x0000), "00000000 00000000");
    // Unequal bytes show that the high one comes first: 0x02, then 0x01.
    EXPECT_EQ(wordToBitString(0x0201), "00000010 00000001");
}

TEST(BitArray, AddressesTheIndexedByteAndClampsNegativeIndexes) {
    unsigned char bytes[3] = {0x00, 0x00, 0x01};
    toggleBitInArray(bytes, 2, 0);
    EXPECT_EQ(bytes[2], 0x00);
    toggleBitInArray(bytes, 2, 0);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[0], 0x00);

    bytes[0] = 0x80;
    // Index -4 is taken as 0, so this reads bit 7 of 0x80.
    EXPECT_EQ(testBitInArray(bytes, -4, 7), 1);
    EXPECT_EQ(testBitInArray(bytes, 0, 6), 0);
    toggleBitInArray(bytes, -1, 0);
    EXPECT_EQ(bytes[0], 0x81);
}

TEST(BitArray, SetFlipsOnlyWhenTheStateDiffers) {
    const struct {
        unsigned char before;
        int bit;
        int value;
        unsigned char after;
    } cases[] = {
        {0x00, 3, 1, 0x08}, {0x08, 3, 1, 0x08},  {0x08, 3, 0, 0x00}, {0x00, 3, 0, 0x00},
        {0x08, 3, 2, 0x00}, {0x00, 3, 2, 0x08},  // neither 0 nor 1: always flipped
        {0x00, 8, 1, 0x00}, {0xFF, -1, 0, 0xFF}, // no such bit: unchanged
    };
    for (const auto& c : cases) {
        unsigned char byte = c.before;
        setBitInArray(&byte, 0, c.bit, c.value);
        // The cast prints the starting byte as a number, not as a character.
        EXPECT_EQ(byte, c.after) << int(c.before) << " bit " << c.bit << " = " << c.value;
    }
}

TEST(BitWord, ToggleTestAndSet) {
    EXPECT_EQ(toggleBitInWord(0x8000, 15), 0x0000);
    EXPECT_EQ(toggleBitInWord(0x0000, 0), 0x0001);
    EXPECT_EQ(testBitInWord(0x8000, 15), 1);
    EXPECT_EQ(testBitInWord(0x8000, 14), 0);
    // Bit 4 is worth 0x10, so clearing it takes 0x00F0 to 0x00E0.
    EXPECT_EQ(setBitInWord(0x00F0, 4, 0), 0x00E0);
    EXPECT_EQ(setBitInWord(0x00F0, 4, 1), 0x00F0);
    EXPECT_EQ(setBitInWord(0x00F0, 16, 1), 0x00F0);
    EXPECT_EQ(testBitInWord(0xFFFF, 16), 0);
    EXPECT_EQ(toggleBitInWord(0x1234, -1), 0x1234);
}

} // namespace
