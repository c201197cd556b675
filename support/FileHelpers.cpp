#include "support/FileHelpers.h"
#include <mutex>
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/NativeNames.h"
#include "support/ExaminedFolder.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <set>
#include <utility>

namespace {
QString WithTrailing(const QString &APath, bool ATrailing)
{
    if (!APath.isEmpty() && ATrailing && !APath.endsWith(QLatin1Char('/')))
        return APath + QLatin1Char('/');
    return APath;
}

QString WithoutTrailing(QString APath)
{
    while (APath.size() > 1 && APath.endsWith(QLatin1Char('/')))
        APath.chop(1);
    return APath;
}
} // namespace

// Roaming data is where Linux programs keep their settings and profiles ($XDG_CONFIG_HOME,
// ~/.config); local data is $XDG_DATA_HOME (~/.local/share). There is no Internet Explorer
// history folder here, so CSIDL_HISTORY gives nothing.
QString GetSpecialFolder(quintptr AOwner, int ACSIDL)
{
    Q_UNUSED(AOwner);
    QStandardPaths::StandardLocation location;
    switch (ACSIDL) {
    case CSIDL_DESKTOP: location = QStandardPaths::DesktopLocation; break;
    case CSIDL_APPDATA: location = QStandardPaths::GenericConfigLocation; break;
    case CSIDL_LOCAL_APPDATA: location = QStandardPaths::GenericDataLocation; break;
    default: return QString();
    }
    return WithoutTrailing(QStandardPaths::writableLocation(location));
}

QString GetTempFolder(bool ATrailing)
{
    return WithTrailing(QDir::tempPath(), ATrailing);
}

// No Windows system folder exists here; its only use is finding Windows' own tools.
QString GetSystemFolder(bool ATrailing)
{
    return WithTrailing(QString(), ATrailing);
}

// Nothing locks files for reading here, so an ordinary read-only open shares with the browser.
// Only regular files are copied: reading a FIFO or a device could block for ever.
bool CopyFileShared(const QString &ASource, const QString &ATarget)
{
    const QString target = QFileInfo(ATarget).absoluteFilePath();
    if (!QFileInfo(ASource).isFile())
        return false;
    QFile source(ASource);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    // Large blocks: a history database of tens of megabytes is copied in a few calls.
    constexpr qint64 kBlock = qint64(1) << 20;
    QByteArray buffer(kBlock, Qt::Uninitialized);
    qint64 got;
    do {
        got = source.read(buffer.data(), kBlock);
        // A target that cannot be written completely is not reported as a copy.
        if (got > 0 && out.write(buffer.constData(), got) != got) {
            out.close();
            out.remove();
            return false;
        }
    } while (got > 0);
    if (!out.flush()) {
        out.close();
        out.remove();
        return false;
    }
    return true;
}

namespace {
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

// Windows attributes for what this file system reports; dot names count as hidden.
uint32_t Attributes(const QFileInfo &AInfo)
{
    uint32_t attr = AInfo.isDir() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!AInfo.isWritable())
        attr |= FILE_ATTRIBUTE_READONLY;
    if (AInfo.fileName().startsWith(QLatin1Char('.')))
        attr |= FILE_ATTRIBUTE_HIDDEN;
    return attr;
}

