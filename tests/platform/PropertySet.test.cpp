/*
 * Checks property sets at two levels: the byte format, through oleps::Serialize and oleps::Parse
 * on streams in memory, and the storage interface, through PPropertyStorage on compound files in
 * temporary folders. The format tests compare with bytes written out by hand, or damage a good
 * stream and expect STG_E_INVALIDHEADER. The storage tests write properties and read them back
 * through the same interface, or commit the file and let olefile or gsf read it. Each storage test
 * makes its own folder and file, so none depends on another having run.
 */
#include "platform/ByteOrder.h"
#include "platform/PropertySet.h"
#include "platform/PropertySetFormat.h"
#include "tests/TestSupport.h"
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives; inside the unnamed namespace below it would not be found. Without it a
// failed comparison prints a QString as a list of characters.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Used to open single sets of a storage that is itself open with kRW, so a refused write comes
// from the set's own mode.
constexpr uint32_t kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
// This interpreter must be able to import olefile.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Spaces only group the digits into fields. Numbers in these strings are little endian: 5C000000
// is 0x5C, or 92.
QByteArray Hex(const char *AHex)
{
    return QByteArray::fromHex(QByteArray(AHex).replace(' ', ""));
}

} // namespace

TEST(PropertySet, StreamNamesFromFormatIdentifiers)
{
    // The derived names were worked out from the bit-string description: the identifier's 16
    // bytes (Windows layout) read least significant bit first in groups of five, 'a'..'z' then
    // '0'..'5', upper case where a group starts on a byte boundary (groups 0, 8, 16 and 24).
    struct {
        // The first four names are fixed and do not follow the letter map. "\x05" is a separate
        // literal wherever D or A comes next, because both are hex digits and would be read as
        // part of the escape.
        QUuid FmtID;
        QString Name;
    } const cases[] = {
        {FMTID_SummaryInformation, QStringLiteral("\x05SummaryInformation")},
        {FMTID_DocSummaryInformation, QStringLiteral("\x05" "DocumentSummaryInformation")},
        {FMTID_UserDefinedProperties, QStringLiteral("\x05" "DocumentSummaryInformation")},
        {QUuid(QStringLiteral("{56616F00-C154-11CE-8553-00AA00A1F95B}")), QStringLiteral("\x05GlobalInfo")},
        {QUuid(), QStringLiteral("\x05" "AaaaaaaaAaaaaaaaAaaaaaaaAa")},
        {QUuid(QStringLiteral("{12345678-9ABC-DEF0-1122-334455667788}")), QStringLiteral("\x05Ytvidjqx0e233iieTbrkft3oIe")},
    };
    for (const auto &c : cases) {
        // For the last row the bytes begin 78 56. The low five bits of 0x78 are 24, 'Y'; the next
        // group joins its top three bits (3) with the low two of 0x56 (2), giving 3 + 2 * 8 = 19,
        // 't'.
        EXPECT_EQ(FmtIdToPropStgName(c.FmtID), c.Name);
        QUuid back;
        ASSERT_TRUE(PropStgNameToFmtId(c.Name, back)) << c.Name.toStdString();
        // Two identifiers share the document summary name, so the way back can give only one of
        // them, FMTID_DocSummaryInformation.
        if (c.FmtID != FMTID_UserDefinedProperties) {
            EXPECT_EQ(back, c.FmtID);
        }
    }
    // The seed is fixed, so a failing identifier turns up again on the next run.
    QRandomGenerator rng(7);
    for (int i = 0; i < 200; ++i) {
        const QUuid id(rng.generate(), ushort(rng.generate()), ushort(rng.generate()), uchar(rng.generate()),
                       uchar(rng.generate()), uchar(rng.generate()), uchar(rng.generate()), uchar(rng.generate()),
                       uchar(rng.generate()), uchar(rng.generate()), uchar(rng.generate()));
        QUuid back;
        // Upper case carries no information: a name put in lower case must still give the same
        // identifier.
        ASSERT_TRUE(PropStgNameToFmtId(FmtIdToPropStgName(id).toLower(), back));
        EXPECT_EQ(back, id);
    }
    // The first bad name lacks the leading \x05 and the second is too short. In the last, the 26th
    // letter holds only 128 - 25 * 5 = 3 bits, so it can be at most 7, 'h', and 'z' is 25.
    QUuid unused;
    for (const QString &bad : {QStringLiteral("History"), QStringLiteral("\x05" "short"),
                               QStringLiteral("\x05" "AaaaaaaaAaaaaaaaAaaaaaaaA9"),   // '9' is no letter of the map
                               QStringLiteral("\x05" "AaaaaaaaAaaaaaaaAaaaaaaaAz")})  // sets bits past the 128
        EXPECT_FALSE(PropStgNameToFmtId(bad, unused)) << bad.toStdString();
}

