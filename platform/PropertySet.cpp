#include "platform/PropertySet.h"
#include "platform/ByteOrder.h"
#include "platform/Logging.h"
#include "platform/PropertySetFormat.h"
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <set>

const QUuid FMTID_SummaryInformation(0xF29F85E0, 0x4FF9, 0x1068, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9);
const QUuid FMTID_DocSummaryInformation(0xD5CDD502, 0x2E9C, 0x101B, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE);
const QUuid FMTID_UserDefinedProperties(0xD5CDD505, 0x2E9C, 0x101B, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE);

namespace {

const char kNameMap[] = "abcdefghijklmnopqrstuvwxyz012345";

struct TWellKnown {
    QUuid FmtID;
    const char *Name;
};

// Sets whose stream names are fixed rather than derived from the identifier.
const TWellKnown kWellKnown[] = {
    {FMTID_SummaryInformation, "SummaryInformation"},
    {FMTID_DocSummaryInformation, "DocumentSummaryInformation"},
    {FMTID_UserDefinedProperties, "DocumentSummaryInformation"},
    {QUuid(0x56616F00, 0xC154, 0x11CE, 0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B), "GlobalInfo"},
    {QUuid(0x56616400, 0xC154, 0x11CE, 0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B), "ImageContents"},
    {QUuid(0x56616500, 0xC154, 0x11CE, 0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B), "ImageInfo"},
};

}

QString FmtIdToPropStgName(const QUuid &AFmtID)
{
    for (const TWellKnown &w : kWellKnown)
        if (w.FmtID == AFmtID)
            return QChar(5) + QLatin1String(w.Name);
    // The identifier's bytes as one bit string, least significant bit first, cut into 26 groups
    // of five bits; a character that starts on a byte boundary is written in upper case.
    uint8_t bytes[16];
    le::PutGuid(bytes, AFmtID);
    QString name(QChar(5));
    const uint8_t *p = bytes;
    const uint8_t *end = bytes + 16;
    unsigned remain = 8;
    while (p < end) {
        unsigned i = unsigned(*p) >> (8 - remain);
        if (remain >= 5) {
            char c = kNameMap[i & 0x1F];
            if (remain == 8 && c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            name += QLatin1Char(c);
            remain -= 5;
            if (remain == 0) {
                ++p;
                remain = 8;
            }
        } else {
            if (++p < end)
                i |= unsigned(*p) << remain;
            name += QLatin1Char(kNameMap[i & 0x1F]);
            remain += 8 - 5;
        }
    }
    return name;
}

bool PropStgNameToFmtId(const QString &AName, QUuid &AFmtID)
{
    // The first entry for a name wins: the document summary stream means its first section.
    for (const TWellKnown &w : kWellKnown) {
        if (AName.compare(QChar(5) + QLatin1String(w.Name), Qt::CaseInsensitive) == 0) {
            AFmtID = w.FmtID;
            return true;
        }
    }
    if (AName.size() != 27 || AName.at(0) != QChar(5))
        return false;
    uint8_t bytes[17] = {};
    unsigned bit = 0;
    for (int k = 1; k < 27; ++k) {
        const char16_t c = AName.at(k).toLower().unicode();
        unsigned v;
        if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= '0' && c <= '5')
            v = 26 + (c - '0');
        else
            return false;
        for (unsigned b = 0; b < 5; ++b, ++bit)
            if (v & (1u << b))
                bytes[bit / 8] |= uint8_t(1u << (bit % 8));
    }
    // The two bits past the 128 must be zero.
    if (bytes[16] != 0)
        return false;
    AFmtID = le::GetGuid(bytes);
    return true;
}

PROPVARIANT PROPVARIANT::LPWSTR(const QString &AValue)
{
    PROPVARIANT v;
    v.vt = VT_LPWSTR;
    v.Str = AValue;
    return v;
}

PROPVARIANT PROPVARIANT::I8(int64_t AValue)
{
    PROPVARIANT v;
    v.vt = VT_I8;
    v.Int = AValue;
    v.UInt = uint64_t(AValue);
    return v;
}

PROPVARIANT PROPVARIANT::I4(int32_t AValue)
{
    PROPVARIANT v;
    v.vt = VT_I4;
    v.Int = AValue;
    v.UInt = uint64_t(int64_t(AValue));
    return v;
}

PROPVARIANT PROPVARIANT::FileTime(uint64_t AValue)
{
    PROPVARIANT v;
    v.vt = VT_FILETIME;
    v.UInt = AValue;
    v.Int = int64_t(AValue);
    return v;
}

