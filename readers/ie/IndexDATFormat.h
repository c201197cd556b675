#pragma once
// The layout of Internet Explorer's index.dat (URL cache format 5.2), as far as the history
// reader and the tests' builder use it. Offsets are in bytes: from the start of the file for the
// header, from the start of the table or record for the others. All numbers are little-endian.
#include <cstdint>

namespace indexdat {

// File header.
constexpr char kSignature[] = "Client UrlCache MMF Ver 5.2"; // with its NUL, 28 bytes
constexpr uint64_t kFileSize = 28;           // 32 bits: the size of the whole file
constexpr uint64_t kHashTable = 32;          // 32 bits: the offset of the first hash table
constexpr uint64_t kBlockCount = 36;         // 32 bits: the blocks after the header
constexpr uint64_t kBlocksInUse = 40;        // 32 bits
constexpr uint64_t kCacheFolderCount = 72;  // 32 bits: the cache folders of a cache index (0 in a history)
constexpr uint64_t kCacheFolders = 76;      // entries of 12 bytes: 32 bits of file count, an 8-letter name
constexpr uint64_t kCacheFolderEntryBytes = 12;
constexpr uint64_t kCacheFolderName = 4;
constexpr int kCacheFolderNameSize = 8;
constexpr uint32_t kMaxCacheFolders = 32;
constexpr uint64_t kAllocationBitmap = 0x250; // one bit per block, up to the header's end
constexpr uint32_t kHeaderSize = 0x4000;
constexpr uint64_t kBlockBytes = 128;        // tables and records take whole blocks

// Hash table: a "HASH" block run whose entries point at records.
constexpr char kHashSignature[] = "HASH";
constexpr uint64_t kHashBlocks = 4;          // 32 bits: the table's length in blocks
constexpr uint64_t kHashNext = 8;            // 32 bits: the offset of the next table
constexpr uint64_t kHashNumber = 12;         // 32 bits: the table's sequence number
constexpr uint64_t kHashEntries = 16;        // the first entry
constexpr uint64_t kHashEntryBytes = 8;      // an entry: its hash, then its record's offset
constexpr uint64_t kEntryHash = 0;
constexpr uint64_t kEntryRecord = 4;
constexpr uint32_t kUnusedEntry = 3;         // the low byte of the hash of an unused entry
constexpr uint32_t kDeallocated = 0x0BADF00D; // the record offset of a freed entry

// Records: a kind, then their length in blocks.
constexpr uint32_t kKindURL = 0x204C5255;    // "URL "
constexpr uint32_t kKindLEAK = 0x4B41454C;   // "LEAK"
constexpr uint32_t kKindREDR = 0x52444552;   // "REDR"
constexpr uint64_t kRecordKind = 0;          // 32 bits
constexpr uint64_t kRecordBlocks = 4;        // 32 bits

// "URL " and "LEAK" records.
constexpr uint64_t kFirstVisited = 8;        // FILETIME
constexpr uint64_t kLastVisited = 16;        // FILETIME
constexpr uint64_t kLocationOffset = 52;     // 32 bits, only the low byte counts: the address text
constexpr uint64_t kCacheFolder = 56;        // 8 bits: 0xFE for a history entry
constexpr uint64_t kFormatFlags = 64;        // 32 bits
constexpr uint64_t kDataOffset = 68;         // 32 bits, only the low byte counts: the data area
constexpr uint64_t kDataSize = 72;           // 32 bits
constexpr uint64_t kHits = 84;               // 32 bits: the visit count
constexpr uint64_t kURLFixedPart = 0x68;     // the fields before the texts

// The data area of a history entry: a 16-byte head that begins with kDataHead, then entries of a
// 16-bit size (the entry's whole length), an identifier, a type and the value. A data area that
// does not begin with kDataHead is taken as an ANSI title.
constexpr uint8_t kDataHead = 0x10;
constexpr uint64_t kDataHeadSize = 16;
constexpr uint64_t kEntrySize = 0;           // 16 bits
constexpr uint64_t kEntryId = 2;             // 8 bits
constexpr uint64_t kEntryType = 3;           // 8 bits
constexpr uint64_t kEntryValue = 4;
constexpr uint8_t kTitleId = 0x10;
constexpr uint8_t kTypeUtf16 = 0x1F;
constexpr uint8_t kTypeAnsi = 0x1E;

// The address of a daily or weekly (MSHist) entry: ":YYYYMMDDYYYYMMDD: user@address", the days the
// file covers first. Its FirstVisited is local time, its LastVisited UTC.
constexpr char kPeriodPrefix = ':';
constexpr int kPeriodDigits = 16;

// "REDR" records: the address text.
constexpr uint64_t kRedirectLocation = 16;

} // namespace indexdat
