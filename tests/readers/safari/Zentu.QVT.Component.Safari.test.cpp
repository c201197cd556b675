#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "readers/safari/SafariPlistFormat.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {
class Safari : public ::testing::Test {
protected:
    QString Write(const QByteArray &ABytes, const QString &AName = QStringLiteral("History.plist"))
    {
        const QString path = FDir.path() + QLatin1Char('/') + AName;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ABytes);
        return path;
    }

    THistory Read(const QByteArray &ABytes, bool AToLocal = false)
    {
        TQVT_Safari reader(nullptr);
        reader.SetConvertTimeToLocal(AToLocal);
        reader.LoadFromFile(Write(ABytes));
        THistory list;
        for (int i = 0; i < reader.RecordCount(); ++i)
            list << reader.GetRecord(i);
        return list;
    }

    static QByteArray Xml(const QByteArray &AEntries, const QByteArray &AKey = "WebHistoryDates")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n<key>WebHistoryFileVersion</key>\n<integer>1</integer>\n<key>" +
               AKey + "</key>\n<array>\n" + AEntries + "</array>\n</dict>\n</plist>\n";
    }

    static QByteArray XmlEntry(const QByteArray &AUrl, const QByteArray &ATitle, const QByteArray &ADate,
                               const QByteArray &ACount = "1")
    {
        QByteArray e = "<dict>\n<key></key>\n<string>" + AUrl + "</string>\n";
        if (!ATitle.isNull())
            e += "<key>title</key>\n<string>" + ATitle + "</string>\n";
        e += "<key>lastVisitedDate</key>\n<string>" + ADate + "</string>\n<key>visitCount</key>\n<integer>" + ACount +
             "</integer>\n</dict>\n";
        return e;
    }

    QTemporaryDir FDir;
};

// ---- The XML form.

TEST_F(Safari, XmlEntriesBecomeRecords)
{
    const THistory list = Read(Xml(XmlEntry("http://a.example/", "A page", "600000000.5", "3") +
                                   XmlEntry("http://b.example/", QByteArray(), "600000001.5", "x")));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].URL, QStringLiteral("http://a.example/"));
    EXPECT_EQ(list[0].Title, QStringLiteral("A page"));
    EXPECT_EQ(list[0].VisitCount, 3u);
    EXPECT_EQ(list[0]._ID, QStringLiteral("0"));
    EXPECT_EQ(list[0].FirstVisited, 0);
    EXPECT_EQ(list[0].Browser, bidSafari);
    // 600000000 s is 2020-01-06 10:40:00 UTC; the fraction is kept to the millisecond.
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 10:40:00.500"));
    EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2020-01-06 10:40:01.500"));
    // The second entry has no title of its own, and a count that does not parse.
    EXPECT_TRUE(list[1].Title.isEmpty());
    EXPECT_EQ(list[1].VisitCount, 0u);
    EXPECT_EQ(list[1]._ID, QStringLiteral("1"));
}

TEST_F(Safari, XmlKeyRules)
{
    // The history key in any letter case; entry keys exactly; values are never keys.
    const QByteArray entry = "<dict><key></key><string>http://a.example/</string>"
                             "<key>Title</key><string>not the title</string>"
                             "<key>visitCount</key><string>title</string>"
                             "<key>title</key><string>title</string>"
                             "<key>redirectURLs</key><array><string>http://other/</string></array>"
                             "<key>lastVisitedDate</key><string>600000000</string></dict>";
    const THistory list = Read(Xml(entry, "webhistorydates"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Title, QStringLiteral("title"));
    EXPECT_EQ(list[0].VisitCount, 0u);
    EXPECT_EQ(list[0].URL, QStringLiteral("http://a.example/"));
}

TEST_F(Safari, EveryXmlEntryGivesARecord)
{
    const THistory list = Read(Xml("<dict></dict>\n<dict><key>title</key><string>only a title</string></dict>\n"));
    ASSERT_EQ(list.size(), 2);
    for (const TURLRecord &r : list) {
        EXPECT_TRUE(r.URL.isEmpty());
        EXPECT_EQ(r.LastVisited, 0);
    }
}

TEST_F(Safari, XmlWithoutHistoryGivesNothing)
{
    EXPECT_TRUE(Read(Xml(XmlEntry("http://a/", "A", "600000000"), "SomethingElse")).isEmpty());
    EXPECT_TRUE(Read("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>").isEmpty());
}

TEST_F(Safari, DecimalPointWhateverTheLocale)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const THistory list = Read(Xml(XmlEntry("http://a/", "A", "600000000.75")));
    QLocale::setDefault(old);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 10:40:00.750"));
}

