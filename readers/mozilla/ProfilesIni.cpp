#include "readers/mozilla/ProfilesIni.h"
#include "platform/Logging.h"
#include "platform/NativeNames.h"
#include "support/ExaminedFolder.h"
#include "support/FileHelpers.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <cstring>
#include <ini.h>

namespace {
// profiles.ini is a few lines long; a file far beyond that is not one.
constexpr qint64 kMaxIniSize = 16 * 1024 * 1024;

// Marks a line or value that inih's line buffer could not hold; the text itself is kept aside.
constexpr char kStandIn = '\x01';

struct TIniStream {
    QByteArray Data;
    qsizetype Pos = 0;
    QList<QByteArray> LongValues;
    QHash<QString, QByteArray> Paths;  // lower-case section name -> first "Path" met in it
    QHash<QString, QByteArray> Names;  // lower-case section name -> first "Name" met in it
};

bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\v' || AChar == '\f';
}

QByteArray Trimmed(QByteArray AText)
{
    return AText.trimmed();
}

// inih's rule for a comment after a value: a ";" that follows a blank.
QByteArray WithoutInlineComment(const QByteArray &AValue)
{
    for (qsizetype i = 1; i < AValue.size(); ++i)
        if (AValue[i] == ';' && IsBlank(AValue[i - 1]))
            return AValue.left(i);
    return AValue;
}

// Hands inih one line at a time. Leading blanks are dropped, as Windows ignores them (inih would
// take an indented line for the continuation of the value before). A line longer than inih's
// buffer is passed as a stand-in: a section under a name no profile has, or the key with an index
// into the values kept aside.
char *ReadIniLine(char *AStr, int ANum, void *AStream)
{
    auto *stream = static_cast<TIniStream *>(AStream);
    const QByteArray &data = stream->Data;
    if (stream->Pos >= data.size() || ANum < 32)
        return nullptr;
    qsizetype end = stream->Pos;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r' && data[end] != '\0')
        ++end;
    QByteArray line = data.mid(stream->Pos, end - stream->Pos);
    // The line break (CR LF, LF, CR); a NUL ends the line and is skipped.
    if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
        ++end;
    stream->Pos = end + 1;

    qsizetype start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    line.remove(0, start);

    const qsizetype room = ANum - 1;
    if (line.size() > room) {
        if (line.startsWith('[')) {
            line = QByteArray("[") + kStandIn + "]";
        } else if (line.startsWith(';') || line.startsWith('#')) {
            line = ";";
        } else {
            const qsizetype eq = line.indexOf('=');
            if (eq < 0 || eq > room - 16) {
                line = ";";
            } else {
                stream->LongValues.append(line.mid(eq + 1));
                line = line.left(eq + 1) + kStandIn + QByteArray::number(stream->LongValues.size() - 1);
            }
        }
    }
    std::memcpy(AStr, line.constData(), size_t(line.size()));
    AStr[line.size()] = '\0';
    return AStr;
}

int HandleIniValue(void *AUser, const char *ASection, const char *AName, const char *AValue)
{
    auto *stream = static_cast<TIniStream *>(AUser);
    const bool path = qstricmp(AName, "Path") == 0;
    if (!path && qstricmp(AName, "Name") != 0)
        return 1;
    QByteArray value(AValue);
    if (value.startsWith(kStandIn)) {
        bool ok = false;
        const qsizetype index = value.mid(1).toLongLong(&ok);
        if (!ok || index < 0 || index >= stream->LongValues.size())
            return 1;
        value = Trimmed(WithoutInlineComment(stream->LongValues[index]));
    }
    // Windows drops one pair of enclosing quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    const QString section = QString::fromUtf8(ASection).toLower();
    QHash<QString, QByteArray> &values = path ? stream->Paths : stream->Names;
    if (!values.contains(section))
        values.insert(section, value);
    return 1;
}

// The folder the bytes of a Path value name (a Windows-layout value with "\\" between its
// components), as a path that opens it.
QString ProfileFolderAlias(const QString &AIniFile, QByteArray APath)
{
    APath.replace('\\', '/');
    if (!APath.startsWith('/'))
        APath = NativePath(QFileInfo(AIniFile).absolutePath()) + '/' + APath;
    return PathFromNative(APath);
}
} // namespace

QStringList ReadProfilePaths(const QString &AIniFile)
{
    QStringList paths;
    for (const TIniProfile &profile : ReadProfiles(AIniFile))
        paths << profile.Path;
    return paths;
}

