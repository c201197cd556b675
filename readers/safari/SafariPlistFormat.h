#pragma once
// The bytes of Safari's binary History.plist that the reader scans for, and the tests' builder
// writes. Object markers have the object's kind in the high nibble and, below 15, its length in the
// low one; a low nibble of 15 puts the length in an integer object that follows.
#include <cstdint>

namespace safariplist {

constexpr char kBinaryMagic[] = "bplist00"; // the first 8 bytes, compared without regard to case
constexpr int kMagicSize = 8;
constexpr int kFirstLength = 92;            // the length byte of the first entry's address

constexpr uint8_t kAscii = 0x50;            // an ASCII string, length in the low nibble
constexpr uint8_t kAsciiLong = 0x5F;        // an ASCII string, its length in the next object
constexpr uint8_t kUtf16 = 0x60;            // a UTF-16BE string, length in units in the low nibble
constexpr uint8_t kUtf16Long = 0x6F;        // a UTF-16BE string, its length in the next object
constexpr uint8_t kLengthByte = 0x10;       // an integer of one byte
constexpr uint8_t kLengthTwoBytes = 0x11;   // an integer of two bytes
constexpr uint8_t kArrayOfOne = 0xA1;       // what follows an entry without a visit date
constexpr uint8_t kDateString = kAscii + 11; // the visit date as text, "600000000.5"
constexpr int kDateDigits = 9;              // the bytes of it that are read

} // namespace safariplist