TEST(PropertySet, WritesTheUnicodeLayoutByteForByte)
{
    // Title (2) = "T", then the name "Ab" gets the next free identifier, 3, with an I8 of 5.
    oleps::PropertySet set;
    set.FmtID = FMTID_SummaryInformation;
    set.OSVersion = 0x00020006;
    set.Values[PIDSI_TITLE] = PROPVARIANT::LPWSTR(QStringLiteral("T"));
    set.Names[3] = QStringLiteral("Ab");
    set.Values[3] = PROPVARIANT::I8(5);
    // Offsets in the pair list count from the start of the section. Size, count and four pairs
    // take 8 + 4 * 8 = 40 bytes (0x28); the dictionary ends at 60 (0x3C), the code page at 68
    // (0x44), the title at 80 (0x50) and the I8 at 92, which is the section size. Serialize adds
    // the dictionary (identifier 0) and the code page (1) by itself; the test puts neither in
    // Values.
    const QByteArray expected = Hex(
        "FEFF 0000 06000200 00000000000000000000000000000000 01000000"  // header: 1 section
        "E0859FF2F94F6810AB9108002B27B3D9 30000000"                      // FMTID, section at 48
        "5C000000 04000000"                                              // 92 bytes, 4 properties
        "00000000 28000000 01000000 3C000000 02000000 44000000 03000000 50000000"
        "01000000 03000000 0300000041006200 00000000"                    // dictionary: id 3, 3 chars, padded
        "02000000 B0040000"                                              // code page 1200
        "1F000000 02000000 54000000"                                     // LPWSTR "T" + null, padded
        "14000000 0500000000000000");                                    // I8 5
    // Compared as spaced hex so that a failure shows which byte differs.
    EXPECT_EQ(oleps::Serialize(set).toHex(' '), expected.toHex(' '));
    const oleps::PropertySet back = oleps::Parse(expected);
    EXPECT_EQ(back.CodePage, CP_WINUNICODE);
    EXPECT_EQ(back.Names.at(3), QStringLiteral("Ab"));
    EXPECT_EQ(back.Values.at(3).Int, 5);
    EXPECT_EQ(back.Values.at(PIDSI_TITLE).Str, QStringLiteral("T"));
}

