#pragma once
// Builds Internet Explorer index.dat files byte by byte, laid out as Internet Explorer 5 to 9
// write them (format 5.2): a 16 KiB header with the allocation bitmap, hash tables of 32
// blocks, and records in 128-byte blocks. Shared by the reader's tests and its benchmark.
#include "readers/ie/IndexDATFormat.h"
#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>

struct TIndexDATRecord {
    uint32_t Kind = indexdat::kKindURL; // or kKindLEAK
    uint64_t FirstVisited = 0;          // FILETIME
    uint64_t LastVisited = 0;           // FILETIME
    QByteArray Location;                // the address text, stored with a NUL after it
    QByteArray Data;                    // the data area; empty: none
    uint32_t Hits = 0;
    uint32_t Blocks = 0;                // 0: as many as the record needs
    uint32_t LocationOffset = indexdat::kURLFixedPart; // the field at kLocationOffset
    int64_t DataOffset = -1;            // the field at kDataOffset; -1: after the location
    bool Terminate = true;              // a NUL after the location
};

class TIndexDATBuilder {
public:
    static constexpr uint32_t kURL = indexdat::kKindURL;
    static constexpr uint32_t kLEAK = indexdat::kKindLEAK;
    static constexpr uint32_t kREDR = indexdat::kKindREDR;
    static constexpr uint32_t kHeaderSize = indexdat::kHeaderSize;
    static constexpr uint32_t kTableBlocks = 32;
    static constexpr uint32_t kEntriesPerTable =
        (kTableBlocks * indexdat::kBlockBytes - indexdat::kHashEntries) / indexdat::kHashEntryBytes;

    TIndexDATBuilder() : FData(kHeaderSize, '\0')
    {
        FData.replace(0, sizeof indexdat::kSignature, QByteArray(indexdat::kSignature, sizeof indexdat::kSignature));
    }

    QByteArray &Bytes() { return FData; }
    uint32_t Size() const { return uint32_t(FData.size()); }

    void Put8(uint64_t AOffset, uint8_t AValue)
    {
        Ensure(AOffset + 1);
        FData[qsizetype(AOffset)] = char(AValue);
    }
    void Put32(uint64_t AOffset, uint32_t AValue)
    {
        for (int i = 0; i < 4; ++i)
            Put8(AOffset + i, uint8_t(AValue >> (8 * i)));
    }
    void Put64(uint64_t AOffset, uint64_t AValue)
    {
        Put32(AOffset, uint32_t(AValue));
        Put32(AOffset + 4, uint32_t(AValue >> 32));
    }
    void PutBytes(uint64_t AOffset, const QByteArray &ABytes)
    {
        Ensure(AOffset + uint64_t(ABytes.size()));
        FData.replace(qsizetype(AOffset), ABytes.size(), ABytes);
    }

    // A hash table whose entries are all unused; the first one becomes the file's table, each
    // later one is linked from the one before.
    uint32_t HashTable()
    {
        using namespace indexdat;
        const uint32_t at = Append(kTableBlocks * kBlockBytes);
        PutBytes(at, QByteArray(kHashSignature));
        Put32(at + kHashBlocks, kTableBlocks);
        Put32(at + kHashNumber, FTables);
        for (uint32_t i = 0; i < kEntriesPerTable; ++i)
            SetEntry(at, i, kUnusedEntry, kUnusedEntry);
        if (FTables == 0)
            Put32(kHashTable, at);
        else
            Put32(FLastTable + kHashNext, at);
        FLastTable = at;
        ++FTables;
        FNextEntry = 0;
        return at;
    }

    void SetEntry(uint32_t ATable, uint32_t AIndex, uint32_t AHash, uint32_t AOffset)
    {
        using namespace indexdat;
        const uint64_t entry = ATable + kHashEntries + kHashEntryBytes * AIndex;
        Put32(entry + kEntryHash, AHash);
        Put32(entry + kEntryRecord, AOffset);
    }

    // Points the next free entry of the current table (a new one when it is full) at AOffset.
    void Link(uint32_t AOffset, uint32_t AHash)
    {
        if (FTables == 0 || FNextEntry >= kEntriesPerTable)
            HashTable();
        SetEntry(FLastTable, FNextEntry++, AHash, AOffset);
    }