PROPSPEC PROPSPEC::ById(uint32_t APropID)
{
    PROPSPEC s;
    s.ulKind = PRSPEC_PROPID;
    s.propid = APropID;
    return s;
}

PROPSPEC PROPSPEC::ByName(const QString &AName)
{
    PROPSPEC s;
    s.ulKind = PRSPEC_LPWSTR;
    s.lpwstr = AName;
    return s;
}

namespace oleps {

namespace {

QString IconvName(uint16_t ACodePage)
{
    switch (ACodePage) {
    case 20127:
        return QStringLiteral("ASCII");
    case 28591:
        return QStringLiteral("ISO-8859-1");
    case 10000:
        return QStringLiteral("MACINTOSH");
    default:
        return QStringLiteral("CP%1").arg(ACodePage);
    }
}

QByteArray Iconv(const QByteArray &AIn, const char *ATo, const char *AFrom, bool &AOk)
{
    AOk = false;
    iconv_t cd = iconv_open(ATo, AFrom);
    if (cd == iconv_t(-1))
        return {};
    QByteArray out;
    out.resize(AIn.size() * 4 + 16);
    char *in = const_cast<char *>(AIn.constData());
    size_t inLeft = size_t(AIn.size());
    char *o = out.data();
    size_t oLeft = size_t(out.size());
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        return {};
    out.resize(out.size() - qsizetype(oLeft));
    AOk = true;
    return out;
}

}

}

QString oleps::DecodeCodePage(const QByteArray &ABytes, uint16_t ACodePage)
{
    switch (ACodePage) {
    case CP_WINUNICODE:
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(ABytes.constData()), ABytes.size() / 2);
    case 65001:
        return QString::fromUtf8(ABytes);
    case 28591:
        return QString::fromLatin1(ABytes);
    default: {
        bool ok = false;
        const QByteArray utf8 = Iconv(ABytes, "UTF-8", IconvName(ACodePage).toLatin1().constData(), ok);
        return ok ? QString::fromUtf8(utf8) : QString::fromLatin1(ABytes);
    }
    }
}

QByteArray oleps::EncodeCodePage(const QString &AText, uint16_t ACodePage)
{
    switch (ACodePage) {
    case CP_WINUNICODE:
        return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
    case 65001:
        return AText.toUtf8();
    case 28591:
        return AText.toLatin1();
    default: {
        bool ok = false;
        const QByteArray bytes = Iconv(AText.toUtf8(), (IconvName(ACodePage) + QStringLiteral("//TRANSLIT")).toLatin1().constData(),
                                       "UTF-8", ok);
        return ok ? bytes : AText.toLatin1();
    }
    }
}