TEST(PropertySet, ReadsAnsiCodePageStringsAndNames)
{
    // Code page 1252: an LPSTR "Café" and a dictionary name "Näme", both with byte lengths
    // that include the null and no padding per entry.
    const QByteArray section = Hex(
        "5C000000 04000000"
        "00000000 28000000 01000000 3C000000 02000000 44000000 03000000 54000000"
        "01000000 03000000 05000000 4EE46D6500 000000"  // dictionary: id 3, 5 bytes "N\xE4me\0", then padding
        "02000000 E4040000"                             // 1252
        "1E000000 05000000 436166E900 000000"           // "Caf\xE9\0"
        "03000000 FFFFFFFF");                           // VT_I4 -1
    QByteArray stream = Hex("FEFF 0000 06000200 00000000000000000000000000000000 01000000"
                            "E0859FF2F94F6810AB9108002B27B3D9 30000000");
    QByteArray fixed = section;
    // The size comes from the real length, 40 + 20 + 8 + 16 + 8 = 92. The offsets in the pair list
    // are not recomputed, so a change to an entry's length means editing those after it by hand.
    le::Put32(fixed.data(), uint32_t(fixed.size()));
    stream += fixed;
    const oleps::PropertySet set = oleps::Parse(stream);
    EXPECT_EQ(set.CodePage, 1252);
    EXPECT_EQ(set.Values.at(2).Str, QStringLiteral("Caf\u00E9"));
    EXPECT_EQ(set.Names.at(3), QStringLiteral("N\u00E4me"));
    // VT_I4 is signed, so FFFFFFFF has to be sign-extended into Int, the member that also holds an
    // I8. Property 3 has both a name and a value, which are kept in separate maps under the same
    // identifier.
    EXPECT_EQ(set.Values.at(3).Int, -1);
    // Written back in its own code page, it reads the same.
    const oleps::PropertySet again = oleps::Parse(oleps::Serialize(set));
    EXPECT_EQ(again.Values.at(2).Str, set.Values.at(2).Str);
    EXPECT_EQ(again.Names, set.Names);
}

TEST(PropertySet, KeepsValuesOfOtherTypesAndOtherSections)
{
    oleps::PropertySet set;
    set.FmtID = FMTID_DocSummaryInformation;
    PROPVARIANT blob;
    blob.vt = 0x41;  // VT_BLOB
    // Raw is everything after the type word, as stored: the byte count 3, the three bytes and one
    // byte of padding up to a multiple of four.
    blob.Raw = Hex("03000000 010203 00");
    set.Values[7] = blob;
    // The value has bits set at both ends of a 57-bit range, so a detour through a double, with
    // its 53 bits, would lose the last one.
    set.Values[8] = PROPVARIANT::FileTime(0x01D0000000000001ULL);
    PROPVARIANT r8;
    r8.vt = VT_R8;
    r8.Real = 2.5;
    set.Values[9] = r8;
    // The entry with the set's own identifier has no bytes, since that section is built from
    // Values. The other is written as it stands: a size of 8 and a count of 0.
    set.Sections = {{FMTID_DocSummaryInformation, QByteArray()}, {FMTID_UserDefinedProperties, Hex("08000000 00000000")}};
    const QByteArray bytes = oleps::Serialize(set);
    // The second argument picks the section to decode; the other sections still come back as bytes
    // in Sections.
    const oleps::PropertySet back = oleps::Parse(bytes, FMTID_DocSummaryInformation);
    EXPECT_EQ(back.Values.at(7).Raw, blob.Raw);
    EXPECT_EQ(back.Values.at(8).UInt, 0x01D0000000000001ULL);
    EXPECT_EQ(back.Values.at(9).Real, 2.5);
    ASSERT_EQ(back.Sections.size(), 2u);
    EXPECT_EQ(back.Sections[1].second, Hex("08000000 00000000"));
    const oleps::PropertySet user = oleps::Parse(bytes, FMTID_UserDefinedProperties);
    EXPECT_EQ(user.FmtID, FMTID_UserDefinedProperties);
    // The same stream read for the other identifier: its count is 0, and nothing leaks in from the
    // first section.
    EXPECT_TRUE(user.Values.empty());
}

