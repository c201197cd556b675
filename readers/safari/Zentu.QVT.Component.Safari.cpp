#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "model/TimeKind.h"
#include "readers/safari/SafariPlistFormat.h"
#include "platform/Logging.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/ReaderText.h"
#include "readers/safari/SafariHistoryDatabase.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

using namespace safariplist;

namespace {
// Safari for Windows keeps its history in the roaming application data, which this platform
// does not have: with no folder given there is nothing to find.
QString StandardRoamingFolder()
{
#if defined(Q_OS_WIN)
    return GetSpecialFolder(0, CSIDL_APPDATA);
#else
    return QString();
#endif
}

bool IsKey(const QDomNode &ANode)
{
    return ANode.isElement() && ANode.toElement().tagName() == QLatin1String("key");
}

QString NodeText(const QDomNode &ANode)
{
    if (ANode.isElement())
        return ANode.toElement().text();
    if (ANode.isText())
        return ANode.nodeValue();
    return QString();
}

// Seconds since 2001 as decimal text, rounded to the whole second (halves to even).
TDateTime AbsoluteTimeText(const QString &AText, bool AToLocal)
{
    bool ok = false;
    double seconds = QLocale::c().toDouble(AText.trimmed(), &ok);
    if (!ok)
        seconds = 0;
    seconds = std::nearbyint(seconds);
    // Far beyond the year 9999 either way: no time.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9e11)
        return 0;
    return AbsoluteTimeToDateTime(AToLocal, int64_t(seconds));
}

// The bytes of a binary plist, read front to back; a read past the end fails.
class TByteScan {
public:
    explicit TByteScan(const QByteArray &AData) : FData(AData) {}
    qsizetype Position() const { return FPos; }
    void SetPosition(qsizetype APos) { FPos = APos; }
    bool AtEnd() const { return FPos >= FData.size(); }
    qsizetype Left() const { return FData.size() - FPos; }

    bool Byte(uint8_t &AByte)
    {
        if (FPos >= FData.size())
            return false;
        AByte = uint8_t(FData[FPos++]);
        return true;
    }

    bool Bytes(qsizetype ACount, QByteArray &ABytes)
    {
        if (ACount > Left())
            return false;
        ABytes = FData.mid(FPos, ACount);
        FPos += ACount;
        return true;
    }

    // Moves past the next marker pair that starts a long string (kAsciiLong with kLengthByte or
    // kLengthTwoBytes, kUtf16Long with kLengthByte) and gives it; false when fewer than two bytes are left.
    bool NextMarker(uint8_t &AFirst, uint8_t &ASecond)
    {
        while (Left() >= 2) {
            const uint8_t a = uint8_t(FData[FPos]), b = uint8_t(FData[FPos + 1]);
            if ((a == kAsciiLong && (b == kLengthByte || b == kLengthTwoBytes)) || (a == kUtf16Long && b == kLengthByte)) {
                FPos += 2;
                AFirst = a;
                ASecond = b;
                return true;
            }
            ++FPos;
        }
        FPos = FData.size();
        return false;
    }

private:
    const QByteArray &FData;
    qsizetype FPos = 0;
};

QString AnsiUpToZero(const QByteArray &ABytes)
{
    const qsizetype zero = ABytes.indexOf('\0');
    return AnsiText(zero < 0 ? ABytes : ABytes.left(zero));
}

QString Utf16BigEndianUpToZero(const QByteArray &ABytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2) {
        const char16_t unit = char16_t(uint8_t(ABytes[i]) << 8 | uint8_t(ABytes[i + 1]));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}
} // namespace

TQVT_Safari::TQVT_Safari(QObject *AOwner)
    : TQVT_Browser(AOwner), FDatabase(std::make_unique<TQVT_SafariDatabase>(nullptr))
{
    SetBrowserID(bidSafari);
}

TQVT_Safari::~TQVT_Safari() = default;

void TQVT_Safari::ScanFiles(const QString &APath)
{
    Clear();
    if (APath.isEmpty() && FHome.Examined()) {
        for (const QString &file : HomePlacePaths(FHome, bidSafari, {}))
            if (QFileInfo(file).isFile())
                FFiles << file;
        return;
    }
    const QString base = APath.isEmpty() ? StandardRoamingFolder() : APath;
    if (base.isEmpty())
        return;
    const QString file = ResolveWindowsPath(base, QStringLiteral("Apple Computer\\Safari\\History.plist"));
    if (QFileInfo(file).isFile())
        FFiles << file;
}