namespace oleps {

namespace {

// The header status with what the check found, so that the text says which check refused it.
[[noreturn]] void Bad(const QString &AName, const QString &AFound)
{
    QString text = StgErrorMessage(STG_E_INVALIDHEADER, AName);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    throw EPlatformError(STG_E_INVALIDHEADER, text + QStringLiteral(": the property set's ") + AFound + QLatin1Char('.'));
}

QString TrimAtNull(QString AText)
{
    const qsizetype z = AText.indexOf(QChar(0));
    if (z >= 0)
        AText.truncate(z);
    return AText;
}

// The offsets table of a section: (identifier, offset) pairs, each offset inside the section.
std::vector<std::pair<uint32_t, uint32_t>> ReadEntries(const uint8_t *AD, uint64_t ASize, const QString &AName)
{
    const uint32_t count = le::Get32(AD + SEC_PROPERTY_COUNT);
    if (uint64_t(count) > (ASize - SEC_HEADER_SIZE) / SEC_PROPERTY_PAIR)
        Bad(AName, QStringLiteral("section of %1 bytes cannot list %2 properties").arg(ASize).arg(count));
    std::vector<std::pair<uint32_t, uint32_t>> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *pair = AD + SEC_PROPERTIES + SEC_PROPERTY_PAIR * i;
        entries[i] = {le::Get32(pair + SEC_PROPERTY_ID), le::Get32(pair + SEC_PROPERTY_OFFSET)};
        if (uint64_t(entries[i].second) + VAL_DATA > ASize || entries[i].second < SEC_HEADER_SIZE)
            Bad(AName, QStringLiteral("property %1 at offset %2 lies outside its section of %3 bytes")
                           .arg(entries[i].first).arg(entries[i].second).arg(ASize));
    }
    return entries;
}

// The dictionary at AOff: property identifiers and their names in the set's code page.
void ReadDictionary(const uint8_t *AD, uint64_t ASize, uint32_t AOff, PropertySet &ASet, const QString &AName)
{
    uint64_t at = AOff;
    if (at + DICT_ENTRIES > ASize)
        Bad(AName, QStringLiteral("dictionary at offset %1 runs past its section").arg(AOff));
    const uint32_t n = le::Get32(AD + at + DICT_COUNT);
    at += DICT_ENTRIES;
    if (uint64_t(n) > (ASize - at) / DICT_ENTRY_TEXT)
        Bad(AName, QStringLiteral("dictionary of %1 names does not fit its section").arg(n));
    for (uint32_t k = 0; k < n; ++k) {
        if (at + DICT_ENTRY_TEXT > ASize)
            Bad(AName, QStringLiteral("dictionary name %1 runs past its section").arg(k + 1));
        const uint32_t pid = le::Get32(AD + at + DICT_ENTRY_ID);
        const uint32_t len = le::Get32(AD + at + DICT_ENTRY_LENGTH);
        at += DICT_ENTRY_TEXT;
        const uint64_t bytes = ASet.CodePage == CP_WINUNICODE ? uint64_t(len) * 2 : uint64_t(len);
        if (bytes > ASize - at)
            Bad(AName, QStringLiteral("dictionary name %1 of %2 bytes runs past its section").arg(k + 1).arg(bytes));
        const QByteArray raw(reinterpret_cast<const char *>(AD + at), qsizetype(bytes));
        ASet.Names[pid] = TrimAtNull(DecodeCodePage(raw, ASet.CodePage));
        at += bytes;
        if (ASet.CodePage == CP_WINUNICODE)
            at = std::min<uint64_t>((at - AOff + 3) / 4 * 4 + AOff, ASize);
    }
}

// One typed value at AOff; AEnd is where the next value starts (or the section ends).
PROPVARIANT ReadValue(const uint8_t *AD, uint64_t ASize, uint32_t AOff, uint64_t AEnd, uint16_t ACodePage,
                      const QString &AName)
{
    const uint8_t *d = AD;
    PROPVARIANT v;
    v.vt = le::Get16(d + AOff + VAL_TYPE);
    const uint64_t at = uint64_t(AOff) + VAL_DATA;
    auto need = [&](uint64_t ABytes) {
        if (at + ABytes > ASize)
            Bad(AName, QStringLiteral("value at offset %1 (type %2) runs past its section").arg(AOff).arg(v.vt));
    };
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
        break;
    case VT_I2:
    case VT_BOOL:
        need(2);
        v.Int = int16_t(le::Get16(d + at));
        break;
    case VT_UI2:
        need(2);
        v.Int = le::Get16(d + at);
        break;
    case VT_I1:
        need(1);
        v.Int = int8_t(d[at]);
        break;
    case VT_UI1:
        need(1);
        v.Int = d[at];
        break;
    case VT_I4:
    case VT_INT:
    case 10:  // VT_ERROR
        need(4);
        v.Int = int32_t(le::Get32(d + at));
        break;
    case VT_UI4:
    case VT_UINT:
        need(4);
        v.Int = le::Get32(d + at);
        break;
    case VT_R4: {
        need(4);
        const uint32_t bits = le::Get32(d + at);
        float f;
        std::memcpy(&f, &bits, 4);
        v.Real = f;
        break;
    }
    case VT_R8:
    case 7: {  // VT_DATE
        need(8);
        const uint64_t bits = le::Get64(d + at);
        std::memcpy(&v.Real, &bits, 8);
        break;
    }
    case VT_I8:
    case VT_UI8:
    case 6:  // VT_CY
    case VT_FILETIME:
        need(8);
        v.UInt = le::Get64(d + at);
        v.Int = int64_t(v.UInt);
        break;
    case VT_LPSTR:
    case 8: {  // VT_BSTR
        need(STR_TEXT);
        const uint32_t n = le::Get32(d + at + STR_LENGTH);
        if (uint64_t(n) > ASize - at - STR_TEXT)
            Bad(AName, QStringLiteral("string of %1 bytes at offset %2 runs past its section").arg(n).arg(AOff));
        const QByteArray raw(reinterpret_cast<const char *>(d + at + STR_TEXT), qsizetype(n));
        v.Str = TrimAtNull(DecodeCodePage(raw, ACodePage));
        break;
    }
    case VT_LPWSTR: {
        need(STR_TEXT);
        const uint32_t n = le::Get32(d + at + STR_LENGTH);
        if (uint64_t(n) * 2 > ASize - at - STR_TEXT)
            Bad(AName, QStringLiteral("string of %1 characters at offset %2 runs past its section").arg(n).arg(AOff));
        v.Str = TrimAtNull(QString::fromUtf16(reinterpret_cast<const char16_t *>(d + at + STR_TEXT), qsizetype(n)));
        break;
    }
    default:
        // Kept as stored, to go back unchanged. The next value may start inside this
        // one's type word, leaving it no bytes.
        v.Raw = QByteArray(reinterpret_cast<const char *>(d + at), AEnd > at ? qsizetype(AEnd - at) : 0);
        break;
    }
    return v;
}