TEST(PropertySet, DamagedStreamsGiveAnInvalidHeaderError)
{
    oleps::PropertySet set;
    set.FmtID = FMTID_SummaryInformation;
    set.Values[2] = PROPVARIANT::LPWSTR(QStringLiteral("title"));
    set.Names[3] = QStringLiteral("Name");
    set.Values[3] = PROPVARIANT::LPWSTR(QStringLiteral("value"));
    const QByteArray good = oleps::Serialize(set);
    // One section, right after the header and its one pair (at 28 + 20 = 48): size, count, then
    // (id, offset) pairs: dictionary, code page, 2, 3.
    const qsizetype sec = oleps::PS_HEADER_SIZE + oleps::PS_SECTION_PAIR;
    // The pairs are in the order 0, 1, 2, 3, so here an index is also the identifier: pairAt(2) is
    // the title, at 48 + 8 + 2 * 8 = 72.
    auto pairAt = [&](int AIndex) { return sec + oleps::SEC_PROPERTIES + oleps::SEC_PROPERTY_PAIR * AIndex; };
    // Both offsets are read from the good stream before any damage, and count from the section, so
    // sec is added wherever they are used. Here the dictionary is at 40 and the title at 72.
    const uint32_t dictAt = le::Get32(good.constData() + pairAt(0) + oleps::SEC_PROPERTY_OFFSET);
    const uint32_t titleAt = le::Get32(good.constData() + pairAt(2) + oleps::SEC_PROPERTY_OFFSET);
    // Replaces four bytes by four, so the stream keeps its length and only the one field changes.
    auto put = [](QByteArray &d, qsizetype at, uint32_t v) {
        char b[4];
        le::Put32(b, v);
        d.replace(at, 4, b, 4);
    };
    // Damage edits a copy of the good stream, and Found is a part of the message expected for it.
    // The numbers follow from the edit: clearing the first byte leaves 00 FF, which reads as FF00,
    // and the good stream of 160 bytes less 6 gives 154.
    struct {
        const char *Name;
        std::function<void(QByteArray &)> Damage;
        const char *Found;
    } const cases[] = {
        {"too short", [](QByteArray &d) { d.truncate(20); }, "stream of 20 bytes is shorter than its header"},
        {"byte order", [](QByteArray &d) { d[0] = 0; }, "byte order mark is FF00, not FFFE"},
        {"version 2", [](QByteArray &d) { d[2] = 2; }, "version is 2, not 0 or 1"},
        {"no sections", [&](QByteArray &d) { put(d, oleps::PS_SECTION_COUNT, 0); }, "cannot list 0 sections"},
        {"huge section count", [&](QByteArray &d) { put(d, oleps::PS_SECTION_COUNT, 0x10000000); },
         "cannot list 268435456 sections"},
        {"section past the end",
         [&](QByteArray &d) { put(d, oleps::PS_SECTION_LIST + oleps::PS_SECTION_OFFSET, 0x7FFFFFF0); },
         "section 1 at offset 2147483632 lies outside the stream"},
        {"section size past the end", [&](QByteArray &d) { put(d, sec + oleps::SEC_SIZE, 0x7FFFFFF0); },
         "section 1 of 2147483632 bytes at offset 48 does not fit the stream"},
        {"huge property count", [&](QByteArray &d) { put(d, sec + oleps::SEC_PROPERTY_COUNT, 0x0FFFFFFF); },
         "cannot list 268435455 properties"},
        {"property offset past the end", [&](QByteArray &d) { put(d, pairAt(2) + oleps::SEC_PROPERTY_OFFSET, 0x00FFFFFF); },
         "property 2 at offset 16777215 lies outside its section"},
        {"string length past the end",
         [&](QByteArray &d) { put(d, sec + titleAt + oleps::VAL_DATA + oleps::STR_LENGTH, 0x40000000); },
         "string of 1073741824 characters at offset"},
        {"huge dictionary count", [&](QByteArray &d) { put(d, sec + dictAt + oleps::DICT_COUNT, 0x20000000); },
         "dictionary of 536870912 names does not fit its section"},
        {"dictionary name past the end", [&](QByteArray &d) {
             // The length counts UTF-16 characters: 0x40000000 of them are 2147483648 bytes, one
             // more than a signed 32-bit number can hold, so the check has to compute in a wider
             // type.
             put(d, sec + dictAt + oleps::DICT_ENTRIES + oleps::DICT_ENTRY_LENGTH, 0x40000000);
         }, "dictionary name 1 of 2147483648 bytes runs past its section"},
        {"cut inside a value", [&](QByteArray &d) { d.truncate(d.size() - 6); },
         "does not fit the stream of 154 bytes"},
    };
    // The undamaged stream must parse, or the refusals below would prove nothing about the damage.
    EXPECT_NO_THROW(oleps::Parse(good));
    for (const auto &c : cases) {
        // A fresh copy for each row, so damage does not add up.
        QByteArray d = good;
        c.Damage(d);
        EXPECT_EQ(CodeOf([&] { oleps::Parse(d); }), STG_E_INVALIDHEADER) << c.Name;
        // The text says which check refused it.
        try {
            // Parsed a second time to get at the message. If nothing is thrown the text goes
            // unchecked, but the comparison of codes above has then already failed.
            oleps::Parse(d);
        } catch (const EPlatformError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Found))) << c.Name << ": " << e.Message().toStdString();
        }
    }
    // Random damage looks for what the table doesn't name. The fixed seed makes all 20000 rounds
    // repeatable.
    QRandomGenerator rng(99);
    for (int i = 0; i < 20000; ++i) {
        QByteArray d = good;
        // From one to four bytes change, with n drawn once per round. The bound is exclusive, so
        // the index stays inside the stream.
        for (int k = 0, n = 1 + int(rng.bounded(4)); k < n; ++k)
            d[rng.bounded(d.size())] = char(rng.bounded(256));
        // About one stream in eight is also cut, possibly down to nothing.
        if (rng.bounded(8) == 0)
            d.truncate(rng.bounded(d.size()));
        // Damage may leave a readable stream, so parsing and an EPlatformError both pass. Another
        // type of exception escapes the loop and fails the test, as does a crash.
        try {
            oleps::Parse(d);
        } catch (const EPlatformError &) {
        }
    }
}

