#pragma once
// The byte layout of a property set stream: its header, the list of sections, a section's
// offsets table, a typed value and the dictionary, as offsets from the start of each. The
// parser, the writer and the tests' byte builders all use these.
#include <cstddef>
#include <cstdint>

namespace oleps {

// Stream header.
constexpr size_t PS_BYTE_ORDER = 0;             // 16 bits, 0xFFFE
constexpr size_t PS_VERSION = 2;                // 16 bits, 0 or 1
constexpr size_t PS_OS_VERSION = 4;             // 32 bits
constexpr size_t PS_CLSID = 8;                  // 16 bytes
constexpr size_t PS_SECTION_COUNT = 24;         // 32 bits
constexpr size_t PS_SECTION_LIST = 28;          // the sections' (identifier, offset) pairs
constexpr size_t PS_HEADER_SIZE = PS_SECTION_LIST;
constexpr uint16_t PS_BYTE_ORDER_MARK = 0xFFFE;

// One pair of the section list.
constexpr size_t PS_SECTION_FMTID = 0;          // 16 bytes
constexpr size_t PS_SECTION_OFFSET = 16;        // 32 bits, from the start of the stream
constexpr size_t PS_SECTION_PAIR = 20;

// Section, from its size field on.
constexpr size_t SEC_SIZE = 0;                  // 32 bits, the whole section's bytes
constexpr size_t SEC_PROPERTY_COUNT = 4;        // 32 bits
constexpr size_t SEC_PROPERTIES = 8;            // the (identifier, offset) pairs
constexpr size_t SEC_HEADER_SIZE = SEC_PROPERTIES;
// One pair of the offsets table; the offset counts from the section's start.
constexpr size_t SEC_PROPERTY_ID = 0;           // 32 bits
constexpr size_t SEC_PROPERTY_OFFSET = 4;       // 32 bits
constexpr size_t SEC_PROPERTY_PAIR = 8;

// A typed value: its type word, two bytes of padding, then the data.
constexpr size_t VAL_TYPE = 0;                  // 16 bits
constexpr size_t VAL_DATA = 4;
// A string value's data: its length (bytes for 8-bit strings, units for UTF-16), then the text.
constexpr size_t STR_LENGTH = 0;                // 32 bits
constexpr size_t STR_TEXT = 4;

// The dictionary: a count, then per name its identifier, its length and its text.
constexpr size_t DICT_COUNT = 0;                // 32 bits
constexpr size_t DICT_ENTRIES = 4;
constexpr size_t DICT_ENTRY_ID = 0;             // 32 bits
constexpr size_t DICT_ENTRY_LENGTH = 4;         // 32 bits: bytes, or UTF-16 units in code page 1200
constexpr size_t DICT_ENTRY_TEXT = 8;

} // namespace oleps