// One section: the bytes from its size field on, already cut to its stated size.
void ParseSection(const QByteArray &ASection, PropertySet &ASet, const QString &AName)
{
    const auto *d = reinterpret_cast<const uint8_t *>(ASection.constData());
    const uint64_t size = uint64_t(ASection.size());
    const std::vector<std::pair<uint32_t, uint32_t>> entries = ReadEntries(d, size, AName);
    std::set<uint32_t> offsets;
    for (const auto &e : entries)
        offsets.insert(e.second);
    auto extentEnd = [&](uint32_t AOff) {
        auto it = offsets.upper_bound(AOff);
        return it == offsets.end() ? size : uint64_t(*it);
    };
    // The code page decides how strings and names read, so it comes first.
    ASet.CodePage = 1252;
    for (const auto &[id, off] : entries) {
        if (id != PID_CODEPAGE)
            continue;
        if (le::Get16(d + off + VAL_TYPE) != VT_I2 || off + VAL_DATA + 2 > size)
            Bad(AName, QStringLiteral("code page at offset %1 is not a 2-byte integer in its section").arg(off));
        ASet.CodePage = le::Get16(d + off + VAL_DATA);
    }
    for (const auto &[id, off] : entries) {
        if (id == PID_CODEPAGE)
            continue;
        if (id == PID_DICTIONARY)
            ReadDictionary(d, size, off, ASet, AName);
        else
            ASet.Values[id] = ReadValue(d, size, off, extentEnd(off), ASet.CodePage, AName);
    }
    auto behavior = ASet.Values.find(PID_BEHAVIOR);
    ASet.CaseSensitive = behavior != ASet.Values.end() && (behavior->second.Int & 1);
}

void Pad4(QByteArray &A)
{
    while (A.size() % 4)
        A.append('\0');
}

void Append16(QByteArray &A, uint16_t V)
{
    char b[2];
    le::Put16(b, V);
    A.append(b, 2);
}

void Append32(QByteArray &A, uint32_t V)
{
    char b[4];
    le::Put32(b, V);
    A.append(b, 4);
}

void Append64(QByteArray &A, uint64_t V)
{
    char b[8];
    le::Put64(b, V);
    A.append(b, 8);
}

QByteArray ValueBytes(const PROPVARIANT &V, uint16_t ACodePage)
{
    QByteArray b;
    Append16(b, V.vt);
    Append16(b, 0);
    switch (V.vt) {
    case VT_EMPTY:
    case VT_NULL:
        break;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
        Append16(b, uint16_t(V.Int));
        break;
    case VT_I1:
    case VT_UI1:
        b.append(char(uint8_t(V.Int)));
        break;
    case VT_I4:
    case VT_INT:
    case 10:
    case VT_UI4:
    case VT_UINT:
        Append32(b, uint32_t(V.Int));
        break;
    case VT_R4: {
        const float f = float(V.Real);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Append32(b, bits);
        break;
    }
    case VT_R8:
    case 7: {
        uint64_t bits;
        std::memcpy(&bits, &V.Real, 8);
        Append64(b, bits);
        break;
    }
    case VT_I8:
    case VT_UI8:
    case 6:
        Append64(b, uint64_t(V.Int));
        break;
    case VT_FILETIME:
        Append64(b, V.UInt);
        break;
    case VT_LPSTR:
    case 8: {
        QByteArray s = EncodeCodePage(V.Str, ACodePage);
        s.append(ACodePage == CP_WINUNICODE ? QByteArray(2, '\0') : QByteArray(1, '\0'));
        Append32(b, uint32_t(s.size()));
        b.append(s);
        break;
    }
    case VT_LPWSTR: {
        Append32(b, uint32_t(V.Str.size() + 1));
        b.append(reinterpret_cast<const char *>(V.Str.utf16()), V.Str.size() * 2);
        Append16(b, 0);
        break;
    }
    default:
        b.append(V.Raw);
        break;
    }
    Pad4(b);
    return b;
}

