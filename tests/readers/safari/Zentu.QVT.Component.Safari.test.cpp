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
    // Halves to even: 600000000.5 is 600000000 (2020-01-06 10:40:00 UTC), 600000001.5 is 600000002.
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 10:40:00.000"));
    EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2020-01-06 10:40:02.000"));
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
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 10:40:01.000"));
}

TEST_F(Safari, XmlTimesFollowConvertTimeToLocal)
{
    ScopedTimeZone zone("JST-9");
    EXPECT_EQ(FormatDateTime(Read(Xml(XmlEntry("http://a/", "A", "600000000")), true)[0].LastVisited),
              QStringLiteral("2020-01-06 19:40:00.000"));
    EXPECT_EQ(FormatDateTime(Read(Xml(XmlEntry("http://a/", "A", "600000000")), false)[0].LastVisited),
              QStringLiteral("2020-01-06 10:40:00.000"));
}

// ---- The binary form, scanned byte by byte.

// A binary plist laid out as Safari writes it: the first address length at byte kFirstLength,
// and each entry's address, title and visit date string in that order.
class TBinaryPlist {
public:
    explicit TBinaryPlist(const QByteArray &AMagic = safariplist::kBinaryMagic) : FData(AMagic)
    {
        // The first address's marker pair ends just before its length byte.
        FData.append(QByteArray(safariplist::kFirstLength - 2 - FData.size(), 'k'));
    }
    // Each entry after the first starts with its address marker; ALong marks a length over 255.
    TBinaryPlist &Entry(const QByteArray &AUrl, const QByteArray &ATitleObject, const QByteArray &ADate = "600000000.5")
    {
        using namespace safariplist;
        FData.append(char(kAsciiLong));
        if (AUrl.size() > 255) {
            FData.append(char(kLengthTwoBytes));
            FData.append(char(AUrl.size() >> 8));
            FData.append(char(AUrl.size() & 0xFF));
        } else {
            FData.append(char(kLengthByte));
            FData.append(char(AUrl.size()));
        }
        FData.append(AUrl);
        FData.append(ATitleObject);
        if (!ADate.isNull()) {
            FData.append(char(kAscii + ADate.size()));
            FData.append(ADate);
        } else {
            FData.append(char(kArrayOfOne));
            FData.append('\x02');
        }
        // What follows an entry: its "D" array, the next dict.
        FData.append(char(kArrayOfOne));
        FData.append("\x02\xD5\x03\x04", 4);
        return *this;
    }
    QByteArray Bytes() const { return FData; }

    static QByteArray Ansi(const QByteArray &AText)
    {
        using namespace safariplist;
        if (AText.size() < 15)
            return char(kAscii + AText.size()) + AText;
        return QByteArray(1, char(kAsciiLong)) + char(kLengthByte) + char(AText.size()) + AText;
    }
    static QByteArray Wide(const QString &AText)
    {
        QByteArray units;
        for (QChar c : AText) {
            units.append(char(c.unicode() >> 8));
            units.append(char(c.unicode() & 0xFF));
        }
        using namespace safariplist;
        if (AText.size() < 15)
            return char(kUtf16 + AText.size()) + units;
        return QByteArray(1, char(kUtf16Long)) + char(kLengthByte) + char(AText.size()) + units;
    }

private:
    QByteArray FData;
};

TEST_F(Safari, BinaryEntriesAndTheirTitleForms)
{
    ScopedTimeZone zone("UTC0");
    struct Case { const char *name; QByteArray titleObject; QString title; };
    const Case cases[] = {
        {"short ASCII", TBinaryPlist::Ansi("Short"), QStringLiteral("Short")},
        {"long ASCII", TBinaryPlist::Ansi("A title longer than fourteen"), QStringLiteral("A title longer than fourteen")},
        {"short UTF-16", TBinaryPlist::Wide(QStringLiteral("Straße")), QStringLiteral("Straße")},
        {"long UTF-16", TBinaryPlist::Wide(QStringLiteral("Ärger mit langen Titeln")), QStringLiteral("Ärger mit langen Titeln")},
        {"no title", QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        const THistory list = Read(TBinaryPlist()
                                       .Entry("http://first.example/", TBinaryPlist::Ansi("First"), "599999999.9")
                                       .Entry("http://b.example/", c.titleObject)
                                       .Bytes());
        ASSERT_EQ(list.size(), 2) << c.name;
        EXPECT_EQ(list[1].URL, QStringLiteral("http://b.example/")) << c.name;
        EXPECT_EQ(list[1].Title, c.title) << c.name;
        EXPECT_EQ(list[1].VisitCount, 1u) << c.name;
        EXPECT_EQ(list[1]._ID, QStringLiteral("1")) << c.name;
        // The first nine characters: whole seconds, the fraction dropped.
        EXPECT_EQ(FormatDateTime(list[1].LastVisited), QStringLiteral("2020-01-06 10:40:00.000")) << c.name;
        EXPECT_EQ(list[1].FirstVisited, list[1].LastVisited) << c.name;
    }
}

TEST_F(Safari, BinaryTimesAreLocalWhateverTheSetting)
{
    ScopedTimeZone zone("JST-9");
    for (const bool local : {true, false}) {
        const THistory list = Read(TBinaryPlist().Entry("http://a/", TBinaryPlist::Ansi("Ab")).Bytes(), local);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-01-06 19:40:00.000")) << local;
    }
}

TEST_F(Safari, BinaryEntriesWithoutAddressOrDateAreSkippedButCounted)
{
    const THistory list = Read(TBinaryPlist()
                                   .Entry("", TBinaryPlist::Ansi("No address"))
                                   .Entry("http://no-date/", QByteArray(), QByteArray())
                                   .Entry("http://kept/", TBinaryPlist::Ansi("Kept"))
                                   .Bytes());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].URL, QStringLiteral("http://kept/"));
    EXPECT_EQ(list[0]._ID, QStringLiteral("2"));
}

