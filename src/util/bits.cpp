/*
 * Prints, tests and changes single bits through masks that are zero for a bit number out of range,
 * so the callers need no range check of their own. Setting a bit is a test followed, where needed,
 * by a toggle.
 */
#include "util/bits.h"

namespace {

unsigned byteMask(int bit) {
    return bit >= 0 && bit < 8 ? 1U << static_cast<unsigned>(bit) : 0U;
}

unsigned wordMask(int bit) {
    return bit >= 0 && bit < 16 ? 1U << static_cast<unsigned>(bit) : 0U;
}

// Clamps before the conversion: -1 as std::size_t would be a huge offset.
std::size_t offset(std::int16_t index) {
    return index > 0 ? static_cast<std::size_t>(index) : 0;
}

} // namespace

std::string byteToBitString(std::uint8_t value) {
    std::string digits;
    for (int bit = 7; bit >= 0; --bit) {
        digits += (value & byteMask(bit)) != 0 ? '1' : '0';
    }
    return digits;
}

std::string wordToBitString(std::uint16_t value) {
    std::string digits;
    for (int bit = 15; bit >= 0; --bit) {
        // Bit 7 opens the low byte, so 0x01A5 gives "00000001 10100101".
        if (bit == 7) {
            digits += ' ';
        }
        digits += (value & wordMask(bit)) != 0 ? '1' : '0';
    }
    return digits;
}

void toggleBitInArray(unsigned char* bytes, std::int16_t index, int bit) {
    unsigned char& byte = bytes[offset(index)];
    byte = static_cast<unsigned char>(byte ^ byteMask(bit));
}

int testBitInArray(const unsigned char* bytes, std::int16_t index, int bit) {
    return (bytes[offset(index)] & byteMask(bit)) != 0 ? 1 : 0;
}

void setBitInArray(unsigned char* bytes, std::int16_t index, int bit, int value) {
    if (testBitInArray(bytes, index, bit) != value) {
        toggleBitInArray(bytes, index, bit);
    }
}

std::uint16_t toggleBitInWord(std::uint16_t word, int bit) {
    return static_cast<std::uint16_t>(word ^ wordMask(bit));
}

int testBitInWord(std::uint16_t word, int bit) {
    return (word & wordMask(bit)) != 0 ? 1 : 0;
}

std::uint16_t setBitInWord(std::uint16_t word, int bit, int value) {
    // Setting bit 3 of 0x0008 to 0 tests as 1, differs, and the XOR with 0x0008 leaves 0.
    return testBitInWord(word, bit) == value ? word : toggleBitInWord(word, bit);
}