QList<TIniProfile> ReadProfiles(const QString &AIniFile)
{
    QList<TIniProfile> result;
    QFile file(AIniFile);
    if (!QFileInfo(AIniFile).isFile()) {
        logging::Skipped(lcReaders, AIniFile, QStringLiteral("not a regular file"));
        return result;
    }
    if (file.size() > kMaxIniSize) {
        logging::Skipped(lcReaders, AIniFile,
                         QStringLiteral("not a profile list (%1 bytes, more than %2)").arg(file.size()).arg(kMaxIniSize));
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logging::Skipped(lcReaders, AIniFile, QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
        return result;
    }
    TIniStream stream;
    // read() sets aside as many bytes as it is asked for: the file's size, not the limit.
    stream.Data = file.read(qMin(file.size(), kMaxIniSize));
    // Syntax errors are skipped line by line; what parses is used.
    ini_parse_stream(&ReadIniLine, &stream, &HandleIniValue, &stream);
    for (int n = 0; n < stream.Paths.size(); ++n) {
        const QString section = QStringLiteral("profile%1").arg(n);
        const QByteArray path = stream.Paths.value(section);
        if (path.isEmpty())
            break;
        // The bytes name a folder: one whose name is not UTF-8 is reached through an alias (a
        // drive path stays text, to be mapped onto an examined profile).
        const bool text = QString::fromUtf8(path).toUtf8() == path || path.contains(':');
        result << TIniProfile{text ? QString::fromUtf8(path) : ProfileFolderAlias(AIniFile, path),
                              QString::fromUtf8(stream.Names.value(section))};
    }
    if (result.isEmpty())
        logging::Skipped(lcReaders, AIniFile, QStringLiteral("lists no profile (no Profile0 section with a Path)"));
    return result;
}

namespace {
QString ProfileFilePathAnywhere(const QString &AIniFolder, const QString &APath, const QString &AFileName,
                                TProfileLayout ALayout);
}

// An entry of an examined profile's profiles.ini ("..\..\outside", an absolute path) counts only
// when it leads to a place inside that profile.
QString ProfileFilePath(const QString &AIniFolder, const QString &APath, const QString &AFileName,
                        TProfileLayout ALayout)
{
    const QString path = ProfileFilePathAnywhere(AIniFolder, APath, AFileName, ALayout);
    return InsideExaminedFolder(path) ? path : QString();
}

namespace {
QString ProfileFilePathAnywhere(const QString &AIniFolder, const QString &APath, const QString &AFileName,
                                TProfileLayout ALayout)
{
    if (IsAliasPath(APath))
        return APath + QLatin1Char('/') + AFileName;
    const QString folder = AIniFolder.endsWith(QLatin1Char('/')) ? AIniFolder : AIniFolder + QLatin1Char('/');
    switch (ALayout) {
    case TProfileLayout::Linux: {
        const QString profile = APath.startsWith(QLatin1Char('/')) ? APath : folder + APath;
        return profile.endsWith(QLatin1Char('/')) ? profile + AFileName : profile + QLatin1Char('/') + AFileName;
    }
    case TProfileLayout::Windows:
        if (APath.contains(QLatin1Char(':'))) {
            // Used unchanged; a drive path names nothing here, so only a path absolute on this
            // system can be found.
            QString profile = APath;
            profile.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (!QDir::isAbsolutePath(profile))
                return QString();
            return profile.endsWith(QLatin1Char('/')) ? profile + AFileName : profile + QLatin1Char('/') + AFileName;
        }
        [[fallthrough]];
    case TProfileLayout::WindowsRelative: {
        QString relative = APath;
        relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return ResolveWindowsPath(folder, relative + QLatin1Char('\\') + AFileName);
    }
    }
    return QString();
}
} // namespace

QStringList ProfileFiles(const QString &AIniFile, const QString &AFileName, TProfileLayout ALayout,
                         QHash<QString, QString> *ANames)
{
    QStringList files;
    const QString folder = QFileInfo(AIniFile).path();
    for (const TIniProfile &profile : ReadProfiles(AIniFile)) {
        const QString &path = profile.Path;
        const QString file = ProfileFilePath(folder, path, AFileName, ALayout);
        if (file.isEmpty())
            logging::Skipped(lcReaders, AIniFile,
                             QStringLiteral("profile '%1' skipped: a drive path names nothing here").arg(path));
        else if (!QFileInfo(file).isFile())
            logging::Skipped(lcReaders, AIniFile, QStringLiteral("profile '%1' skipped: %2 not found").arg(path, file));
        else {
            files.append(file);
            if (ANames)
                ANames->insert(file, profile.Name);
        }
    }
    return files;
}

QString MapOntoExaminedProfile(const QString &APath, const QString &AProfileFolder, QString &AReason)
{
    QString path = APath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    static const QRegularExpression userFolder(
        QStringLiteral("^[A-Za-z]:\\\\+(?:Users|Documents and Settings)\\\\+([^\\\\]+)\\\\+(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = userFolder.match(path);
    if (!match.hasMatch()) {
        AReason = QStringLiteral("absolute profile path %1 is not in a user's folder").arg(APath);
        return QString();
    }
    const QString user = match.captured(1);
    const QString examined = QFileInfo(QDir::cleanPath(AProfileFolder)).fileName();
    if (user.compare(examined, Qt::CaseInsensitive) != 0) {
        AReason = QStringLiteral("absolute profile path %1 names the folder of user %2, not of %3").arg(APath, user, examined);
        return QString();
    }
    const QStringList parts = match.captured(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part == QLatin1String("..") || part == QLatin1String(".")) {
            AReason = QStringLiteral("absolute profile path %1 climbs out of the profile").arg(APath);
            return QString();
        }
    return ResolveWindowsPath(AProfileFolder, parts.join(QLatin1Char('\\')));
}