QByteArray SectionBytes(const PropertySet &ASet)
{
    std::vector<std::pair<uint32_t, QByteArray>> items;
    if (!ASet.Names.empty()) {
        QByteArray dict;
        Append32(dict, uint32_t(ASet.Names.size()));
        for (const auto &[id, name] : ASet.Names) {
            Append32(dict, id);
            QByteArray text = EncodeCodePage(name, ASet.CodePage);
            if (ASet.CodePage == CP_WINUNICODE) {
                Append32(dict, uint32_t(name.size() + 1));
                dict.append(text);
                Append16(dict, 0);
                Pad4(dict);
            } else {
                text.append('\0');
                Append32(dict, uint32_t(text.size()));
                dict.append(text);
            }
        }
        Pad4(dict);
        items.emplace_back(PID_DICTIONARY, dict);
    }
    PROPVARIANT cp;
    cp.vt = VT_I2;
    cp.Int = int16_t(ASet.CodePage);
    items.emplace_back(PID_CODEPAGE, ValueBytes(cp, ASet.CodePage));
    for (const auto &[id, v] : ASet.Values)
        if (id != PID_DICTIONARY && id != PID_CODEPAGE)
            items.emplace_back(id, ValueBytes(v, ASet.CodePage));
    QByteArray out;
    uint32_t offset = uint32_t(SEC_HEADER_SIZE + SEC_PROPERTY_PAIR * items.size());
    Append32(out, 0);  // size, filled in below
    Append32(out, uint32_t(items.size()));
    for (const auto &[id, bytes] : items) {
        Append32(out, id);
        Append32(out, offset);
        offset += uint32_t(bytes.size());
    }
    for (const auto &item : items)
        out.append(item.second);
    le::Put32(out.data() + SEC_SIZE, uint32_t(out.size()));
    return out;
}

}

PropertySet Parse(const QByteArray &AData, const QUuid &AFmtID, const QString &AName)
{
    const auto *d = reinterpret_cast<const uint8_t *>(AData.constData());
    const uint64_t size = uint64_t(AData.size());
    if (size < PS_HEADER_SIZE)
        Bad(AName, QStringLiteral("stream of %1 bytes is shorter than its header").arg(size));
    if (le::Get16(d + PS_BYTE_ORDER) != PS_BYTE_ORDER_MARK)
        Bad(AName, QStringLiteral("byte order mark is %1, not FFFE")
                       .arg(QString::number(le::Get16(d + PS_BYTE_ORDER), 16).toUpper()));
    PropertySet set;
    set.Version = le::Get16(d + PS_VERSION);
    if (set.Version > 1)
        Bad(AName, QStringLiteral("version is %1, not 0 or 1").arg(set.Version));
    set.OSVersion = le::Get32(d + PS_OS_VERSION);
    set.Clsid = le::GetGuid(d + PS_CLSID);
    const uint32_t sections = le::Get32(d + PS_SECTION_COUNT);
    if (sections == 0 || uint64_t(sections) > (size - PS_HEADER_SIZE) / PS_SECTION_PAIR)
        Bad(AName, QStringLiteral("stream of %1 bytes cannot list %2 sections").arg(size).arg(sections));
    int chosen = 0;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t *e = d + PS_SECTION_LIST + PS_SECTION_PAIR * i;
        const QUuid id = le::GetGuid(e + PS_SECTION_FMTID);
        const uint32_t off = le::Get32(e + PS_SECTION_OFFSET);
        if (uint64_t(off) + SEC_HEADER_SIZE > size)
            Bad(AName, QStringLiteral("section %1 at offset %2 lies outside the stream of %3 bytes")
                           .arg(i + 1).arg(off).arg(size));
        const uint32_t len = le::Get32(d + off + SEC_SIZE);
        if (len < SEC_HEADER_SIZE || uint64_t(len) > size - off)
            Bad(AName, QStringLiteral("section %1 of %2 bytes at offset %3 does not fit the stream of %4 bytes")
                           .arg(i + 1).arg(len).arg(off).arg(size));
        set.Sections.emplace_back(id, AData.mid(off, len));
    }
    for (size_t i = 0; i < set.Sections.size(); ++i) {
        if (!AFmtID.isNull() && set.Sections[i].first == AFmtID) {
            chosen = int(i);
            break;
        }
    }
    set.Index = chosen;
    set.FmtID = set.Sections[size_t(chosen)].first;
    ParseSection(set.Sections[size_t(chosen)].second, set, AName);
    return set;
}