TEST_F(Safari, XmlTimesFollowConvertTimeToLocal)
{
    ScopedTimeZone zone("JST-9");
    EXPECT_EQ(FormatDateTime(Read(Xml(XmlEntry("http://a/", "A", "600000000")), true)[0].LastVisited),
              QStringLiteral("2020-01-06 19:40:00.000"));
    EXPECT_EQ(FormatDateTime(Read(Xml(XmlEntry("http://a/", "A", "600000000")), false)[0].LastVisited),
              QStringLiteral("2020-01-06 10:40:00.000"));
}

// ---- The binary form, decoded through its offset table.

// Writes a binary property list: objects are added in any order and named by their index;
// references are ARefSize bytes wide, offsets 4.
class TBinaryPlist {
public:
    explicit TBinaryPlist(int ARefSize = 1) : FRefSize(ARefSize) {}

    int Ascii(const QByteArray &AText) { return Add(Counted(safariplist::kKindAscii, AText.size()) + AText); }
    int Wide(const QString &AText)
    {
        QByteArray units;
        for (QChar c : AText) {
            units.append(char(c.unicode() >> 8));
            units.append(char(c.unicode() & 0xFF));
        }
        return Add(Counted(safariplist::kKindUtf16, AText.size()) + units);
    }
    int Integer(int64_t AValue) { return Add(QByteArray(1, char(0x13)) + BigEndian(uint64_t(AValue), 8)); }
    int Real(double AValue, uint8_t AMarker = 0x23)
    {
        uint64_t bits;
        std::memcpy(&bits, &AValue, sizeof bits);
        return Add(QByteArray(1, char(AMarker)) + BigEndian(bits, 8));
    }
    int Array(const QList<int> &ARefs)
    {
        QByteArray o = Counted(safariplist::kKindArray, ARefs.size());
        for (int r : ARefs)
            o += BigEndian(uint64_t(r), FRefSize);
        return Add(o);
    }
    int Dict(const QList<QPair<int, int>> &APairs)
    {
        QByteArray o = Counted(safariplist::kKindDict, APairs.size());
        for (const auto &p : APairs)
            o += BigEndian(uint64_t(p.first), FRefSize);
        for (const auto &p : APairs)
            o += BigEndian(uint64_t(p.second), FRefSize);
        return Add(o);
    }
    // A Safari entry: address, title (none when null), date text and count, in this order.
    int Entry(const QByteArray &AUrl, const QString &ATitle, const QByteArray &ADate, int64_t ACount = 1)
    {
        QList<QPair<int, int>> pairs{{Ascii(""), Ascii(AUrl)}};
        if (!ATitle.isNull())
            pairs << qMakePair(Ascii("title"), Wide(ATitle));
        pairs << qMakePair(Ascii("lastVisitedDate"), Ascii(ADate)) << qMakePair(Ascii("visitCount"), Integer(ACount));
        return Dict(pairs);
    }
    // The top dict holding the entries; AMagic for the first 8 bytes.
    QByteArray History(const QList<int> &AEntries, const QByteArray &AMagic = safariplist::kBinaryMagic)
    {
        const int top = Dict({{Ascii("WebHistoryFileVersion"), Integer(1)}, {Ascii("WebHistoryDates"), Array(AEntries)}});
        return Finish(top, AMagic);
    }
    QByteArray Finish(int ATop, const QByteArray &AMagic = safariplist::kBinaryMagic) const
    {
        QByteArray data = AMagic;
        QByteArray table;
        for (const QByteArray &o : FObjects) {
            table += BigEndian(uint64_t(data.size()), 4);
            data += o;
        }
        const uint64_t tableOffset = uint64_t(data.size());
        data += table;
        data += QByteArray(6, '\0') + char(4) + char(FRefSize) + BigEndian(uint64_t(FObjects.size()), 8) +
                BigEndian(uint64_t(ATop), 8) + BigEndian(tableOffset, 8);
        return data;
    }

private:
    static QByteArray BigEndian(uint64_t AValue, int ASize)
    {
        QByteArray b(ASize, '\0');
        for (int i = ASize - 1; i >= 0; --i, AValue >>= 8)
            b[i] = char(AValue & 0xFF);
        return b;
    }
    static QByteArray Counted(uint8_t AKind, qsizetype ACount)
    {
        if (ACount < 15)
            return QByteArray(1, char(AKind << 4 | ACount));
        return QByteArray(1, char(AKind << 4 | 0xF)) + char(0x11) + BigEndian(uint64_t(ACount), 2);
    }
    int Add(const QByteArray &AObject)
    {
        FObjects << AObject;
        return int(FObjects.size() - 1);
    }

