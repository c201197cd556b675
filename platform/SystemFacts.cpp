#include "platform/SystemFacts.h"
#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {
// The buffer size that getpw*_r and getgr*_r ask for, with a floor for systems that give none.
size_t EntryBufferSize(int AName)
{
    const long size = sysconf(AName);
    return size > 0 ? static_cast<size_t>(size) : 16384;
}

QString GroupName(gid_t AGid)
{
    std::vector<char> buffer(EntryBufferSize(_SC_GETGR_R_SIZE_MAX));
    struct group entry;
    struct group *found = nullptr;
    while (getgrgid_r(AGid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString();
}
} // namespace

QString HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

uint32_t EffectiveUserId()
{
    return static_cast<uint32_t>(geteuid());
}

QString UserNameOfId(uint32_t AUid)
{
    std::vector<char> buffer(EntryBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd entry;
    struct passwd *found = nullptr;
    while (getpwuid_r(static_cast<uid_t>(AUid), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->pw_name) : QString();
}

bool UserIdOfName(const QString &AName, uint32_t &AUid)
{
    if (AName.isEmpty())
        return false;
    const QByteArray name = AName.toLocal8Bit();
    std::vector<char> buffer(EntryBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd entry;
    struct passwd *found = nullptr;
    while (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false;
    AUid = static_cast<uint32_t>(found->pw_uid);
    return true;
}

QStringList CurrentGroupNames()
{
    std::vector<gid_t> groups;
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        groups.resize(static_cast<size_t>(count));
        groups.resize(static_cast<size_t>(std::max(0, getgroups(count, groups.data()))));
    }
    groups.push_back(getegid());
    // The groups the user database gives the user count too, as a filtered token still lists
    // the groups it does not use.
    const QString user = UserNameOfId(EffectiveUserId());
    if (!user.isEmpty()) {
        const QByteArray name = user.toLocal8Bit();
        int n = 64;
        std::vector<gid_t> listed(static_cast<size_t>(n));
        if (getgrouplist(name.constData(), getegid(), listed.data(), &n) < 0 && n > 0 && n < 65536) {
            listed.resize(static_cast<size_t>(n));
            if (getgrouplist(name.constData(), getegid(), listed.data(), &n) < 0)
                n = 0;
        }
        listed.resize(static_cast<size_t>(std::max(0, n)));
        groups.insert(groups.end(), listed.begin(), listed.end());
    }
    QStringList names;
    for (gid_t gid : groups) {
        const QString name = GroupName(gid);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString KernelRelease()
{
    struct utsname u;
    return uname(&u) == 0 ? QString::fromLocal8Bit(u.release) : QString();
}

QString KernelMachine()
{
    struct utsname u;
    return uname(&u) == 0 ? QString::fromLocal8Bit(u.machine) : QString();
}

QString ExecutablePath()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(n)) : QString();
}

int64_t PhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? int64_t(pages) * int64_t(size) : 0;
}
