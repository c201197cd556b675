#pragma once
// The byte layout of a compound file: the header sector's fields, a directory entry's fields and
// the special sector numbers, as offsets from the start of the header or of the entry. The engine
// and the tests' byte builders both use these.
#include <cstddef>
#include <cstdint>

namespace cfb {

// Header (the first 512 bytes of the file).
constexpr size_t HDR_SIGNATURE = 0;             // 8 bytes, kSignature
constexpr size_t HDR_CLSID = 8;                 // 16 bytes, zero
constexpr size_t HDR_MINOR_VERSION = 24;        // 16 bits, 0x003E
constexpr size_t HDR_MAJOR_VERSION = 26;        // 16 bits, 3 or 4
constexpr size_t HDR_BYTE_ORDER = 28;           // 16 bits, 0xFFFE
constexpr size_t HDR_SECTOR_SHIFT = 30;         // 16 bits, 9 (version 3) or 12 (version 4)
constexpr size_t HDR_MINI_SECTOR_SHIFT = 32;    // 16 bits, 6
constexpr size_t HDR_NUM_DIR_SECTORS = 40;      // 32 bits, 0 in version 3
constexpr size_t HDR_NUM_FAT_SECTORS = 44;      // 32 bits
constexpr size_t HDR_FIRST_DIR_SECTOR = 48;     // 32 bits
constexpr size_t HDR_TRANSACTION = 52;          // 32 bits, 0
constexpr size_t HDR_MINI_CUTOFF = 56;          // 32 bits, 4096
constexpr size_t HDR_FIRST_MINI_FAT = 60;       // 32 bits
constexpr size_t HDR_NUM_MINI_FAT = 64;         // 32 bits
constexpr size_t HDR_FIRST_DIFAT = 68;          // 32 bits
constexpr size_t HDR_NUM_DIFAT = 72;            // 32 bits
constexpr size_t HDR_DIFAT = 76;                // the first 109 FAT sector numbers, 32 bits each
constexpr size_t HEADER_SIZE = 512;
constexpr uint32_t HEADER_DIFAT = 109;
constexpr uint16_t MINOR_VERSION = 0x003E;
constexpr uint16_t BYTE_ORDER_MARK = 0xFFFE;
// Version 3 files have 512-byte sectors (the ones this engine writes), version 4 files 4096.
constexpr uint16_t V3_SECTOR_SHIFT = 9;
constexpr uint16_t V4_SECTOR_SHIFT = 12;
constexpr uint32_t V3_SECTOR_SIZE = 1u << V3_SECTOR_SHIFT;

// Directory entry (128 bytes each, four to a 512-byte sector).
constexpr size_t DE_NAME = 0;                   // up to 32 UTF-16 units with the terminating zero
constexpr size_t DE_NAME_LENGTH = 64;           // 16 bits: bytes of the name with its zero
constexpr size_t DE_TYPE = 66;                  // 8 bits: 0 free, 1 storage, 2 stream, 5 root
constexpr size_t DE_COLOR = 67;                 // 8 bits: 0 red, 1 black
constexpr size_t DE_LEFT = 68;                  // 32 bits: left sibling
constexpr size_t DE_RIGHT = 72;                 // 32 bits: right sibling
constexpr size_t DE_CHILD = 76;                 // 32 bits: root of the children's tree
constexpr size_t DE_CLSID = 80;                 // 16 bytes
constexpr size_t DE_STATE_BITS = 96;            // 32 bits
constexpr size_t DE_CREATION_TIME = 100;        // 64-bit FILETIME
constexpr size_t DE_MODIFIED_TIME = 108;        // 64-bit FILETIME
constexpr size_t DE_START_SECTOR = 116;         // 32 bits
constexpr size_t DE_STREAM_SIZE = 120;          // 64 bits; in version 3 only the low 32 count
constexpr uint32_t DIR_ENTRY = 128;
constexpr uint8_t TYPE_ROOT = 5;

// Sector numbers with a meaning of their own.
constexpr uint32_t MAXREGSECT = 0xFFFFFFFA;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;       // no sibling or child

// Streams below the cutoff live in 64-byte mini sectors inside the root's mini stream.
constexpr uint32_t MINI_CUTOFF = 4096;
constexpr uint32_t MINI_SHIFT = 6;
constexpr uint32_t MINI_SIZE = 1u << MINI_SHIFT;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

} // namespace cfb