bool ListHasFileName(const QStringList &AList, const QString &AName)
{
    for (const QString &line : AList) {
        const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
        if (QStringView(line).mid(slash + 1).compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct TSearch {
    QString Masks;
    uint32_t AttrMask;
    QStringList *List;
    bool Recursive, Unique, FilesOnly;
    // Searching an examined profile: links that lead out of it are not followed.
    bool Confined;
    // Every folder searched so far: a link back to one of them is not followed again.
    std::set<std::pair<uint64_t, uint64_t>> Visited;

    bool Visit(const QString &AFolder)
    {
        TFileIdentity id;
        if (!GetFileIdentity(AFolder, id)) {
            logging::Skipped(lcPlatform, AFolder, QStringLiteral("folder cannot be examined: not searched"));
            return false;
        }
        if (!Visited.insert({id.Device, id.Inode}).second) {
            logging::Skipped(lcPlatform, AFolder, QStringLiteral("folder already searched (a link back to it): not followed"));
            return false;
        }
        return true;
    }

    int64_t Search(const QString &AFolder)
    {
        int64_t total = 0;
        // Listed as bytes: Qt's own listing leaves out names that are not UTF-8.
        for (const TFolderEntry &entry : ListFolderEntries(AFolder)) {
            const QFileInfo info(entry.Path);
            const QString &name = entry.Name;
            const QString matchName = name.contains(QLatin1Char('.')) ? name : name + QLatin1Char('.');
            // Sockets, FIFOs and dangling links are not files in the sense of the callers.
            if (!info.isDir() && !info.isFile()) {
                if (MatchesMasks(matchName, Masks))
                    logging::Skipped(lcPlatform, entry.Path,
                                     QStringLiteral("neither a file nor a folder (a socket, FIFO, device or dangling link): not listed"));
                continue;
            }
            // A link in an examined profile may point anywhere on this machine.
            if (Confined && info.isSymLink() && !InsideExaminedFolder(info.filePath()))
                continue;
            const bool isFolder = info.isDir();
            if ((!isFolder || (AttrMask & FILE_ATTRIBUTE_DIRECTORY)) && (Attributes(info) & AttrMask) != 0 &&
                MatchesMasks(matchName, Masks)) {
                if ((!Unique || !ListHasFileName(*List, name)) && (!FilesOnly || !isFolder)) {
                    List->append(entry.Path);
                    total += isFolder ? 0 : info.size();
                }
            }
            if (Recursive && isFolder && Visit(entry.Path))
                total += Search(entry.Path);
        }
        return total;
    }
};
} // namespace

int64_t FindFiles(const QString &AFolder, const QString &AMasks, uint32_t AAttrMask, QStringList *AList,
                  bool ARecursive, bool AUnique, bool AFilesOnly)
{
    if (!AList || AFolder.isEmpty())
        return 0;
    // A search of an examined profile stays inside it; the program's own folders are not confined.
    const bool confined = InExaminedFolderByName(AFolder);
    if (confined && !InsideExaminedFolder(AFolder))
        return 0;
    TSearch search{AMasks, AAttrMask, AList, ARecursive, AUnique, AFilesOnly, confined, {}};
    const QString folder = WithoutTrailing(AFolder);
    search.Visit(folder);
    return search.Search(folder);
}

namespace {
bool SameLetter(QChar A, QChar B)
{
    return A == B || A.toUpper() == B.toUpper();
}

// The length of the set starting at "[", or 0 when it is not closed.
int SetLength(QStringView AMask, qsizetype AStart)
{
    for (qsizetype i = AStart + 1; i < AMask.size(); ++i)
        if (AMask[i] == QLatin1Char(']'))
            return int(i - AStart + 1);
    return 0;
}

// "[abc]", "[a-z]" and "[!a-z]", letters without regard to case.
bool InSet(QStringView ASet, QChar AChar)
{
    QStringView body = ASet.mid(1, ASet.size() - 2);
    bool negate = false;
    if (!body.isEmpty() && body[0] == QLatin1Char('!')) {
        negate = true;
        body = body.mid(1);
    }
    const QChar c = AChar.toUpper();
    bool found = false;
    for (qsizetype i = 0; i < body.size() && !found; ++i) {
        if (i + 2 < body.size() && body[i + 1] == QLatin1Char('-')) {
            const QChar low = body[i].toUpper(), high = body[i + 2].toUpper();
            found = c >= low && c <= high;
            i += 2;
        } else {
            found = SameLetter(body[i], AChar);
        }
    }
    return found != negate;
}

// One mask against one name: "*" takes any run, "?" one character, a set one of its characters.
bool MatchesMask(QStringView AName, QStringView AMask)
{
    for (qsizetype i = 0; i < AMask.size(); ++i)
        if (AMask[i] == QLatin1Char('[')) {
            const int len = SetLength(AMask, i);
            if (len == 0)
                return false;
            i += len - 1;
        }
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < AName.size()) {
        if (m < AMask.size() && AMask[m] == QLatin1Char('*')) {
            starMask = ++m;
            starName = n;
            continue;
        }
        if (m < AMask.size()) {
            const QChar token = AMask[m];
            qsizetype len = 1;
            bool ok;
            if (token == QLatin1Char('?')) {
                ok = true;
            } else if (token == QLatin1Char('[')) {
                len = SetLength(AMask, m);
                ok = InSet(AMask.mid(m, len), AName[n]);
            } else {
                ok = SameLetter(token, AName[n]);
            }
            if (ok) {
                m += len;
                ++n;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        m = starMask;
        n = ++starName;
    }
    while (m < AMask.size() && AMask[m] == QLatin1Char('*'))
        ++m;
    return m == AMask.size();
}
} // namespace

bool MatchesMasks(const QString &AName, const QString &AMasks)
{
    for (QStringView mask : QStringView(AMasks).split(QLatin1Char(';')))
        if (MatchesMask(AName, mask))
            return true;
    return false;
}

// Both delimiters are taken, so that a Windows-layout path gives its file name here too.
QString FileNameWithoutExt(const QString &APath)
{
    const qsizetype cut = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
    QString name = APath.mid(cut + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

QString DequoteString(const QString &AText, QChar AQuote)
{
    if (AText.size() > 1 && AText.startsWith(AQuote) && AText.endsWith(AQuote))
        return AText.mid(1, AText.size() - 2);
    return AText;
}

namespace {
QString UpperEachChar(const QString &AText)
{
    QString r = AText;
    for (QChar &c : r)
        c = c.toUpper();
    return r;
}
} // namespace

// Upper-casing one character at a time keeps positions: "ß" stays one character.
int SearchText(const QString &APattern, const QString &AText, bool ACaseSensitive, bool AWholeWord)
{
    if (APattern.isEmpty() || AText.isEmpty())
        return 0;
    const QString pattern = ACaseSensitive ? APattern : UpperEachChar(APattern);
    const QString text = ACaseSensitive ? AText : UpperEachChar(AText);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(pattern, from, Qt::CaseSensitive);
        if (at < 0)
            return 0;
        const qsizetype end = at + pattern.size();
        if (!AWholeWord || ((at == 0 || !text[at - 1].isLetterOrNumber()) &&
                            (end >= text.size() || !text[end].isLetterOrNumber())))
            return int(at + 1);
        from = at + 1;
    }
}

namespace {
// The processes of tools still running past their time-out. Never destroyed: deleting a
// QProcess would kill its tool, which must outlive the caller and even the program.
QSet<QProcess *> &OutlivingTools()
{
    static auto *tools = new QSet<QProcess *>();
    return *tools;
}
}

// The program is started directly, never through a shell; the parameters are split the way a
// command line is (quotes group), so no text in them can start a second command.
bool RunAndWait(const QString &AProgram, const QString &AParameters, int AShow, int ATimeoutMs,
                const QString &AFolder)
{
    Q_UNUSED(AShow); // no windows to show here
    const QString program = AProgram.trimmed();
    if (program.isEmpty())
        return false;
    QString folder = AFolder;
    if (folder.isEmpty()) {
        folder = QFileInfo(program).path();
        if (folder.compare(program, Qt::CaseInsensitive) == 0 || !program.contains(QLatin1Char('/')))
            folder.clear();
    }
    auto *process = new QProcess();
    process->setProgram(program);
    process->setArguments(QProcess::splitCommand(AParameters.trimmed()));
    if (!folder.isEmpty())
        process->setWorkingDirectory(folder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    if (process->waitForFinished(ATimeoutMs < 0 ? -1 : ATimeoutMs)) {
        delete process;
    } else {
        // A tool that outlives its time-out goes on running, as it would on Windows; its
        // process object is held in the list of such tools and goes when it ends.
        OutlivingTools().insert(process);
        QObject::connect(process, &QProcess::finished, process, [process] {
            OutlivingTools().remove(process);
            process->deleteLater();
        });
    }
    return true;
}

namespace {
std::mutex GCodePageLock;
QByteArray GCodePageOverride;
} // namespace

QByteArray AnsiCodePageName()
{
    {
        const std::lock_guard<std::mutex> guard(GCodePageLock);
        if (!GCodePageOverride.isEmpty())
            return GCodePageOverride;
    }
    const QByteArray named = qgetenv("NEVARO_CODEPAGE").trimmed();
    if (!named.isEmpty() && CharsetAvailable(named.constData()))
        return named;
    return QByteArrayLiteral("WINDOWS-1252");
}

TAnsiCodePageScope::TAnsiCodePageScope(const QByteArray &AName)
{
    if (AName.isEmpty() || !CharsetAvailable(AName.constData()))
        return;
    const std::lock_guard<std::mutex> guard(GCodePageLock);
    FOuter = GCodePageOverride;
    GCodePageOverride = AName;
    FSet = true;
}

TAnsiCodePageScope::~TAnsiCodePageScope()
{
    if (!FSet)
        return;
    const std::lock_guard<std::mutex> guard(GCodePageLock);
    GCodePageOverride = FOuter;
}

namespace {
QByteArray CharsetName(uint16_t ACodePage)
{
    switch (ACodePage) {
    case CP_ACP:
        return AnsiCodePageName();
    case CP_UTF8: return QByteArrayLiteral("UTF-8");
    case 1200: return QByteArrayLiteral("UTF-16LE");
    case 1201: return QByteArrayLiteral("UTF-16BE");
    case 12000: return QByteArrayLiteral("UTF-32LE");
    case 12001: return QByteArrayLiteral("UTF-32BE");
    case 20127: return QByteArrayLiteral("ASCII");
    case 20866: return QByteArrayLiteral("KOI8-R");
    case 21866: return QByteArrayLiteral("KOI8-U");
    case 28603: return QByteArrayLiteral("ISO-8859-13");
    case 28605: return QByteArrayLiteral("ISO-8859-15");
    case 54936: return QByteArrayLiteral("GB18030");
    case 65000: return QByteArrayLiteral("UTF-7");
    default:
        if (ACodePage >= 28591 && ACodePage <= 28599)
            return "ISO-8859-" + QByteArray::number(ACodePage - 28590);
        return "CP" + QByteArray::number(ACodePage);
    }
}

bool IsUtf8(const QByteArray &ACharset)
{
    return ACharset.compare("UTF-8", Qt::CaseInsensitive) == 0 || ACharset.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// Windows composes a base letter and its accent before looking them up (and drops an accent
// that has no composed form); composing first gives the same bytes here.
bool Encode(const QString &AText, uint16_t ACodePage, QByteArray &AResult, bool *ALossless)
{
    const QByteArray charset = CharsetName(ACodePage);
    if (IsUtf8(charset)) {
        AResult = AText.toUtf8();
        if (ALossless)
            *ALossless = QStringView(AText).isValidUtf16();
        return true;
    }
    const QString composed = AText.normalized(QString::NormalizationForm_C);
    const bool ok = EncodeCharset(composed, charset.constData(), AResult, ALossless);
    if (ALossless && composed != AText)
        *ALossless = false;
    return ok;
}
} // namespace

QByteArray WideToAnsi(const QString &AText, uint16_t ACodePage)
{
    QByteArray result;
    if (!AText.isEmpty())
        Encode(AText, ACodePage, result, nullptr);
    return result;
}

QString AnsiToWide(const QByteArray &AText, uint16_t ACodePage)
{
    if (AText.isEmpty())
        return QString();
    const QByteArray charset = CharsetName(ACodePage);
    if (IsUtf8(charset))
        return QString::fromUtf8(AText);
    QString result;
    DecodeCharset(AText, charset.constData(), result);
    return result;
}

bool CanEncodeInCodePage(const QString &AText, uint16_t ACodePage)
{
    QByteArray bytes;
    bool lossless = true;
    return Encode(AText, ACodePage, bytes, &lossless) && lossless;
}

// Each component is taken as spelt when it exists, else the entry that matches it without regard
// to case (the first in name order, when several do); once nothing matches, the rest is joined
// as given.
QString ResolveWindowsPath(const QString &ABase, const QString &ARelative)
{
    QString path = WithoutTrailing(ABase);
    bool exists = path.isEmpty() || QFileInfo(path).isDir();
    QString relative = ARelative;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        const QString prefix = WithTrailing(path, true);
        QString next = prefix + part;
        if (exists && !QFileInfo::exists(next)) {
            exists = false;
            QString found;
            QDirIterator it(prefix.isEmpty() ? QStringLiteral(".") : prefix,
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                const QString name = it.fileName();
                if (part.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || name < found))
                    found = name;
            }
            if (!found.isEmpty()) {
                next = prefix + found;
                exists = true;
            }
        }
        path = next;
    }
    return path;
}