TEST(PropertySet, AValueOfAnotherTypeCutShortByTheNextOneKeepsNoBytes)
{
    // Property 2 (VT_BLOB at 24) is followed by property 3 two bytes later, inside its type
    // word: its stored bytes run from 28 to 26, which is nothing. Property 3 (VT_I4 at 26)
    // has its value at 30.
    QByteArray section = Hex("24000000 02000000 02000000 18000000 03000000 1A000000"
                             "4100 0300 AABB 07000000 0000");
    QByteArray stream = Hex("FEFF 0000 06000200 00000000000000000000000000000000 01000000"
                            "E0859FF2F94F6810AB9108002B27B3D9 30000000");
    stream += section;
    const oleps::PropertySet set = oleps::Parse(stream);
    // The type is the low half of the four-byte word: 4100 0300 reads as 0x41, and 0300 AABB as
    // VT_I4, whatever the upper half holds.
    EXPECT_EQ(set.Values.at(2).vt, 0x41);
    // The length works out as 26 - 28 = -2 and has to end as empty; taken as an unsigned count it
    // would reach far past the stream.
    EXPECT_TRUE(set.Values.at(2).Raw.isEmpty());
    EXPECT_EQ(set.Values.at(3).Int, 7);
}

namespace {

// STGM_CREATE replaces a file that is already there. The root has exclusive access, so it must be
// released before the file is opened again.
PStorage NewFile(const QString &AFile)
{
    return StgCreateDocfile(AFile, STGM_CREATE | kRW);
}

}

