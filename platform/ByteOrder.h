#pragma once
// Little-endian fields of the compound file and property set formats.
#include <QUuid>
#include <cstdint>
#include <cstring>

namespace le {

inline uint16_t Get16(const void *P)
{
    const auto *b = static_cast<const uint8_t *>(P);
    return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t Get32(const void *P)
{
    const auto *b = static_cast<const uint8_t *>(P);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t Get64(const void *P)
{
    const auto *b = static_cast<const uint8_t *>(P);
    return uint64_t(Get32(b)) | (uint64_t(Get32(b + 4)) << 32);
}
inline void Put16(void *P, uint16_t V)
{
    auto *b = static_cast<uint8_t *>(P);
    b[0] = uint8_t(V);
    b[1] = uint8_t(V >> 8);
}
inline void Put32(void *P, uint32_t V)
{
    auto *b = static_cast<uint8_t *>(P);
    b[0] = uint8_t(V);
    b[1] = uint8_t(V >> 8);
    b[2] = uint8_t(V >> 16);
    b[3] = uint8_t(V >> 24);
}
inline void Put64(void *P, uint64_t V)
{
    auto *b = static_cast<uint8_t *>(P);
    Put32(b, uint32_t(V));
    Put32(b + 4, uint32_t(V >> 32));
}

// A GUID as Windows stores it: the first three fields little-endian, the last eight bytes as they are.
inline QUuid GetGuid(const void *P)
{
    const auto *b = static_cast<const uint8_t *>(P);
    return QUuid(Get32(b), Get16(b + 4), Get16(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}
inline void PutGuid(void *P, const QUuid &G)
{
    auto *b = static_cast<uint8_t *>(P);
    Put32(b, G.data1);
    Put16(b + 4, G.data2);
    Put16(b + 6, G.data3);
    std::memcpy(b + 8, G.data4, 8);
}

}
