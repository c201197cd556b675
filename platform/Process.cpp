#include "platform/Process.h"
#include <cerrno>
#include <csignal>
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