TEST(PropertySet, NamesGetFreeIdentifiersAndCompareWithoutCase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qvd"));
    PStorage root = NewFile(file);
    PPropertyStorage ps = root->CreatePropertySet(FMTID_SummaryInformation, QUuid(), PROPSETFLAG_DEFAULT, kRW | STGM_CREATE);
    ps->WriteMultiple({PROPSPEC::ById(2), PROPSPEC::ById(4)},
                      {PROPVARIANT::LPWSTR(QStringLiteral("t")), PROPVARIANT::LPWSTR(QStringLiteral("a"))});
    // The highest identifier so far is 4, so this name gets 5 and the next one 6.
    ps->WriteMultiple({PROPSPEC::ByName(QStringLiteral("SIFVersion"))}, {PROPVARIANT::I8(2)});
    ps->WriteMultiple({PROPSPEC::ByName(QStringLiteral("OS.Name"))}, {PROPVARIANT::LPWSTR(QStringLiteral("Debian"))});
    // Matches the existing name without regard to case, so it overwrites property 5 and adds
    // nothing. The spelling first written is the one kept.
    ps->WriteMultiple({PROPSPEC::ByName(QStringLiteral("sifversion"))}, {PROPVARIANT::I8(3)});
    // Enum leaves out the dictionary and the code page, identifiers 0 and 1, and gives an empty
    // name for properties written by identifier.
    std::map<uint32_t, QString> ids;
    for (const STATPROPSTG &s : ps->Enum())
        ids[s.propid] = s.lpwstrName;
    // Names go above the highest identifier in use (the author's 4), never into a gap like 3
    // that a summary property may fill later.
    EXPECT_EQ(ids, (std::map<uint32_t, QString>{{2, QString()}, {4, QString()}, {5, QStringLiteral("SIFVersion")},
                                                  {6, QStringLiteral("OS.Name")}}));
    // The last argument is the lowest identifier a new name may get: 100 here, since the highest
    // in use is only 6.
    ps->WriteMultiple({PROPSPEC::ByName(QStringLiteral("Later"))}, {PROPVARIANT::I4(1)}, 100);
    EXPECT_EQ(ps->Enum().back().propid, 100u);
    EXPECT_EQ(ps->ReadMultiple({PROPSPEC::ByName(QStringLiteral("SIFVERSION"))}).front().Int, 3);
    // Reading a name that doesn't exist is no error; it gives an empty value in that place.
    EXPECT_EQ(ps->ReadMultiple({PROPSPEC::ByName(QStringLiteral("missing"))}).front().vt, VT_EMPTY);
    // The code page can be read although it was never written. It is a signed 16-bit value: 1200
    // is unchanged, but a page such as 65001 would read as -535.
    EXPECT_EQ(ps->ReadMultiple({PROPSPEC::ById(PID_CODEPAGE)}).front().Int, int16_t(1200));
    // Identifier 0 belongs to the dictionary, which is built from the names, so a caller may not
    // write it. An empty name is refused with the same code.
    EXPECT_EQ(CodeOf([&] { ps->WriteMultiple({PROPSPEC::ById(PID_DICTIONARY)}, {PROPVARIANT::I4(1)}); }),
              STG_E_INVALIDPARAMETER);
    EXPECT_EQ(CodeOf([&] { ps->WriteMultiple({PROPSPEC::ByName(QString())}, {PROPVARIANT::I4(1)}); }),
              STG_E_INVALIDPARAMETER);
}