QByteArray Serialize(const PropertySet &ASet)
{
    std::vector<std::pair<QUuid, QByteArray>> sections = ASet.Sections;
    if (sections.empty())
        sections.emplace_back(ASet.FmtID, QByteArray());
    const size_t index = std::min(size_t(std::max(ASet.Index, 0)), sections.size() - 1);
    sections[index] = {ASet.FmtID, SectionBytes(ASet)};
    QByteArray out;
    Append16(out, PS_BYTE_ORDER_MARK);
    Append16(out, ASet.Version);
    Append32(out, ASet.OSVersion);
    char guid[16];
    le::PutGuid(guid, ASet.Clsid);
    out.append(guid, 16);
    Append32(out, uint32_t(sections.size()));
    uint32_t offset = uint32_t(PS_HEADER_SIZE + PS_SECTION_PAIR * sections.size());
    for (const auto &[id, bytes] : sections) {
        le::PutGuid(guid, id);
        out.append(guid, 16);
        Append32(out, offset);
        offset += uint32_t(bytes.size());
    }
    for (const auto &s : sections)
        out.append(s.second);
    return out;
}

}

// --- property storages ----------------------------------------------------------------------

namespace {

bool Writable(uint32_t AMode)
{
    return (AMode & 3) == STGM_WRITE || (AMode & 3) == STGM_READWRITE;
}

QByteArray ReadWhole(StgStream &AStream)
{
    const uint64_t size = AStream.VerifiedSize();
    QByteArray data;
    try {
        data.resize(qsizetype(size));
    } catch (const std::bad_alloc &) {
        StgRaise(STG_E_INSUFFICIENTMEMORY);
    }
    const uint64_t got = AStream.ReadAt(0, data.data(), size);
    data.resize(qsizetype(got));
    return data;
}

}

StgPropertyStorage::StgPropertyStorage(PStream AStream, oleps::PropertySet ASet, uint32_t AMode,
                                       const STATSTG &AElement, bool ADirty)
    : FStream(std::move(AStream)), FSet(std::move(ASet)), FMode(AMode), FElement(AElement), FDirty(ADirty)
{
}

StgPropertyStorage::~StgPropertyStorage()
{
    try {
        Commit();
    } catch (...) {
        // A destructor cannot report; the stream keeps what it held before.
    }
}

void StgPropertyStorage::CheckWritable() const
{
    if (!Writable(FMode))
        StgRaise(STG_E_ACCESSDENIED);
}

bool StgPropertyStorage::Lookup(const PROPSPEC &ASpec, uint32_t &APropID) const
{
    if (ASpec.ulKind == PRSPEC_PROPID) {
        APropID = ASpec.propid;
        return true;
    }
    const Qt::CaseSensitivity cs = FSet.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const auto &[id, name] : FSet.Names) {
        if (name.compare(ASpec.lpwstr, cs) == 0) {
            APropID = id;
            return true;
        }
    }
    return false;
}

std::vector<PROPVARIANT> StgPropertyStorage::ReadMultiple(const std::vector<PROPSPEC> &ASpecs) const
{
    std::vector<PROPVARIANT> out;
    out.reserve(ASpecs.size());
    for (const auto &propSpec : ASpecs) {
        PROPVARIANT v;
        uint32_t id = 0;
        if (propSpec.ulKind == PRSPEC_LPWSTR && propSpec.lpwstr.isEmpty())
            StgRaise(STG_E_INVALIDPARAMETER);
        if (Lookup(propSpec, id)) {
            if (id == PID_CODEPAGE) {
                v.vt = VT_I2;
                v.Int = int16_t(FSet.CodePage);
            } else if (auto it = FSet.Values.find(id); it != FSet.Values.end()) {
                v = it->second;
            }
        }
        out.push_back(v);
    }
    return out;
}

