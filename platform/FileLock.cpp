#include "platform/FileLock.h"
#include "platform/CompoundFile.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filelock {

namespace {

QByteArray Native(const QString &APath)
{
    return QFile::encodeName(APath);
}

QString FolderOf(const QString &APath)
{
    const QString dir = QFileInfo(APath).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

[[noreturn]] void RaiseErrno(int AErrno, bool AWriting, const QString &AName)
{
    if (AErrno == EFBIG) {
        QString text = StgErrorMessage(STG_E_MEDIUMFULL, AName);
        text.chop(1);
        throw EPlatformError(STG_E_MEDIUMFULL,
                             text + QStringLiteral(": %1 would grow past this process's limit of file size (ulimit -f).")
                                        .arg(AName));
    }
    StgRaise(StatusFromErrno(AErrno, AWriting), AName);
}

}

uint32_t StatusFromErrno(int AErrno, bool AWriting)
{
    switch (AErrno) {
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return STG_E_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
        return STG_E_TOOMANYOPENFILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case ENOMEM:
        return STG_E_INSUFFICIENTMEMORY;
    case EWOULDBLOCK:
        return STG_E_SHAREVIOLATION;
    default:
        return AWriting ? STG_E_WRITEFAULT : STG_E_READFAULT;
    }
}

int OpenLocked(const QString &APath, bool AWrite, TLock ALock)
{
    const QByteArray path = Native(APath);
    // A holder renames its new file into place under its lock; an opener that locked the inode
    // the path named a moment earlier sees the path moved on and tries the new one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come; such a
        // file is refused below, and for a regular file the flag changes nothing.
        const int fd = ::open(path.constData(), (AWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT && !QFileInfo(FolderOf(APath)).isDir())
                StgRaise(STG_E_PATHNOTFOUND, APath);
            RaiseErrno(e, false, APath);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            StgRaise(STG_E_ACCESSDENIED, APath);
        }
        // The read-only attribute holds for every user, the administrator included.
        if (AWrite && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            ::close(fd);
            StgRaise(STG_E_ACCESSDENIED, APath);
        }
        if (ALock != TLock::None) {
            const int op = (ALock == TLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
            int r;
            do
                r = ::flock(fd, op);
            while (r != 0 && errno == EINTR);
            if (r != 0) {
                const int e = errno;
                ::close(fd);
                if (e == EWOULDBLOCK)
                    StgRaise(STG_E_SHAREVIOLATION, APath);
                StgRaise(STG_E_LOCKVIOLATION, APath);
            }
        }
        struct stat now {};
        if (::stat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            return fd;
        ::close(fd);
    }
    StgRaise(STG_E_SHAREVIOLATION, APath);
}

void Unlock(int AFd)
{
    ::flock(AFd, LOCK_UN);
}

namespace {

bool IsTempNameOf(const QString &AEntry, const QString &AFileName)
{
    const QString prefix = QLatin1Char('.') + AFileName + QLatin1Char('.');
    const QString suffix = QStringLiteral(".tmp");
    if (AEntry.size() != prefix.size() + 8 + suffix.size() || !AEntry.startsWith(prefix) || !AEntry.endsWith(suffix))
        return false;
    for (qsizetype i = prefix.size(); i < prefix.size() + 8; ++i) {
        const QChar c = AEntry.at(i);
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    }
    return true;
}

// Removes the new files of commits that were killed before their rename: ours by name, no
// longer locked by a writer, and untouched for a minute (a writer locks its file at once and
// keeps writing to it).
void RemoveStaleTemps(const QString &AFolder, const QString &AFileName)
{
    const QFileInfoList entries = QDir(AFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo &e : entries) {
        if (!IsTempNameOf(e.fileName(), AFileName) || e.isSymLink() || e.lastModified().toUTC() > limit)
            continue;
        const QByteArray native = Native(e.filePath());
        const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(native.constData());
        ::close(fd);
    }
}

}

namespace {

// A history file is private to its user where the folder is theirs alone to decide.
mode_t NewFileMode(const QString &AFolder)
{
    struct stat st {};
    if (::stat(Native(AFolder).constData(), &st) == 0 && st.st_uid == ::geteuid())
        return 0600;
    return 0666;
}

}

int CreateLockedTemp(const QString &APath, QString &ATempPath)
{
    const QFileInfo info(APath);
    const QString folder = FolderOf(APath);
    struct stat old {};
    const bool hadOld = ::stat(Native(APath).constData(), &old) == 0;
    RemoveStaleTemps(folder, info.fileName());
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937 gen(rd());
    for (int attempt = 0; attempt < 64; ++attempt) {
        QString suffix;
        for (int i = 0; i < 8; ++i)
            suffix += QLatin1Char(kAlphabet[gen() % 36]);
        const QString temp = folder + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                             QLatin1Char('.') + suffix + QStringLiteral(".tmp");
        const QByteArray native = Native(temp);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              hadOld ? (old.st_mode & 07777) : NewFileMode(folder));
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int e = errno;
            if (e == ENOENT)
                StgRaise(STG_E_PATHNOTFOUND, APath);
            RaiseErrno(e, true, APath);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(native.constData());
            StgRaise(STG_E_LOCKVIOLATION, APath);
        }
        if (hadOld) {
            // Keep the old file's owner and mode; the owner may be out of reach, which is fine.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            }
            ::fchmod(fd, old.st_mode & 07777);
        }
        ATempPath = temp;
        return fd;
    }
    StgRaise(STG_E_WRITEFAULT, APath);
}