    int FRefSize;
    QList<QByteArray> FObjects;
};

TEST_F(Safari, BinaryEntriesAsStored)
{
    ScopedTimeZone zone("UTC0");
    const QString longTitle = QStringLiteral("Ärger mit langen Titeln");
    for (const int refSize : {1, 2}) {
        TBinaryPlist p(refSize);
        const int first = p.Entry("http://a.example/", QStringLiteral("Straße"), "600000000.25", 7);
        const int second = p.Entry("http://b.example/" + QByteArray(300, 'x'), QString(), "600000001.5", 0);
        const int third = p.Entry("http://c.example/", longTitle, "600000002", 5000000000);
        const THistory list = Read(p.History({first, second, third}));
        ASSERT_EQ(list.size(), 3) << refSize;
        EXPECT_EQ(list[0].URL, QStringLiteral("http://a.example/"));
        EXPECT_EQ(list[0].Title, QStringLiteral("Straße"));
        EXPECT_EQ(list[0].VisitCount, 7u);
        EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 10:40:00.250"));
        EXPECT_EQ(list[0].FirstVisited, 0);
        EXPECT_EQ(list[0]._ID, QStringLiteral("0"));
        EXPECT_EQ(list[1].URL.ToString().size(), 317);
        EXPECT_TRUE(list[1].Title.isEmpty());
        EXPECT_EQ(list[1].VisitCount, 0u);
        EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2020-01-06 10:40:01.500"));
        EXPECT_EQ(list[2].Title, longTitle);
        EXPECT_EQ(list[2].VisitCount, UINT32_MAX) << "held at the bound";
        EXPECT_EQ(list[2]._ID, QStringLiteral("2"));
    }
}

TEST_F(Safari, BinaryTimesFollowConvertTimeToLocal)
{
    ScopedTimeZone zone("JST-9");
    TBinaryPlist p;
    const QByteArray file = p.History({p.Entry("http://a/", QStringLiteral("A"), "600000000")});
    EXPECT_EQ(FormatDateTime(Read(file, true)[0].LastVisited), QStringLiteral("2020-01-06 19:40:00.000"));
    EXPECT_EQ(FormatDateTime(Read(file, false)[0].LastVisited), QStringLiteral("2020-01-06 10:40:00.000"));
}