void StgPropertyStorage::WriteMultiple(const std::vector<PROPSPEC> &ASpecs, const std::vector<PROPVARIANT> &AValues,
                                       uint32_t APropIdNameFirst)
{
    CheckWritable();
    if (ASpecs.size() != AValues.size())
        StgRaise(STG_E_INVALIDPARAMETER);
    if (APropIdNameFirst < PID_FIRST_USABLE || APropIdNameFirst >= PID_LOCALE)
        StgRaise(STG_E_INVALIDPARAMETER);
    for (size_t i = 0; i < ASpecs.size(); ++i) {
        const PROPSPEC &propSpec = ASpecs[i];
        uint32_t id = 0;
        if (propSpec.ulKind == PRSPEC_LPWSTR) {
            if (propSpec.lpwstr.isEmpty())
                StgRaise(STG_E_INVALIDPARAMETER);
            if (!Lookup(propSpec, id)) {
                // Above every identifier in use, so that a name never lands on a number that a
                // well-known property of the set (summary information: 2 to 19) may take later.
                uint32_t highest = 0;
                for (const auto &n : FSet.Names)
                    if (n.first < PID_LOCALE)
                        highest = std::max(highest, n.first);
                for (const auto &v : FSet.Values)
                    if (v.first < PID_LOCALE)
                        highest = std::max(highest, v.first);
                id = std::max(APropIdNameFirst, highest + 1);
                if (id >= PID_LOCALE)
                    StgRaise(STG_E_INVALIDPARAMETER);
                FSet.Names[id] = propSpec.lpwstr;
            }
        } else {
            id = propSpec.propid;
            if (id == PID_DICTIONARY || id == PID_ILLEGAL || (id > PID_LOCALE && id != PID_BEHAVIOR))
                StgRaise(STG_E_INVALIDPARAMETER);
        }
        const PROPVARIANT &v = AValues[i];
        if (id == PID_CODEPAGE) {
            if (v.vt != VT_I2 || !FSet.Values.empty())
                StgRaise(STG_E_INVALIDPARAMETER);
            FSet.CodePage = uint16_t(v.Int);
        } else if (v.vt == VT_EMPTY) {
            FSet.Values.erase(id);
        } else {
            FSet.Values[id] = v;
        }
        FDirty = true;
    }
}

void StgPropertyStorage::DeleteMultiple(const std::vector<PROPSPEC> &ASpecs)
{
    CheckWritable();
    for (const auto &propSpec : ASpecs) {
        uint32_t id = 0;
        if (Lookup(propSpec, id) && id != PID_CODEPAGE && FSet.Values.erase(id))
            FDirty = true;
    }
}

std::vector<QString> StgPropertyStorage::ReadPropertyNames(const std::vector<uint32_t> &APropIDs) const
{
    std::vector<QString> out;
    for (uint32_t id : APropIDs) {
        auto it = FSet.Names.find(id);
        out.push_back(it == FSet.Names.end() ? QString() : it->second);
    }
    return out;
}

void StgPropertyStorage::WritePropertyNames(const std::vector<uint32_t> &APropIDs, const std::vector<QString> &ANames)
{
    CheckWritable();
    if (APropIDs.size() != ANames.size())
        StgRaise(STG_E_INVALIDPARAMETER);
    for (size_t i = 0; i < APropIDs.size(); ++i) {
        if (APropIDs[i] == PID_CODEPAGE || ANames[i].isEmpty())
            StgRaise(STG_E_INVALIDPARAMETER);
        FSet.Names[APropIDs[i]] = ANames[i];
        FDirty = true;
    }
}

void StgPropertyStorage::DeletePropertyNames(const std::vector<uint32_t> &APropIDs)
{
    CheckWritable();
    for (uint32_t id : APropIDs)
        if (FSet.Names.erase(id))
            FDirty = true;
}

std::vector<STATPROPSTG> StgPropertyStorage::Enum() const
{
    std::vector<STATPROPSTG> out;
    for (const auto &[id, v] : FSet.Values) {
        STATPROPSTG s;
        s.propid = id;
        s.vt = v.vt;
        auto it = FSet.Names.find(id);
        if (it != FSet.Names.end())
            s.lpwstrName = it->second;
        out.push_back(s);
    }
    return out;
}

STATPROPSETSTG StgPropertyStorage::Stat() const
{
    STATPROPSETSTG s;
    s.fmtid = FSet.FmtID;
    s.clsid = FSet.Clsid;
    s.grfFlags = (FSet.CodePage != CP_WINUNICODE ? PROPSETFLAG_ANSI : 0) |
                 (FSet.CaseSensitive ? PROPSETFLAG_CASE_SENSITIVE : 0);
    s.mtime = FElement.mtime;
    s.ctime = FElement.ctime;
    s.atime = FElement.atime;
    s.dwOSVersion = FSet.OSVersion;
    return s;
}

