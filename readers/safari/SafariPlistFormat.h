#pragma once
// Apple's binary property-list format, as the reader decodes it and the tests' builder writes it:
// "bplist00", the objects, a table of their offsets, and a 32-byte trailer that says where the
// table is and how wide its entries and the object references are. An object's marker has its
// kind in the high nibble and, below 15, its length in the low one; a low nibble of 15 puts the
// length in an integer object that follows.
#include <cstdint>

namespace safariplist {

constexpr char kBinaryMagic[] = "bplist00"; // the first 8 bytes, compared without regard to case
constexpr int kMagicSize = 8;
constexpr int kTrailerSize = 32;
// Trailer offsets: the offset-table entry width, the reference width, then three 8-byte big-endian
// numbers: the object count, the top object, the offset of the offset table.
constexpr int kTrailerOffsetSize = 6;
constexpr int kTrailerRefSize = 7;
constexpr int kTrailerObjectCount = 8;
constexpr int kTrailerTopObject = 16;
constexpr int kTrailerTableOffset = 24;

// Marker kinds (the high nibble) and the single-byte objects.
constexpr uint8_t kNull = 0x00;
constexpr uint8_t kFalse = 0x08;
constexpr uint8_t kTrue = 0x09;
constexpr uint8_t kKindSimple = 0x0;
constexpr uint8_t kKindInteger = 0x1; // 2^n bytes, big-endian; 8 bytes signed
constexpr uint8_t kKindReal = 0x2;    // 2^n bytes: 4 a float, 8 a double
constexpr uint8_t kKindDate = 0x3;    // 0x33: a double, seconds since 2001-01-01 UTC
constexpr uint8_t kKindData = 0x4;
constexpr uint8_t kKindAscii = 0x5;
constexpr uint8_t kKindUtf16 = 0x6;   // big-endian units; the length counts units
constexpr uint8_t kKindUtf8 = 0x7;
constexpr uint8_t kKindUid = 0x8;
constexpr uint8_t kKindArray = 0xA;   // the length counts object references
constexpr uint8_t kKindSet = 0xC;
constexpr uint8_t kKindDict = 0xD;    // the length counts pairs: all key references, then all values
constexpr uint8_t kLengthFollows = 0xF;

constexpr uint8_t kDate = 0x33;

// A history nests three deep (top dict, entry array, entry dict); the reader goes no deeper.
constexpr char kHistoryKey[] = "WebHistoryDates"; // compared without regard to case
constexpr char kUrlKey[] = "";
constexpr char kTitleKey[] = "title";
constexpr char kVisitCountKey[] = "visitCount";
constexpr char kLastVisitedKey[] = "lastVisitedDate";

} // namespace safariplist
