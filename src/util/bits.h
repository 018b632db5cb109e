// Bit and binary-digit routines. Bits count from 0, the least significant.
// Bit numbers outside the value's width address no bit: tests give 0 and
// changes leave the value as it was.
#pragma once

#include <cstdint>
#include <string>

// The 8 digits of value, most significant first ("10100101").
std::string byteToBitString(std::uint8_t value);
// The 16 digits of value, high byte first, a blank between the bytes.
std::string wordToBitString(std::uint16_t value);

// The array operations address bytes[index]; an index of 0 or less addresses
// the first byte. The caller keeps index inside the array.
void toggleBitInArray(unsigned char* bytes, std::int16_t index, int bit);
int testBitInArray(const unsigned char* bytes, std::int16_t index, int bit);
// Toggles the bit when its state differs from value, so any value other than
// 0 and 1 flips it.
void setBitInArray(unsigned char* bytes, std::int16_t index, int bit, int value);

std::uint16_t toggleBitInWord(std::uint16_t word, int bit);
int testBitInWord(std::uint16_t word, int bit);
std::uint16_t setBitInWord(std::uint16_t word, int bit, int value);
