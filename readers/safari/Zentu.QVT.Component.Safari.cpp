#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "model/RecordInstant.h"
#include "model/TimeKind.h"
#include "readers/safari/SafariPlistFormat.h"
#include "platform/Logging.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/ReaderText.h"
#include "readers/safari/BinaryPropertyList.h"
#include "readers/safari/SafariHistoryDatabase.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <algorithm>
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

constexpr int64_t kMs1970To2001 = 978307200000;

// One history entry, as either form stores it.
struct TPlistEntry {
    QString Url, Title;
    int64_t Count = 0;
    bool HasTime = false;
    double Seconds = 0; // since 2001-01-01 00:00 UTC
};

// A zero ends a text, as it does in the strings of every other reader.
QString UpToZero(const QString &AText)
{
    const qsizetype zero = AText.indexOf(QChar(0));
    return zero < 0 ? AText : AText.left(zero);
}

// Decimal seconds with "." as the separator, whatever the locale.
bool SecondsText(const QString &AText, double &ASeconds)
{
    bool ok = false;
    ASeconds = QLocale::c().toDouble(AText.trimmed(), &ok);
    return ok;
}

// A count that does not parse is 0.
int64_t CountText(const QString &AText)
{
    bool ok = false;
    const qlonglong count = AText.trimmed().toLongLong(&ok);
    return ok ? count : 0;
}

// The visit time kept to the millisecond; a time far beyond the year 9999 either way is none. A
// count beyond 32 bits is held at the nearest bound.
TURLRecord EntryRecord(const TPlistEntry &AEntry, int AIndex, TTimeSource ASource, bool AToLocal)
{
    TURLRecord rec;
    rec._ID = QString::number(AIndex);
    rec._TimeKind = TimeKindOf(ASource, AToLocal);
    rec.URL = UpToZero(AEntry.Url);
    rec.Title = UpToZero(AEntry.Title);
    rec.VisitCount = uint32_t(std::clamp<int64_t>(AEntry.Count, 0, UINT32_MAX));
    if (AEntry.HasTime && std::isfinite(AEntry.Seconds) && std::fabs(AEntry.Seconds) < 9e11) {
        const int64_t ms = std::llround(AEntry.Seconds * 1000);
        rec.LastVisited = StoreUtcTime(FileTimeToDateTime(uint64_t(int64_t(FILETIME_2001) + ms * 10000), false), AToLocal,
                                       rec._LastOffset);
    }
    return rec;
}

QString XmlElementName(const QDomNode &ANode)
{
    return ANode.isElement() ? ANode.toElement().tagName() : QString();
}

// An XML entry dict: each key element names the value element after it.
TPlistEntry XmlEntry(const QDomNode &ADict)
{
    TPlistEntry entry;
    for (QDomNode key = ADict.firstChild(); !key.isNull(); key = key.nextSibling()) {
        if (!IsKey(key))
            continue;
        const QString name = NodeText(key);
        const QDomNode valueNode = key.nextSibling();
        const QString value = NodeText(valueNode);
        if (name == QLatin1String(kUrlKey)) {
            entry.Url = value;
        } else if (name == QLatin1String(kTitleKey)) {
            entry.Title = value;
        } else if (name == QLatin1String(kVisitCountKey)) {
            entry.Count = CountText(value);
        } else if (name == QLatin1String(kLastVisitedKey)) {
            if (XmlElementName(valueNode) == QLatin1String("date")) {
                const QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
                entry.HasTime = when.isValid();
                entry.Seconds = when.isValid() ? double(when.toMSecsSinceEpoch() - kMs1970To2001) / 1000 : 0;
            } else {
                entry.HasTime = SecondsText(value, entry.Seconds);
            }
        }
    }
    return entry;
}

using TObject = TBinaryPropertyList::TObject;
using TKind = TBinaryPropertyList::TKind;