void StgPropertyStorage::SetClass(const QUuid &AClsid)
{
    CheckWritable();
    FSet.Clsid = AClsid;
    FDirty = true;
}

void StgPropertyStorage::Commit()
{
    if (!FDirty)
        return;
    const QByteArray bytes = oleps::Serialize(FSet);
    FStream->SetSize(0);
    FStream->Seek(0, STREAM_SEEK_SET);
    FStream->Write(bytes.constData(), uint64_t(bytes.size()));
    FDirty = false;
}

// --- property sets of a storage -------------------------------------------------------------

PPropertyStorage StgStorage::CreatePropertySet(const QUuid &AFmtID, const QUuid &AClsid, uint32_t AFlags,
                                               uint32_t AMode)
{
    if (AFlags & PROPSETFLAG_NONSIMPLE)
        StgRaise(STG_E_INVALIDFLAG);
    const QString name = FmtIdToPropStgName(AFmtID);
    PStream stream = CreateStream(name, AMode);
    oleps::PropertySet set;
    set.FmtID = AFmtID;
    set.Clsid = AClsid;
    set.CodePage = (AFlags & PROPSETFLAG_ANSI) ? 1252 : CP_WINUNICODE;
    if (AFlags & PROPSETFLAG_CASE_SENSITIVE) {
        set.Version = 1;
        set.CaseSensitive = true;
        PROPVARIANT b;
        b.vt = VT_UI4;
        b.Int = 1;
        set.Values[PID_BEHAVIOR] = b;
    }
    if (AFmtID == FMTID_UserDefinedProperties) {
        // The user-defined properties are the second section of the document summary stream; the
        // first, the document summary itself, is there empty.
        oleps::PropertySet summary;
        summary.FmtID = FMTID_DocSummaryInformation;
        set.Sections = {{FMTID_DocSummaryInformation, oleps::SectionBytes(summary)}, {AFmtID, QByteArray()}};
        set.Index = 1;
    }
    const STATSTG element = stream->Stat(STATFLAG_NONAME);
    // An empty set is written at once, so that the stream is never left without a header.
    auto ps = std::make_shared<StgPropertyStorage>(stream, std::move(set), AMode, element, true);
    ps->Commit();
    return ps;
}

PPropertyStorage StgStorage::OpenPropertySet(const QUuid &AFmtID, uint32_t AMode)
{
    const QString name = FmtIdToPropStgName(AFmtID);
    PStream stream = OpenStream(name, AMode);
    oleps::PropertySet set = oleps::Parse(ReadWhole(*stream), AFmtID, name);
    if (set.FmtID != AFmtID && AFmtID == FMTID_UserDefinedProperties)
        StgRaise(STG_E_FILENOTFOUND, name);
    const STATSTG element = stream->Stat(STATFLAG_NONAME);
    return std::make_shared<StgPropertyStorage>(stream, std::move(set), AMode, element);
}

void StgStorage::DeletePropertySet(const QUuid &AFmtID)
{
    DestroyElement(FmtIdToPropStgName(AFmtID));
}

std::vector<STATPROPSETSTG> StgStorage::EnumPropertySets()
{
    std::vector<STATPROPSETSTG> out;
    PEnumElements e = EnumElements();
    std::vector<STATSTG> items;
    while (e->Next(64, items) > 0) {
    }
    for (const STATSTG &s : items) {
        if (s.type != STGTY_STREAM || !s.pwcsName.startsWith(QChar(5)))
            continue;
        try {
            PStream stream = OpenStream(s.pwcsName, STGM_READ | STGM_SHARE_EXCLUSIVE);
            const oleps::PropertySet set = oleps::Parse(ReadWhole(*stream), QUuid(), s.pwcsName);
            STATPROPSETSTG p;
            p.fmtid = set.FmtID;
            p.clsid = set.Clsid;
            p.grfFlags = (set.CodePage != CP_WINUNICODE ? PROPSETFLAG_ANSI : 0) |
                         (set.CaseSensitive ? PROPSETFLAG_CASE_SENSITIVE : 0);
            p.mtime = s.mtime;
            p.ctime = s.ctime;
            p.atime = s.atime;
            p.dwOSVersion = set.OSVersion;
            out.push_back(p);
        } catch (const EPlatformError &e) {
            // Not a property set, or open elsewhere: not listed.
            logging::Skipped(lcStorage, s.pwcsName.mid(1), QStringLiteral("not listed as a property set: ") + e.Message());
        }
    }
    return out;
}
