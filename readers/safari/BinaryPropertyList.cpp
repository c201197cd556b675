#include "readers/safari/BinaryPropertyList.h"
#include "readers/safari/SafariPlistFormat.h"
#include <cstring>

using namespace safariplist;

uint64_t TBinaryPropertyList::BigEndian(qsizetype AAt, int ASize) const
{
    uint64_t value = 0;
    for (int i = 0; i < ASize; ++i)
        value = value << 8 | uint8_t((*FData)[AAt + i]);
    return value;
}

bool TBinaryPropertyList::Open(const QByteArray &AData, QString &AWhyNot)
{
    FData = &AData;
    if (AData.size() < kMagicSize || qstrnicmp(AData.constData(), kBinaryMagic, kMagicSize) != 0) {
        AWhyNot = QStringLiteral("no bplist00 signature");
        return false;
    }
    if (AData.size() < kMagicSize + kTrailerSize) {
        AWhyNot = QStringLiteral("%1 bytes, too short for the trailer").arg(AData.size());
        return false;
    }
    const qsizetype trailer = AData.size() - kTrailerSize;
    FOffsetSize = uint8_t(AData[trailer + kTrailerOffsetSize]);
    FRefSize = uint8_t(AData[trailer + kTrailerRefSize]);
    FObjectCount = BigEndian(trailer + kTrailerObjectCount, 8);
    FTop = BigEndian(trailer + kTrailerTopObject, 8);
    const uint64_t table = BigEndian(trailer + kTrailerTableOffset, 8);
    FObjectsEnd = trailer;
    if (FOffsetSize < 1 || FOffsetSize > 8 || FRefSize < 1 || FRefSize > 8) {
        AWhyNot = QStringLiteral("the trailer gives offsets of %1 and references of %2 bytes").arg(FOffsetSize).arg(FRefSize);
        return false;
    }
    if (table < uint64_t(kMagicSize) || table > uint64_t(trailer) || FObjectCount == 0 ||
        FObjectCount > (uint64_t(trailer) - table) / uint64_t(FOffsetSize)) {
        AWhyNot = QStringLiteral("the offset table (%1 entries at offset %2) does not fit the file").arg(FObjectCount).arg(table);
        return false;
    }
    if (FTop >= FObjectCount) {
        AWhyNot = QStringLiteral("the top object %1 is not among the %2 objects").arg(FTop).arg(FObjectCount);
        return false;
    }
    FTableOffset = qsizetype(table);
    return true;
}

bool TBinaryPropertyList::Object(uint64_t ARef, TObject &AObject, QString &AWhyNot) const
{
    if (ARef >= FObjectCount) {
        AWhyNot = QStringLiteral("object %1 is not among the %2 objects").arg(ARef).arg(FObjectCount);
        return false;
    }
    const uint64_t offset = BigEndian(FTableOffset + qsizetype(ARef) * FOffsetSize, FOffsetSize);
    if (offset < uint64_t(kMagicSize) || offset >= uint64_t(FObjectsEnd)) {
        AWhyNot = QStringLiteral("object %1 lies at offset %2, outside the objects").arg(ARef).arg(offset);
        return false;
    }
    qsizetype at = qsizetype(offset);
    const uint8_t marker = uint8_t((*FData)[at++]);
    const uint8_t kind = marker >> 4, low = marker & 0x0F;
    auto outside = [&] {
        AWhyNot = QStringLiteral("object %1 at offset %2 runs past the objects").arg(ARef).arg(offset);
        return false;
    };
    uint64_t count = low;
    const bool counted = kind == kKindData || kind == kKindAscii || kind == kKindUtf16 || kind == kKindUtf8 ||
                         kind == kKindArray || kind == kKindSet || kind == kKindDict;
    if (counted && low == kLengthFollows) {
        if (at >= FObjectsEnd)
            return outside();
        const uint8_t lengthMarker = uint8_t((*FData)[at++]);
        const int width = 1 << (lengthMarker & 0x0F);
        if (lengthMarker >> 4 != kKindInteger || width > 8) {
            AWhyNot = QStringLiteral("object %1 at offset %2 has no integer length").arg(ARef).arg(offset);
            return false;
        }
        if (width > FObjectsEnd - at)
            return outside();
        count = BigEndian(at, width);
        at += width;
    }
    uint64_t unit = 1;
    switch (kind) {
    case kKindSimple:
        if (marker != kNull && marker != kFalse && marker != kTrue) {
            AWhyNot = QStringLiteral("object %1 at offset %2 has the unknown marker 0x%3").arg(ARef).arg(offset).arg(marker, 2, 16, QLatin1Char('0'));
            return false;
        }
        AObject.Kind = marker == kNull ? TKind::Null : TKind::Bool;
        count = 0;
        break;
    case kKindInteger:
        if (low > 4) {
            AWhyNot = QStringLiteral("object %1 at offset %2 is an integer of 2^%3 bytes").arg(ARef).arg(offset).arg(low);
            return false;
        }
        AObject.Kind = TKind::Integer;
        count = uint64_t(1) << low;
        break;
    case kKindReal:
        if (low != 2 && low != 3) {
            AWhyNot = QStringLiteral("object %1 at offset %2 is a real of 2^%3 bytes").arg(ARef).arg(offset).arg(low);
            return false;
        }
        AObject.Kind = TKind::Real;
        count = uint64_t(1) << low;
        break;
    case kKindDate:
        if (marker != kDate) {
            AWhyNot = QStringLiteral("object %1 at offset %2 has the unknown marker 0x%3").arg(ARef).arg(offset).arg(marker, 2, 16, QLatin1Char('0'));
            return false;
        }
        AObject.Kind = TKind::Date;
        count = 8;
        break;
    case kKindData: AObject.Kind = TKind::Data; break;
    case kKindAscii:
    case kKindUtf8: AObject.Kind = TKind::String; break;
    case kKindUtf16: AObject.Kind = TKind::String; unit = 2; break;
    case kKindUid: AObject.Kind = TKind::Uid; count = uint64_t(low) + 1; break;
    case kKindArray: AObject.Kind = TKind::Array; unit = uint64_t(FRefSize); break;
    case kKindSet: AObject.Kind = TKind::Set; unit = uint64_t(FRefSize); break;
    case kKindDict: AObject.Kind = TKind::Dict; unit = 2 * uint64_t(FRefSize); break;
    default:
        AWhyNot = QStringLiteral("object %1 at offset %2 has the unknown marker 0x%3").arg(ARef).arg(offset).arg(marker, 2, 16, QLatin1Char('0'));
        return false;
    }
    if (count > uint64_t(FObjectsEnd - at) / unit)
        return outside();
    AObject.Marker = marker;
    AObject.Count = count;
    AObject.Start = at;
    return true;
}