// A binary entry dict. A key or value that cannot be decoded is left out; AWhyNot then says why.
TPlistEntry BinaryEntry(const TBinaryPropertyList &APlist, uint64_t ARef, QString &AWhyNot)
{
    TPlistEntry entry;
    TObject dict;
    if (!APlist.Object(ARef, dict, AWhyNot))
        return entry;
    if (dict.Kind != TKind::Dict) {
        AWhyNot = QStringLiteral("object %1 is not a dict").arg(ARef);
        return entry;
    }
    QString why;
    for (uint64_t i = 0; i < dict.Count; ++i) {
        uint64_t keyRef = 0, valueRef = 0;
        TObject key, value;
        QString name, text;
        if (!APlist.Reference(dict, i, keyRef) || !APlist.Reference(dict, dict.Count + i, valueRef) ||
            !APlist.Object(keyRef, key, why) || !APlist.Text(key, name) || !APlist.Object(valueRef, value, why)) {
            if (AWhyNot.isEmpty())
                AWhyNot = why.isEmpty() ? QStringLiteral("a key of object %1 is not a string").arg(ARef) : why;
            continue;
        }
        int64_t number = 0;
        if (name == QLatin1String(kUrlKey)) {
            APlist.Text(value, entry.Url);
        } else if (name == QLatin1String(kTitleKey)) {
            APlist.Text(value, entry.Title);
        } else if (name == QLatin1String(kVisitCountKey)) {
            if (APlist.Integer(value, number))
                entry.Count = number;
            else if (APlist.Text(value, text))
                entry.Count = CountText(text);
        } else if (name == QLatin1String(kLastVisitedKey)) {
            if (APlist.Text(value, text))
                entry.HasTime = SecondsText(text, entry.Seconds);
            else if (APlist.Integer(value, number))
                entry.HasTime = true, entry.Seconds = double(number);
            else
                entry.HasTime = APlist.Real(value, entry.Seconds);
        }
    }
    return entry;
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
    for (QDomNode entry = entries.firstChild(); !entry.isNull(); entry = entry.nextSibling(), ++index)
        AddRecord(EntryRecord(XmlEntry(entry), index, TTimeSource::SafariXml, toLocal));
    return true;
}

// Decoded through the offset table and the object references. Every array element is a record,
// as in the XML form; an entry that several elements share is decoded once.
void TQVT_Safari::ReadBinaryPlist(const QString &AFilename, const QString &ANotXml)
{
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        throw ESourceError<EFOpenError>(QStringLiteral("Cannot open file \"%1\". %2").arg(AFilename, file.errorString()),
                                        AFilename, file.errorString());
    const QByteArray data = file.readAll();
    file.close();
    TBinaryPropertyList plist;
    QString why;
    if (!plist.Open(data, why)) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("not a property list (not XML: %1; not binary: %2)").arg(ANotXml, why));
        return;
    }
    TObject top, entries;
    uint64_t entriesRef = 0;
    if (!plist.Object(plist.TopObject(), top, why) ||
        !plist.Lookup(top, QLatin1String(kHistoryKey), Qt::CaseInsensitive, entriesRef) ||
        !plist.Object(entriesRef, entries, why) || entries.Kind != TKind::Array) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("no records (a binary property list without an array WebHistoryDates)"));
        return;
    }
    const bool toLocal = ConvertTimeToLocal();
    QHash<uint64_t, TPlistEntry> decoded;
    int damaged = 0;
    QString firstDamage;
    for (uint64_t i = 0; i < entries.Count; ++i) {
        uint64_t ref = 0;
        plist.Reference(entries, i, ref);
        auto known = decoded.constFind(ref);
        if (known == decoded.constEnd()) {
            QString damage;
            known = decoded.insert(ref, BinaryEntry(plist, ref, damage));
            if (!damage.isEmpty() && damaged++ == 0)
                firstDamage = QStringLiteral("entry %1: %2").arg(i).arg(damage);
        }
        AddRecord(EntryRecord(*known, int(i), TTimeSource::SafariBinary, toLocal));
    }
    if (damaged > 0)
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("%1 entries read in part, the first is %2").arg(damaged).arg(firstDamage));
}