TEST(PropertySet, SetsOfAStorageCreateOpenEnumerateAndDelete)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qvd"));
    const QUuid custom(QStringLiteral("{12345678-9ABC-DEF0-1122-334455667788}"));
    {
        // The inner block releases this root before StgOpenStorage asks for exclusive access to
        // the same file.
        PStorage root = NewFile(file);
        root->CreatePropertySet(FMTID_SummaryInformation, QUuid(), 0, kRW | STGM_CREATE)
            ->WriteMultiple({PROPSPEC::ById(2)}, {PROPVARIANT::LPWSTR(QStringLiteral("Title"))});
        // The class identifier is set to the format identifier here, so that a value other than
        // null can be looked for after reopening.
        root->CreatePropertySet(custom, custom, PROPSETFLAG_ANSI, kRW | STGM_CREATE)
            ->WriteMultiple({PROPSPEC::ById(2)}, {PROPVARIANT::I4(7)});
        // Without STGM_CREATE an existing set is not replaced. The next call does pass it but has
        // a flag that is refused. Neither may touch the existing set: both give a null class
        // identifier, and the original one is expected below.
        EXPECT_EQ(CodeOf([&] { root->CreatePropertySet(custom, QUuid(), 0, kRW); }), STG_E_FILEALREADYEXISTS);
        EXPECT_EQ(CodeOf([&] { root->CreatePropertySet(custom, QUuid(), PROPSETFLAG_NONSIMPLE, kRW | STGM_CREATE); }),
                  STG_E_INVALIDFLAG);
        root->Commit();
    }
    PStorage root = StgOpenStorage(file, kRW);
    // The file has been closed and reopened, so the class identifiers and flags found here come
    // from what was stored.
    std::vector<STATPROPSETSTG> sets = root->EnumPropertySets();
    ASSERT_EQ(sets.size(), 2u);
    std::map<QUuid, STATPROPSETSTG> byId;
    // Keyed by identifier, so the test does not depend on the order in which sets are listed.
    for (const auto &s : sets)
        byId[s.fmtid] = s;
    EXPECT_EQ(byId.at(custom).clsid, custom);
    EXPECT_EQ(byId.at(custom).grfFlags, PROPSETFLAG_ANSI);
    EXPECT_EQ(byId.at(FMTID_SummaryInformation).grfFlags, 0u);
    EXPECT_EQ(root->OpenPropertySet(FMTID_SummaryInformation, kRO)->ReadMultiple({PROPSPEC::ById(2)}).front().Str,
              QStringLiteral("Title"));
    // The root is writable, but the set was opened with kRO, and its own mode decides.
    EXPECT_EQ(CodeOf([&] { root->OpenPropertySet(FMTID_SummaryInformation, kRO)->WriteMultiple({PROPSPEC::ById(2)}, {PROPVARIANT::I4(1)}); }),
              STG_E_ACCESSDENIED);
    EXPECT_EQ(CodeOf([&] { root->OpenPropertySet(FMTID_DocSummaryInformation, kRO); }), STG_E_FILENOTFOUND);
    // Deleting removes only the named set; a second delete finds nothing and must say so.
    root->DeletePropertySet(custom);
    EXPECT_EQ(root->EnumPropertySets().size(), 1u);
    EXPECT_EQ(CodeOf([&] { root->DeletePropertySet(custom); }), STG_E_FILENOTFOUND);
}