    uint32_t Record(const TIndexDATRecord &ARecord)
    {
        using namespace indexdat;
        const uint64_t location = ARecord.LocationOffset & 0xFF;
        QByteArray text = ARecord.Location;
        if (ARecord.Terminate)
            text.append('\0');
        uint64_t end = std::max<uint64_t>(kURLFixedPart, location + uint64_t(text.size()));
        uint64_t data = ARecord.DataOffset >= 0 ? uint64_t(ARecord.DataOffset) : (end + 3) / 4 * 4;
        if (!ARecord.Data.isEmpty())
            end = std::max<uint64_t>(end, (data & 0xFF) + uint64_t(ARecord.Data.size()));
        const uint32_t blocks = ARecord.Blocks ? ARecord.Blocks : uint32_t((end + kBlockBytes - 1) / kBlockBytes);
        const uint32_t at = Append(std::max<uint64_t>(uint64_t(blocks) * kBlockBytes, end));
        Put32(at + kRecordKind, ARecord.Kind);
        Put32(at + kRecordBlocks, blocks);
        Put64(at + kFirstVisited, ARecord.FirstVisited);
        Put64(at + kLastVisited, ARecord.LastVisited);
        Put32(at + kLocationOffset, ARecord.LocationOffset);
        Put8(at + kCacheFolder, 0xFE); // no cache folder: a history entry
        Put32(at + kFormatFlags, 0x00200001);
        Put32(at + kDataOffset, ARecord.Data.isEmpty() && ARecord.DataOffset < 0 ? 0 : uint32_t(data));
        Put32(at + kDataSize, uint32_t(ARecord.Data.size()));
        Put32(at + kHits, ARecord.Hits);
        PutBytes(at + location, text);
        if (!ARecord.Data.isEmpty())
            PutBytes(at + (data & 0xFF), ARecord.Data);
        return at;
    }

    uint32_t Redirect(const QByteArray &AUrl, uint32_t ABlocks = 0)
    {
        using namespace indexdat;
        const uint32_t blocks =
            ABlocks ? ABlocks : uint32_t((kRedirectLocation + AUrl.size() + 1 + kBlockBytes - 1) / kBlockBytes);
        const uint32_t at = Append(uint64_t(blocks) * kBlockBytes);
        Put32(at + kRecordKind, kREDR);
        Put32(at + kRecordBlocks, blocks);
        PutBytes(at + kRedirectLocation, AUrl + QByteArray(1, '\0'));
        return at;
    }

    // One entry of a data area: its size, identifier and type, then the value (kTitleId is the
    // title; type kTypeUtf16, kTypeAnsi, or 0x03 a 32-bit number).
    static QByteArray DataEntry(uint8_t AId, uint8_t AType, const QByteArray &AValue)
    {
        const uint16_t size = uint16_t(indexdat::kEntryValue + AValue.size());
        return QByteArray(1, char(size & 0xFF)) + char(size >> 8) + char(AId) + char(AType) + AValue;
    }

    static QByteArray Utf16(const QString &AText)
    {
        QByteArray d;
        for (QChar c : AText) {
            d.append(char(c.unicode() & 0xFF));
            d.append(char(c.unicode() >> 8));
        }
        return d;
    }

    // A data area as Internet Explorer writes it: the 16-byte head, the entries, 4 zero bytes.
    static QByteArray DataArea(const QList<QByteArray> &AEntries)
    {
        QByteArray d = QByteArray::fromHex("10000200000000100000000002000000");
        for (const QByteArray &e : AEntries)
            d += e;
        return d + QByteArray(4, '\0');
    }

    // The data area of a history entry whose title is UTF-16 at D + 20.
    static QByteArray WideTitle(const QString &ATitle)
    {
        return DataArea({DataEntry(indexdat::kTitleId, indexdat::kTypeUtf16, Utf16(ATitle) + QByteArray(2, '\0'))});
    }

    // The same with an ANSI title at D + 20.
    static QByteArray AnsiTitle(const QByteArray &ATitle)
    {
        return DataArea({DataEntry(indexdat::kTitleId, indexdat::kTypeAnsi, ATitle + QByteArray(1, '\0'))});
    }

    // Sets the size word, the block counts and the allocation bitmap; gives the file.
    QByteArray Finish()
    {
        using namespace indexdat;
        Put32(kFileSize, Size());
        const uint32_t blocks = uint32_t((Size() - kHeaderSize + kBlockBytes - 1) / kBlockBytes);
        Put32(kBlockCount, blocks);
        Put32(kBlocksInUse, blocks);
        const uint32_t bitmapBlocks = std::min<uint32_t>(blocks, uint32_t(kHeaderSize - kAllocationBitmap) * 8);
        for (uint32_t b = 0; b < bitmapBlocks; ++b) {
            const qsizetype at = qsizetype(kAllocationBitmap + b / 8);
            FData[at] = char(uint8_t(FData[at]) | (1u << (b % 8)));
        }
        return FData;
    }

    static bool Save(const QString &APath, const QByteArray &ABytes)
    {
        QFile f(APath);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(ABytes) == ABytes.size();
    }

private:
    void Ensure(uint64_t AEnd)
    {
        if (AEnd > uint64_t(FData.size()))
            FData.append(qsizetype(AEnd - uint64_t(FData.size())), '\0');
    }

    // Room for ABytes at the end, in whole blocks.
    uint32_t Append(uint64_t ABytes)
    {
        const uint32_t at = Size();
        Ensure(at + (ABytes + indexdat::kBlockBytes - 1) / indexdat::kBlockBytes * indexdat::kBlockBytes);
        return at;
    }

    QByteArray FData;
    uint32_t FTables = 0;
    uint32_t FLastTable = 0;
    uint32_t FNextEntry = 0;
};