TEST_F(Safari, BinaryAddressLongerThan255)
{
    const QByteArray url = "http://long.example/" + QByteArray(280, 'x');
    const THistory list = Read(
        TBinaryPlist().Entry("http://a/", TBinaryPlist::Ansi("Ab"), "599999999.9").Entry(url, TBinaryPlist::Ansi("Long")).Bytes());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].URL, QString::fromLatin1(url));
    EXPECT_EQ(list[1].Title, QStringLiteral("Long"));
}

TEST_F(Safari, BinaryMagicInAnyCaseOnly)
{
    EXPECT_EQ(Read(TBinaryPlist("BPLIST00").Entry("http://a/", TBinaryPlist::Ansi("Ab")).Bytes()).size(), 1);
    EXPECT_TRUE(Read(TBinaryPlist("bplist01").Entry("http://a/", TBinaryPlist::Ansi("Ab")).Bytes()).isEmpty());
}

// Neither form, or a binary file cut anywhere: quietly no (further) records.
TEST_F(Safari, DamagedFilesGiveNoRecords)
{
    EXPECT_TRUE(Read(QByteArray()).isEmpty());
    EXPECT_TRUE(Read("neither XML nor a binary property list").isEmpty());
    EXPECT_TRUE(Read("<?xml version=\"1.0\"?><plist><dict><key>WebHistoryDates</key><array>").isEmpty());
    const QByteArray whole = TBinaryPlist().Entry("http://a/", TBinaryPlist::Ansi("Ab")).Entry("http://b/", TBinaryPlist::Ansi("Bee")).Bytes();
    ASSERT_EQ(Read(whole).size(), 2);
    for (qsizetype cut = 8; cut < whole.size(); ++cut) {
        const THistory list = Read(whole.left(cut));
        EXPECT_LE(list.size(), 2) << cut;
        for (const TURLRecord &r : list)
            EXPECT_TRUE(r.URL == QLatin1String("http://a/") || r.URL == QLatin1String("http://b/")) << cut;
    }
}

TEST_F(Safari, AFileThatCannotBeOpenedRaises)
{
    TQVT_Safari reader(nullptr);
    reader.SetFiles({FDir.path() + QStringLiteral("/missing.plist")});
    EXPECT_THROW(reader.RefreshData(), EFOpenError);
}

// ---- The real history: binary and its XML conversion give the same entries.

TEST_F(Safari, BinaryAndXmlFixturesAgree)
{
    NEVARO_FIXTURE_OR_SKIP(binary, "safari/History.plist");
    NEVARO_FIXTURE_OR_SKIP(xml, "safari/History-xml.plist");
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The visit seconds as the XML form writes them, in entry order.
    QFile f(xml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&f));
    QStringList seconds;
    const QDomNodeList keys = doc.elementsByTagName(QStringLiteral("key"));
    for (int i = 0; i < keys.size(); ++i)
        if (keys.at(i).toElement().text() == QLatin1String("lastVisitedDate"))
            seconds << keys.at(i).nextSibling().toElement().text();
    ASSERT_EQ(seconds.size(), 18);

    TQVT_Safari fromXml(nullptr), fromBinary(nullptr);
    fromXml.LoadFromFile(xml);
    fromBinary.LoadFromFile(binary);
    ASSERT_EQ(fromXml.RecordCount(), 18);
    ASSERT_EQ(fromBinary.RecordCount(), 18);
    QMap<QString, TURLRecord> byUrlAndTitle;
    for (int i = 0; i < fromBinary.RecordCount(); ++i)
        byUrlAndTitle.insert(fromBinary.GetRecord(i).URL + QLatin1Char('|') + fromBinary.GetRecord(i).Title, fromBinary.GetRecord(i));
    for (int i = 0; i < fromXml.RecordCount(); ++i) {
        const TURLRecord x = fromXml.GetRecord(i);
        const QString key = x.URL + QLatin1Char('|') + x.Title;
        ASSERT_TRUE(byUrlAndTitle.contains(key)) << key.toStdString();
        const TURLRecord b = byUrlAndTitle.value(key);
        // XML rounds to the nearest second (halves to even); the byte scan keeps the first nine
        // digits, the whole seconds.
        const double s = seconds[x._ID.toInt()].toDouble();
        EXPECT_EQ(x.LastVisited, AbsoluteTimeToDateTime(true, int64_t(std::nearbyint(s)))) << key.toStdString();
        EXPECT_EQ(b.LastVisited, AbsoluteTimeToDateTime(true, int64_t(std::trunc(s)))) << key.toStdString();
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
