#pragma once
#include <QString>
#include <cstdint>

// What makes a file or folder the same one under another name (a symbolic link, a bind mount).
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFileIdentity &A) const { return Device == A.Device && Inode == A.Inode; }
};

// A write past the process's file-size limit (ulimit -f) fails with EFBIG, which names the file,
// instead of killing the process with SIGXFSZ and leaving its temporary file behind.
void IgnoreFileSizeSignal();

// The identity of what APath names, links followed; false when it does not exist.
bool GetFileIdentity(const QString &APath, TFileIdentity &AIdentity);
