#include "platform/Process.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sched.h>
#include <thread>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool ProcessRunning(qint64 APid)
{
    if (APid <= 0 || APid != qint64(pid_t(APid)))
        return false;
    return ::kill(pid_t(APid), 0) == 0 || errno == EPERM;
}


void YieldToOtherThreads()
{
    // On Linux a thread has a nice value of its own, and the threads it starts take it over.
    // A thread that cannot be lowered just goes on as it is.
    (void)::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
}

unsigned UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    // A mask wider than cpu_set_t (over 1,024 processors): the machine's count.
    return std::max(1u, std::thread::hardware_concurrency());
}

void AdviseHugePages(void *AData, size_t ASize)
{
    const uintptr_t begin = (uintptr_t(AData) + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    const uintptr_t end = (uintptr_t(AData) + ASize) & ~uintptr_t(kHugePageBytes - 1);
    if (begin < end)
        (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}