TEST(PropertySet, OlefileReadsOurSummaryInformation)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qvd"));
    {
        PStorage root = NewFile(file);
        PPropertyStorage ps = root->CreatePropertySet(FMTID_SummaryInformation, QUuid(), 0, kRW | STGM_CREATE);
        // 2024-03-01 14:30:00 as FILETIME: (19783 days since 1970 * 86400 + 52200 s) * 10^7 + 116444736000000000.
        const uint64_t created = (uint64_t(19783) * 86400 + 52200) * 10000000ULL + 116444736000000000ULL;
        ps->WriteMultiple({PROPSPEC::ById(PIDSI_TITLE), PROPSPEC::ById(PIDSI_APPNAME), PROPSPEC::ById(PIDSI_AUTHOR),
                           PROPSPEC::ById(PIDSI_COMMENTS), PROPSPEC::ById(PIDSI_KEYWORDS), PROPSPEC::ById(PIDSI_SUBJECT),
                           PROPSPEC::ById(PIDSI_CREATE_DTM), PROPSPEC::ById(PIDSI_DOC_SECURITY)},
                          {PROPVARIANT::LPWSTR(QStringLiteral("Nevaro")), PROPVARIANT::LPWSTR(QStringLiteral("Nevaro 0.1.0")),
                           PROPVARIANT::LPWSTR(QStringLiteral("(c) Nevaro")), PROPVARIANT::LPWSTR(QStringLiteral("K\u00F6ln comment")),
                           PROPVARIANT::LPWSTR(QStringLiteral("Debian 12 6.1.0")), PROPVARIANT::LPWSTR(QStringLiteral("HOST")),
                           PROPVARIANT::FileTime(created), PROPVARIANT::LPWSTR(QString())});
        // These names put a dictionary into the stream, which olefile then meets next to the
        // standard properties.
        ps->WriteMultiple({PROPSPEC::ByName(QStringLiteral("SIFVersion")), PROPSPEC::ByName(QStringLiteral("OS.Name"))},
                          {PROPVARIANT::I8(2), PROPVARIANT::LPWSTR(QStringLiteral("Debian"))});
        // The set is still open here, so it is committed before the root. Where the set is a
        // temporary, gone at the end of its statement, the tests commit only the root.
        ps->Commit();
        root->Commit();
    }
    // DEFECT_INCORRECT makes olefile raise an exception on faults it would otherwise pass over.
    // Python then exits with a code other than 0, and the assertion below shows its error output.
    const QString script = QStringLiteral(
        "import sys, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "m = o.get_metadata()\n"
        "for k in ('title', 'subject', 'author', 'comments', 'keywords', 'creating_application'):\n"
        "    v = getattr(m, k)\n"
        // olefile keeps the terminating null that a Unicode string's length counts.
        "    print(k + '=' + (v.decode('latin-1') if isinstance(v, bytes) else str(v)).rstrip('\\x00'))\n"
        "print('create_time=' + m.create_time.strftime('%Y-%m-%d %H:%M:%S'))\n"
        "print('streams=' + ','.join('/'.join(e) for e in o.listdir()))\n");
    QString out, err;
    ASSERT_EQ(RunProgram(kPython, {QStringLiteral("-c"), script, file}, &out, &err), 0) << err.toStdString();
    // The lines come in the order of the script's tuple. Skipping empty parts drops the piece
    // after the final line break, and the last line shows that the file holds this one stream and
    // no other.
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("title=Nevaro"), QStringLiteral("subject=HOST"), QStringLiteral("author=(c) Nevaro"),
                           QStringLiteral("comments=K\u00F6ln comment"), QStringLiteral("keywords=Debian 12 6.1.0"),
                           QStringLiteral("creating_application=Nevaro 0.1.0"),
                           QStringLiteral("create_time=2024-03-01 14:30:00"),
                           QStringLiteral("streams=\x05SummaryInformation")}));
}

TEST(PropertySet, GsfReadsOurSummaryInformation)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.qvd"));
    {
        PStorage root = NewFile(file);
        // The set lives only until the end of this statement, so it is released before the root is
        // committed.
        root->CreatePropertySet(FMTID_SummaryInformation, QUuid(), 0, kRW | STGM_CREATE)
            ->WriteMultiple({PROPSPEC::ById(PIDSI_TITLE), PROPSPEC::ById(PIDSI_SUBJECT)},
                            {PROPVARIANT::LPWSTR(QStringLiteral("Nevaro")), PROPVARIANT::LPWSTR(QStringLiteral("HOST"))});
        root->Commit();
    }
    QString out, err;
    // gsf lists the title and subject under their Dublin Core names, so finding them also shows
    // that the identifiers were understood.
    ASSERT_EQ(RunProgram(QStringLiteral("gsf"), {QStringLiteral("props"), file, QStringLiteral("dc:title"),
                                                 QStringLiteral("dc:subject")},
                         &out, &err),
              0)
        << err.toStdString();
    // Only the values are looked for, so the layout of the tool's output doesn't matter.
    EXPECT_TRUE(out.contains(QStringLiteral("Nevaro"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("HOST"))) << out.toStdString();
}
