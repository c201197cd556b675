#include "platform/FileSystem.h"
#include <QFile>
#include <csignal>
#include <sys/stat.h>

void IgnoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool GetFileIdentity(const QString &APath, TFileIdentity &AIdentity)
{
    struct stat st;
    if (stat(QFile::encodeName(APath).constData(), &st) != 0)
        return false;
    AIdentity.Device = static_cast<uint64_t>(st.st_dev);
    AIdentity.Inode = static_cast<uint64_t>(st.st_ino);
    return true;
}