// Another writer may order the keys otherwise, share objects, and store the time as a number or a
// date object: the same records all the same.
TEST_F(Safari, BinaryOfAnyWriterGivesTheSameRecords)
{
    ScopedTimeZone zone("UTC0");
    TBinaryPlist p;
    const int url = p.Ascii(""), title = p.Ascii("title"), date = p.Ascii("lastVisitedDate"), count = p.Ascii("visitCount");
    const int one = p.Integer(1);
    const int real = p.Dict({{count, one}, {date, p.Real(600000000.5)}, {url, p.Ascii("http://a/")}});
    const int dated = p.Dict({{date, p.Real(600000001.125, safariplist::kDate)}, {title, p.Ascii("Dated")}, {url, p.Ascii("http://b/")}});
    const int entries = p.Array({real, dated, real});
    const QByteArray file = p.Finish(p.Dict({{p.Ascii("webhistorydates"), entries}}), "BPLIST00");
    const THistory list = Read(file);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 10:40:00.500"));
    EXPECT_EQ(list[0].URL, list[1].URL) << "the shared entry, sorted beside its twin";
    EXPECT_EQ(list[2].Title, QStringLiteral("Dated"));
    EXPECT_EQ(FormatDateTime(list[2].LastVisited), QStringLiteral("2020-01-06 10:40:01.125"));
    EXPECT_EQ(list[2].VisitCount, 0u);
}

TEST_F(Safari, BinaryOfAnotherVersionOrShapeGivesNothing)
{
    TBinaryPlist p;
    const int entry = p.Entry("http://a/", QStringLiteral("A"), "600000000");
    EXPECT_TRUE(Read(TBinaryPlist(p).History({entry}, "bplist01")).isEmpty());
    // WebHistoryDates that is not an array, and a top object that is not a dict.
    EXPECT_TRUE(Read(TBinaryPlist(p).Finish(p.Dict({{p.Ascii("WebHistoryDates"), entry}}))).isEmpty());
    EXPECT_TRUE(Read(TBinaryPlist(p).Finish(entry)).isEmpty());
}

// Neither form, a binary file cut anywhere, or any byte of it changed: no crash, and no record that
// is not in the file.
TEST_F(Safari, DamagedFilesGiveNoRecords)
{
    EXPECT_TRUE(Read(QByteArray()).isEmpty());
    EXPECT_TRUE(Read("neither XML nor a binary property list").isEmpty());
    EXPECT_TRUE(Read("<?xml version=\"1.0\"?><plist><dict><key>WebHistoryDates</key><array>").isEmpty());
    TBinaryPlist p;
    const QByteArray whole =
        p.History({p.Entry("http://a/", QStringLiteral("Ab"), "600000000"), p.Entry("http://b/", QStringLiteral("Bee"), "600000001")});
    ASSERT_EQ(Read(whole).size(), 2);
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_TRUE(Read(whole.left(cut)).isEmpty()) << cut;
    for (qsizetype at = 8; at < whole.size(); ++at)
        for (const char value : {'\x00', '\x7F', '\xFF'}) {
            QByteArray changed = whole;
            changed[at] = value;
            const THistory list = Read(changed);
            EXPECT_LE(list.size(), 2) << at;
        }
    // An entry that is the very dict that holds the entries: read once, not followed.
    TBinaryPlist loop;
    const int key = loop.Ascii("WebHistoryDates");
    const int self = loop.Array({2});
    ASSERT_EQ(self, 1);
    const THistory looped = Read(loop.Finish(loop.Dict({{key, self}})));
    ASSERT_EQ(looped.size(), 1);
    EXPECT_TRUE(looped[0].URL.isEmpty());
}

TEST_F(Safari, AFileThatCannotBeOpenedRaises)
{
    TQVT_Safari reader(nullptr);
    reader.SetFiles({FDir.path() + QStringLiteral("/missing.plist")});
    EXPECT_THROW(reader.RefreshData(), EFOpenError);
}