void TQVT_Safari::LoadFromFile(const QString &AFilename)
{
    FFiles = QStringList{AFilename};
    RefreshData();
}

void TQVT_Safari::RefreshData()
{
    for (const QString &file : QStringList(FFiles)) {
        if (TQVT_SafariDatabase::IsSQLiteFile(file))
            ReadDatabase(file);
        else
            ReadPlist(file);
    }
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}

void TQVT_Safari::ReadDatabase(const QString &AFilename)
{
    FDatabase->Clear();
    FDatabase->SetTemp(FTemp);
    FDatabase->SetConvertTimeToLocal(ConvertTimeToLocal());
    FDatabase->ReadDatabase(AFilename);
    FData.reserve(FData.size() + FDatabase->RecordCount());
    for (int i = 0; i < FDatabase->RecordCount(); ++i)
        AddRecord(FDatabase->RecordAt(i));
    FDatabase->Clear();
}

// Numbers are parsed with "." as the decimal separator throughout, whatever the locale.
void TQVT_Safari::ReadPlist(const QString &AFilename)
{
    // Both readers take the whole file, the XML one into a document several times its size: a
    // file above the limit is one that cannot be opened, and so is anything but a regular file
    // (the open of a FIFO would wait for a writer).
    const QFileInfo info(AFilename);
    if (info.exists() && !info.isFile())
        throw ESourceError<EFOpenError>(QStringLiteral("Cannot open file \"%1\". It is not a regular file.").arg(AFilename),
                                        AFilename, QStringLiteral("not a regular file"));
    if (info.size() > kMaxPropertyListSize)
        throw ESourceError<EFOpenError>(
            EInputTooLarge::Message(QStringLiteral("The property list \"%1\"").arg(AFilename), info.size(), kMaxPropertyListSize),
            AFilename, EInputTooLarge::Message(QStringLiteral("the property list"), info.size(), kMaxPropertyListSize));
    QString notXml;
    if (!ReadXmlPlist(AFilename, notXml))
        ReadBinaryPlist(AFilename, notXml);
}

// False when the file cannot be read as XML; AWhyNot then says why, for a skip line.
bool TQVT_Safari::ReadXmlPlist(const QString &AFilename, QString &AWhyNot)
{
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly)) {
        AWhyNot = file.errorString();
        return false;
    }
    QDomDocument doc;
    QString error;
    int line = 0;
    if (!doc.setContent(&file, &error, &line)) {
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        AWhyNot = QStringLiteral("%1 at line %2").arg(error).arg(line);
        return false;
    }
    const QDomNode top = doc.documentElement().firstChild();
    QDomNode entries;
    for (QDomNode n = top.firstChild(); !n.isNull(); n = n.nextSibling())
        if (IsKey(n) && SameTextAscii(NodeText(n), QStringLiteral("WebHistoryDates"))) {
            entries = n.nextSibling();
            break;
        }
    if (entries.isNull()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("no records (an XML property list without WebHistoryDates)"));
        return true;
    }
    const bool toLocal = ConvertTimeToLocal();
    int index = 0;
    for (QDomNode entry = entries.firstChild(); !entry.isNull(); entry = entry.nextSibling(), ++index) {
        TURLRecord rec;
        rec._ID = QString::number(index);
        rec._TimeKind = TimeKindOf(TTimeSource::SafariXml, toLocal);
        for (QDomNode key = entry.firstChild(); !key.isNull(); key = key.nextSibling()) {
            if (!IsKey(key))
                continue;
            const QString name = NodeText(key);
            const QString value = NodeText(key.nextSibling());
            if (name.isEmpty()) {
                rec.URL = value;
            } else if (name == QLatin1String("title")) {
                rec.Title = value;
            } else if (name == QLatin1String("visitCount")) {
                bool ok = false;
                const int count = value.trimmed().toInt(&ok);
                rec.VisitCount = ok ? uint32_t(count) : 0;
            } else if (name == QLatin1String("lastVisitedDate")) {
                rec.LastVisited = AbsoluteTimeText(value, toLocal);
            }
        }
        AddRecord(rec);
    }
    return true;
}