void ReplaceWith(int AFd, const QString &ATempPath, const QString &APath)
{
    const QByteArray temp = Native(ATempPath);
    if (::fsync(AFd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        RaiseErrno(e, true, APath);
    }
    if (::rename(temp.constData(), Native(APath).constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        RaiseErrno(e, true, APath);
    }
    const int dir = ::open(Native(FolderOf(APath)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool PublishNew(int AFd, const QString &ATempPath, const QString &APath)
{
    const QByteArray temp = Native(ATempPath);
    if (::fsync(AFd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        RaiseErrno(e, true, APath);
    }
    const QByteArray path = Native(APath);
    int r = ::link(temp.constData(), path.constData());
    int e = errno;
    bool renamed = false;
    if (r != 0 && (e == EPERM || e == EOPNOTSUPP || e == ENOSYS)) {
        // A file system without hard links (FAT, exFAT, some network shares): the temporary file
        // is renamed onto the name instead, still only while nothing holds that name.
        r = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE);
        e = errno;
        renamed = r == 0;
    }
    if (!renamed)
        ::unlink(temp.constData());
    if (r != 0) {
        if (e == EEXIST)
            return false;
        RaiseErrno(e, true, APath);
    }
    const int dir = ::open(Native(FolderOf(APath)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemoveIfSame(int AFd, const QString &APath)
{
    const QByteArray path = Native(APath);
    struct stat mine {}, now {};
    if (::fstat(AFd, &mine) == 0 && ::lstat(path.constData(), &now) == 0 && mine.st_dev == now.st_dev &&
        mine.st_ino == now.st_ino)
        ::unlink(path.constData());
}

bool LinkFollowAllowed(const QString &APath)
{
    struct stat link {}, folder {};
    if (::lstat(Native(APath).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return true;
    if (link.st_uid == ::geteuid())
        return true;
    if (::stat(Native(FolderOf(APath)).constData(), &folder) != 0)
        return false;
    // As the kernel's protected_symlinks rule: the folder's owner may keep links there.
    if (folder.st_uid == link.st_uid)
        return true;
    return !((folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH));
}

TFileKind KindOf(const QString &APath)
{
    struct stat st {};
    if (::stat(Native(APath).constData(), &st) != 0)
        return TFileKind::Missing;
    if (S_ISREG(st.st_mode))
        return TFileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return TFileKind::Folder;
    if (S_ISFIFO(st.st_mode))
        return TFileKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return TFileKind::Device;
    if (S_ISSOCK(st.st_mode))
        return TFileKind::Socket;
    return TFileKind::Other;
}

QString LinkTarget(const QString &APath)
{
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(Native(APath).constData(), buffer.data(), buffer.size());
    if (n <= 0 || size_t(n) >= buffer.size())
        return QString();
    return QFile::decodeName(QByteArray(buffer.data(), qsizetype(n)));
}

bool FolderWritable(const QString &APath)
{
    return ::access(Native(FolderOf(APath)).constData(), W_OK | X_OK) == 0;
}

bool RecordLockedByOthers(const QString &APath)
{
    // Without blocking: a FIFO put in the file's place must not stop the caller.
    const int fd = ::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return true;
    struct stat st {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of any size
    // The process's own locks never conflict, so F_GETLK reports only those of others. This
    // process holds none on a file it has not opened through SQLite with locking.
    const bool locked = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_GETLK, &lock) != 0 ||
                        lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

void WriteAll(int AFd, const void *AData, size_t ACount, const QString &AName)
{
    const char *p = static_cast<const char *>(AData);
    while (ACount > 0) {
        const ssize_t n = ::write(AFd, p, ACount);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseErrno(errno, true, AName);
        }
        if (n == 0)
            StgRaise(STG_E_WRITEFAULT, AName);
        p += n;
        ACount -= size_t(n);
    }
}

uint64_t CopyRange(int AFrom, uint64_t AOffset, int ATo, uint64_t ACount)
{
    uint64_t done = 0;
    while (done < ACount) {
        off_t from = off_t(AOffset + done);
        const ssize_t n = ::copy_file_range(AFrom, &from, ATo, nullptr, size_t(std::min<uint64_t>(ACount - done, 1u << 30)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint64_t(n);
    }
    return done;
}

size_t ReadAt(int AFd, uint64_t AOffset, void *AData, size_t ACount, const QString &AName)
{
    char *p = static_cast<char *>(AData);
    size_t done = 0;
    while (done < ACount) {
        const ssize_t n = ::pread(AFd, p + done, ACount - done, off_t(AOffset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseErrno(errno, false, AName);
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

void CloseFd(int AFd)
{
    if (AFd >= 0)
        ::close(AFd);
}

}
