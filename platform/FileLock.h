#pragma once
// Files held under an advisory lock (flock), for compound files opened with exclusive sharing.
//
// A commit replaces a file by renaming a new one over it, so the lock cannot live on a separate
// name without leaving litter, and a lock on the old inode would no longer guard the path. The
// holder therefore locks the new file before renaming it into place, and an opener that got the
// lock checks that the path still names the inode it locked (else it tries again). At every
// moment the file at the path is locked by its holder.
#include <QString>
#include <cstdint>

namespace filelock {

enum class TLock { None, Shared, Exclusive };

// Opens APath (read/write when AWrite) and takes the lock without waiting. Raises EPlatformError:
// STG_E_SHAREVIOLATION when another holder has it, STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND,
// STG_E_ACCESSDENIED. Returns the descriptor.
int OpenLocked(const QString &APath, bool AWrite, TLock ALock);

// Lets go of the lock on AFd; the descriptor stays open.
void Unlock(int AFd);

// Creates a new file beside APath with a name of its own, exclusively locked, with APath's
// owner and permissions; when APath does not exist, 0600 in a folder of this user's own, else
// what the umask leaves of 0666. Returns the descriptor and sets ATempPath. Raises EPlatformError.
int CreateLockedTemp(const QString &APath, QString &ATempPath);

// Flushes AFd and gives ATempPath the name APath only when APath does not exist yet (a hard
// link, so that two creators cannot both win); the temporary name goes either way. False when
// another file took the name first. Raises EPlatformError.
bool PublishNew(int AFd, const QString &ATempPath, const QString &APath);

// Removes APath when it still names the file open as AFd (a file this process created and
// holds the lock of).
void RemoveIfSame(int AFd, const QString &APath);

// Whether a symbolic link APath may be written through: the kernel's protected-symlinks rule,
// so a link that another user planted in a shared sticky folder is not followed.
bool LinkFollowAllowed(const QString &APath);

enum class TFileKind { Missing, Regular, Folder, Fifo, Device, Socket, Other };
// What APath names, links followed.
TFileKind KindOf(const QString &APath);

// What the symbolic link APath holds, as written (relative or absolute); empty when it is no link.
QString LinkTarget(const QString &APath);

// Flushes AFd, renames ATempPath over APath and flushes the folder. Raises EPlatformError
// (the temporary file is removed then).
void ReplaceWith(int AFd, const QString &ATempPath, const QString &APath);

// True when the folder of APath lets this process create files.
bool FolderWritable(const QString &APath);

// Whether another process holds a record lock (fcntl, as SQLite takes them) on any byte of the
// regular file APath; true as well when that cannot be told (the file cannot be opened).
bool RecordLockedByOthers(const QString &APath);

// The status code for an errno value.
uint32_t StatusFromErrno(int AErrno, bool AWriting);

// Writes all of ACount bytes; raises EPlatformError.
void WriteAll(int AFd, const void *AData, size_t ACount, const QString &AName);

// Copies up to ACount bytes of AFrom at AOffset to ATo at its file offset, in the kernel, without
// passing them through this process; the count copied, fewer at the source's end or where the
// kernel cannot copy (the caller writes the rest itself, which also raises a write's failure).
uint64_t CopyRange(int AFrom, uint64_t AOffset, int ATo, uint64_t ACount);

// Reads up to ACount bytes at AOffset; fewer only at the end of the file. Raises EPlatformError.
size_t ReadAt(int AFd, uint64_t AOffset, void *AData, size_t ACount, const QString &AName);

void CloseFd(int AFd);

}
