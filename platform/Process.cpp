#include "platform/Process.h"
#include <cerrno>
#include <csignal>

bool ProcessRunning(qint64 APid)
{
    if (APid <= 0 || APid != qint64(pid_t(APid)))
        return false;
    return ::kill(pid_t(APid), 0) == 0 || errno == EPERM;
}