// ---- The real history: binary and its XML conversion give the same records.

TEST_F(Safari, BinaryAndXmlFixturesAgree)
{
    NEVARO_FIXTURE_OR_SKIP(binary, "safari/History.plist");
    NEVARO_FIXTURE_OR_SKIP(xml, "safari/History-xml.plist");
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TQVT_Safari fromXml(nullptr), fromBinary(nullptr);
    fromXml.LoadFromFile(xml);
    fromBinary.LoadFromFile(binary);
    ASSERT_EQ(fromXml.RecordCount(), 18);
    ASSERT_EQ(fromBinary.RecordCount(), 18);
    for (int i = 0; i < fromXml.RecordCount(); ++i) {
        const TURLRecord x = fromXml.GetRecord(i), b = fromBinary.GetRecord(i);
        EXPECT_EQ(x._ID, b._ID);
        EXPECT_EQ(x.URL, b.URL);
        EXPECT_EQ(x.Title, b.Title);
        EXPECT_EQ(x.VisitCount, b.VisitCount) << x.URL.ToString().toStdString();
        EXPECT_EQ(FormatDateTime(x.LastVisited), FormatDateTime(b.LastVisited)) << x.URL.ToString().toStdString();
        EXPECT_EQ(b.FirstVisited, 0);
    }
}

// plistutil converts the binary file on its own; its XML must read like the binary file.
TEST_F(Safari, BinaryFixtureAgreesWithPlistutil)
{
    NEVARO_FIXTURE_OR_SKIP(binary, "safari/History.plist");
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    if (tool.isEmpty())
        GTEST_SKIP() << "plistutil is not installed";
    const QString converted = FDir.path() + QStringLiteral("/converted.plist");
    ASSERT_EQ(RunProgram(tool, {QStringLiteral("-i"), binary, QStringLiteral("-o"), converted}), 0);
    TQVT_Safari fromXml(nullptr), fromBinary(nullptr);
    fromXml.LoadFromFile(converted);
    fromBinary.LoadFromFile(binary);
    ASSERT_EQ(fromXml.RecordCount(), fromBinary.RecordCount());
    QStringList a, b;
    for (int i = 0; i < fromXml.RecordCount(); ++i) {
        a << fromXml.GetRecord(i).URL + QLatin1Char('|') + fromXml.GetRecord(i).Title;
        b << fromBinary.GetRecord(i).URL + QLatin1Char('|') + fromBinary.GetRecord(i).Title;
    }
    a.sort();
    b.sort();
    EXPECT_EQ(a, b);
}

// ---- Finding the file.

TEST_F(Safari, ScanFilesInTheWindowsLayout)
{
    const QString roaming = FDir.path() + QStringLiteral("/AppData/Roaming");
    const QString file = Write(Xml(XmlEntry("http://a/", "A", "600000000")), "AppData/Roaming/apple computer/SAFARI/history.plist");
    TQVT_Safari reader(nullptr);
    reader.ScanFiles(roaming);
    EXPECT_EQ(reader.Files(), QStringList{file});
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_TRUE(reader.DataAvailable());
    reader.ScanFiles(FDir.path() + QStringLiteral("/elsewhere"));
    EXPECT_TRUE(reader.Files().isEmpty());
    EXPECT_EQ(reader.RecordCount(), 0);
    reader.ScanFiles(QString());
    EXPECT_TRUE(reader.Files().isEmpty());
}

TEST_F(Safari, LoadFromFileAppendsAndSortsTogether)
{
    TQVT_Safari reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    reader.LoadFromFile(Write(Xml(XmlEntry("http://late/", "L", "600000100")), "a.plist"));
    reader.LoadFromFile(Write(Xml(XmlEntry("http://early/", "E", "600000000")), "b.plist"));
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.GetRecord(0).URL, QStringLiteral("http://early/"));
}
} // namespace
