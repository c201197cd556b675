#include "platform/NativeNames.h"
#include "platform/Process.h"
#include <QDir>
#include <QFile>
#include <QHash>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool Survives(const QByteArray &ABytes)
{
    return QFile::encodeName(QFile::decodeName(ABytes)) == ABytes;
}

QByteArray JoinName(QByteArray AFolder, const QByteArray &AName)
{
    if (!AFolder.endsWith('/'))
        AFolder += '/';
    return AFolder + AName;
}

// Each run of bytes is tried as one UTF-8 sequence (its length from its first byte); a run that
// does not decode and encode back unchanged shows its first byte as \xHH.
QString ShownBytes(const QByteArray &ABytes)
{
    if (Survives(ABytes))
        return QFile::decodeName(ABytes);
    QString shown;
    for (qsizetype i = 0; i < ABytes.size();) {
        const uchar lead = uchar(ABytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const QByteArray run = ABytes.mid(i, length);
        if (run.size() == length && Survives(run)) {
            shown += QFile::decodeName(run);
            i += length;
        } else {
            shown += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

constexpr char kAliasFolderPrefix[] = "nevaro-names-";
constexpr char kAliasOwnerFile[] = "owner";

// The private folder of aliases "<tmp>/nevaro-names-XXXXXX", made on first use; each alias is
// "<folder>/<n>/<name>", so that its last component is still the entry's name as shown.
class TAliases {
public:
    ~TAliases()
    {
        // A forked copy that exits normally leaves its parent's aliases alone.
        if (FFolder.isEmpty() || FOwner != ::getpid())
            return;
        for (const QByteArray &alias : std::as_const(FTargets).keys()) {
            ::unlink(alias.constData());
            ::rmdir(alias.left(alias.lastIndexOf('/')).constData());
        }
        ::unlink((FFolder + '/' + kAliasOwnerFile).constData());
        ::rmdir(FFolder.constData());
    }

    QString AliasFor(QByteArray ATarget)
    {
        // A link's relative target would be taken from the link's own folder.
        if (!ATarget.startsWith('/')) {
            char cwd[4096];
            if (!::getcwd(cwd, sizeof(cwd)))
                return QFile::decodeName(ATarget);
            ATarget = JoinName(QByteArray(cwd), ATarget);
        }
        std::lock_guard<std::mutex> lock(FMutex);
        if (const auto it = FAliases.constFind(ATarget); it != FAliases.cend())
            return QFile::decodeName(*it);
        if (FFolder.isEmpty() && !MakeFolder())
            return QFile::decodeName(ATarget);
        QByteArray name = ATarget.mid(ATarget.lastIndexOf('/') + 1);
        name = QFile::encodeName(QFile::decodeName(name));
        if (name.isEmpty() || name == "." || name == "..")
            name = "entry";
        const QByteArray slot = FFolder + '/' + QByteArray::number(FAliases.size() + 1);
        const QByteArray alias = slot + '/' + name;
        if (::mkdir(slot.constData(), 0700) != 0)
            return QFile::decodeName(ATarget);
        if (::symlink(ATarget.constData(), alias.constData()) != 0) {
            ::rmdir(slot.constData());
            return QFile::decodeName(ATarget);
        }
        FAliases.insert(ATarget, alias);
        FTargets.insert(alias, ATarget);
        return QFile::decodeName(alias);
    }

    // Every alias and its target.
    std::vector<std::pair<QByteArray, QByteArray>> All()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        std::vector<std::pair<QByteArray, QByteArray>> all;
        for (auto it = FTargets.cbegin(); it != FTargets.cend(); ++it)
            all.emplace_back(it.key(), it.value());
        return all;
    }

    // APath with an alias at its start replaced by the alias's target.
    QByteArray Resolve(const QByteArray &APath)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FFolder.isEmpty() || !APath.startsWith(FFolder + '/'))
            return APath;
        // "<folder>/<n>/<name>" and what follows it.
        const qsizetype slot = APath.indexOf('/', FFolder.size() + 1);
        if (slot < 0)
            return APath;
        qsizetype end = APath.indexOf('/', slot + 1);
        if (end < 0)
            end = APath.size();
        const auto it = FTargets.constFind(APath.left(end));
        return it == FTargets.cend() ? APath : *it + APath.mid(end);
    }

private:
    bool MakeFolder()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + '/' + kAliasFolderPrefix + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return false;
        FFolder = pattern;
        FOwner = ::getpid();
        // The owner's pid, so that a later run removes the folder once this one is gone.
        const int fd = ::open((FFolder + '/' + kAliasOwnerFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const QByteArray pid = QByteArray::number(qint64(FOwner));
            const bool written = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
            ::close(fd);
            if (!written)
                ::unlink((FFolder + '/' + kAliasOwnerFile).constData());
        }
        return true;
    }

    std::mutex FMutex;
    QByteArray FFolder;
    pid_t FOwner = 0;
    QHash<QByteArray, QByteArray> FAliases;  // target -> alias
    QHash<QByteArray, QByteArray> FTargets;  // alias -> target
};

// Destroyed when the process ends normally (return from main or exit()), taking the links along.
TAliases &Aliases()
{
    static TAliases aliases;
    return aliases;
}

} // namespace