bool TBinaryPropertyList::Reference(const TObject &AObject, uint64_t AIndex, uint64_t &ARef) const
{
    const uint64_t refs = AObject.Kind == TKind::Dict ? 2 * AObject.Count
                          : AObject.Kind == TKind::Array || AObject.Kind == TKind::Set ? AObject.Count
                                                                                       : 0;
    if (AIndex >= refs)
        return false;
    ARef = BigEndian(AObject.Start + qsizetype(AIndex) * FRefSize, FRefSize);
    return true;
}

bool TBinaryPropertyList::Text(const TObject &AObject, QString &AText) const
{
    if (AObject.Kind != TKind::String)
        return false;
    const char *bytes = FData->constData() + AObject.Start;
    switch (AObject.Marker >> 4) {
    case kKindAscii: AText = QString::fromLatin1(bytes, qsizetype(AObject.Count)); break;
    case kKindUtf8: AText = QString::fromUtf8(bytes, qsizetype(AObject.Count)); break;
    default: {
        AText.resize(qsizetype(AObject.Count));
        for (qsizetype i = 0; i < qsizetype(AObject.Count); ++i)
            AText[i] = QChar(char16_t(uint8_t(bytes[2 * i]) << 8 | uint8_t(bytes[2 * i + 1])));
    }
    }
    return true;
}

bool TBinaryPropertyList::Integer(const TObject &AObject, int64_t &AValue) const
{
    if (AObject.Kind != TKind::Integer)
        return false;
    // 8 bytes are signed; of a 16-byte integer the low 8 bytes, which hold every value a count needs.
    const int width = int(AObject.Count);
    AValue = int64_t(BigEndian(AObject.Start + (width > 8 ? width - 8 : 0), width > 8 ? 8 : width));
    return true;
}

bool TBinaryPropertyList::Real(const TObject &AObject, double &AValue) const
{
    if (AObject.Kind != TKind::Real && AObject.Kind != TKind::Date)
        return false;
    const uint64_t bits = BigEndian(AObject.Start, int(AObject.Count));
    if (AObject.Count == 4) {
        const uint32_t narrow = uint32_t(bits);
        float value;
        std::memcpy(&value, &narrow, sizeof value);
        AValue = value;
    } else {
        std::memcpy(&AValue, &bits, sizeof AValue);
    }
    return true;
}

bool TBinaryPropertyList::Lookup(const TObject &ADict, const QString &AKey, Qt::CaseSensitivity ACase, uint64_t &AValue) const
{
    if (ADict.Kind != TKind::Dict)
        return false;
    QString why, name;
    for (uint64_t i = 0; i < ADict.Count; ++i) {
        uint64_t keyRef = 0;
        TObject key;
        if (Reference(ADict, i, keyRef) && Object(keyRef, key, why) && Text(key, name) &&
            name.compare(AKey, ACase) == 0)
            return Reference(ADict, ADict.Count + i, AValue);
    }
    return false;
}