// Not decoded through the object table: the strings of each entry are found by their markers,
// in the order Safari writes them (address, title, visit date), the first address length at
// byte kFirstLength. A read that runs past the end ends the scan.
void TQVT_Safari::ReadBinaryPlist(const QString &AFilename, const QString &ANotXml)
{
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        throw ESourceError<EFOpenError>(QStringLiteral("Cannot open file \"%1\". %2").arg(AFilename, file.errorString()),
                                        AFilename, file.errorString());
    const QByteArray data = file.readAll();
    file.close();
    if (!SameTextAscii(QString::fromLatin1(data.left(kMagicSize)), QString::fromLatin1(kBinaryMagic))) {
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("not a property list (not XML: %1; not binary: no bplist00 signature)").arg(ANotXml));
        return;
    }
    const bool verbose = lcReaders().isDebugEnabled();
    TByteScan scan(data);
    scan.SetPosition(kFirstLength);
    uint8_t marker1 = 0, marker2 = 0;
    int counter = 0;
    qsizetype entry = 0;
    // An entry cut off by the end of the file ends the scan.
    auto cut = [&] {
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("reading stopped: the entry at offset 0x%1 runs past the end").arg(entry, 0, 16));
    };
    while (!scan.AtEnd()) {
        entry = scan.Position();
        TURLRecord rec;
        rec._ID = QString::number(counter);
        rec._TimeKind = TimeKindOf(TTimeSource::SafariBinary, ConvertTimeToLocal());
        uint8_t b = 0;
        if (!scan.Byte(b))
            return cut();
        qsizetype length = b;
        if (marker1 == kAsciiLong && marker2 == kLengthTwoBytes) {
            // The first of the two length bytes is taken to be 1.
            if (!scan.Byte(b))
                return cut();
            length = qsizetype(b) + 256;
        }
        QByteArray bytes;
        if (!scan.Bytes(length, bytes))
            return cut();
        rec.URL = AnsiUpToZero(bytes);

        if (!scan.Byte(b))
            return cut();
        if (b > kAscii + 1 && b != kDateString && b != kArrayOfOne) {
            bool wide = false;
            uint8_t skip = 0;
            if (b == kAsciiLong) {
                if (!scan.Byte(skip) || !scan.Byte(b))
                    return cut();
            } else if (b == kUtf16Long) {
                if (!scan.Byte(skip) || !scan.Byte(b))
                    return cut();
                wide = true;
            } else if (b >= kUtf16 && b < kUtf16Long) {
                b = uint8_t(b - kUtf16);
                wide = true;
            } else {
                b = uint8_t(b - kAscii);
            }
            if (!scan.Bytes(wide ? 2 * qsizetype(b) : qsizetype(b), bytes))
                return cut();
            rec.Title = wide ? Utf16BigEndianUpToZero(bytes) : AnsiUpToZero(bytes);
        }

        if (b != kArrayOfOne) {
            uint8_t dateMarker = 0;
            if (b != kDateString && !scan.Byte(dateMarker))
                return cut();
            if (!scan.Bytes(kDateDigits, bytes))
                return cut();
            const qsizetype zero = bytes.indexOf('\0');
            bool ok = false;
            const int seconds = (zero < 0 ? bytes : bytes.left(zero)).toInt(&ok);
            rec.LastVisited = AbsoluteTimeToDateTime(true, ok ? seconds : 0);
            rec.FirstVisited = rec.LastVisited;
        }
        rec.VisitCount = 1;
        ++counter;
        if (!TrimBlanks(rec.URL).isEmpty() && rec.LastVisited > 0)
            AddRecord(rec);
        else if (verbose)
            logging::Skipped(lcReaders, AFilename,
                             QStringLiteral("record at offset 0x%1 skipped: %2")
                                 .arg(entry, 0, 16)
                                 .arg(TrimBlanks(rec.URL).isEmpty() ? QStringLiteral("no address") : QStringLiteral("no visit time")));
        if (!scan.NextMarker(marker1, marker2))
            return;
    }
}