QByteArray NativePath(const QString &APath)
{
    return Aliases().Resolve(QFile::encodeName(APath));
}

bool IsAliasPath(const QString &APath)
{
    const QByteArray bytes = QFile::encodeName(APath);
    return Aliases().Resolve(bytes) != bytes;
}

// The alias covers the path up to its last component that does not survive decoding; the rest
// is joined as text, so that the files beside a folder's contents stay reachable through it.
QString PathFromNative(const QByteArray &ANative)
{
    if (Survives(ANative))
        return QFile::decodeName(ANative);
    // UTF-8 is valid or not component by component, so some component fails.
    qsizetype cut = ANative.size();
    for (;;) {
        const qsizetype slash = cut > 0 ? ANative.lastIndexOf('/', cut - 1) : -1;
        if (slash < 0 || !Survives(ANative.mid(slash + 1, cut - slash - 1)))
            break;
        cut = slash;
    }
    return Aliases().AliasFor(ANative.left(cut)) + QFile::decodeName(ANative.mid(cut));
}

QString ArgumentFromNative(const char *AArgument)
{
    const QByteArray bytes(AArgument);
    if (Survives(bytes))
        return QFile::decodeName(bytes);
    struct stat st;
    if (::lstat(bytes.constData(), &st) == 0)
        return PathFromNative(bytes);
    const qsizetype slash = bytes.lastIndexOf('/');
    if (slash > 0 && Survives(bytes.mid(slash + 1)) && ::stat(bytes.left(slash).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return PathFromNative(bytes);
    return QFile::decodeName(bytes);
}

std::vector<TFolderEntry> ListFolderEntries(const QString &AFolder)
{
    std::vector<TFolderEntry> entries;
    const QByteArray native = NativePath(AFolder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return entries;
    const QString prefix = AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString shown = QFile::decodeName(name);
        entries.push_back({shown, Survives(name) ? prefix + shown : PathFromNative(JoinName(native, name))});
    }
    ::closedir(dir);
    return entries;
}

QString DisplayPath(const QString &APath)
{
    return ShownBytes(NativePath(APath));
}

QString DisplayText(const QString &AText)
{
    if (!AText.contains(QLatin1String("/nevaro-names-")))
        return AText;
    QString text = AText;
    for (const auto &[alias, target] : Aliases().All())
        text.replace(QFile::decodeName(alias), ShownBytes(target));
    return text;
}

namespace {

// Removes the links of one slot folder "<n>" (nothing they name), then the slot.
void RemoveSlot(int AFolder, const char *AName)
{
    const int fd = ::openat(AFolder, AName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR *dir = ::fdopendir(fd)) {
        while (const dirent *e = ::readdir(dir)) {
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                ::unlinkat(fd, e->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(AFolder, AName, AT_REMOVEDIR);
}

// The pid in an alias folder's owner file; 0 when there is none to be read.
qint64 AliasOwner(int AFolder)
{
    const int fd = ::openat(AFolder, kAliasOwnerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    bool ok = false;
    const qint64 pid = n > 0 ? QByteArray(text, int(n)).trimmed().toLongLong(&ok) : 0;
    return ok ? pid : 0;
}

} // namespace

int RemoveStaleAliasFolders(const QString &ATempFolder)
{
    const QByteArray temp = QFile::encodeName(ATempFolder);
    const int tempFd = ::open(temp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0)
        return 0;
    DIR *tempDir = ::fdopendir(tempFd);
    if (!tempDir) {
        ::close(tempFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *e = ::readdir(tempDir)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(kAliasFolderPrefix) || name.size() != qsizetype(sizeof(kAliasFolderPrefix) - 1 + 6))
            continue;
        // A shared temporary folder can hold anything another user put there.
        struct stat st {};
        if (::fstatat(tempFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(tempFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A folder without an owner (made before owners were written) is left alone.
        const qint64 owner = AliasOwner(fd);
        if (owner <= 0 || ProcessRunning(owner)) {
            ::close(fd);
            continue;
        }
        if (DIR *dir = ::fdopendir(fd)) {
            while (const dirent *slot = ::readdir(dir)) {
                const QByteArray slotName(slot->d_name);
                bool number = false;
                slotName.toInt(&number);
                struct stat s {};
                if (number && ::fstatat(fd, slot->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode))
                    RemoveSlot(fd, slot->d_name);
            }
            ::unlinkat(fd, kAliasOwnerFile, 0);
            ::closedir(dir);
        } else {
            ::close(fd);
        }
        if (::unlinkat(tempFd, e->d_name, AT_REMOVEDIR) == 0)
            ++removed;
    }
    ::closedir(tempDir);
    return removed;
}
