/*
 * Starts a program with its output and error streams on two pipes, gathers both until they end or
 * time runs out, then reaps the child and fills in a TChildRun. The pipes close themselves on
 * every return path. A failed pipe or spawn returns early with Started still false and Status -1.
 */
#include "platform/ChildProcess.h"
#include <QFile>
#include <cerrno>
#include <chrono>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
struct TPipe {
    int Read = -1, Write = -1;
    bool Open()
    {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the program; the copies made by dup2 onto 1
        // and 2 lack the flag and stay open.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        Read = fds[0];
        Write = fds[1];
        return true;
    }
    void CloseWrite()
    {
        if (Write >= 0)
            ::close(Write);
        Write = -1;
    }
    ~TPipe()
    {
        CloseWrite();
        if (Read >= 0)
            ::close(Read);
    }
};
} // namespace

TChildRun RunChild(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs)
{
    TChildRun r;
    std::vector<QByteArray> args{QFile::encodeName(AProgram)};
    for (const QString &a : AArgs)
        args.push_back(a.toLocal8Bit());
    // The pointers lead into args, which must not change from here until the spawn.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    TPipe out, err;
    if (!out.Open() || !err.Open())
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the reads below would never see end of file.
    out.CloseWrite();
    err.CloseWrite();
    if (failed != 0)
        return r;
    r.Started = true;
    // Both streams are read as they come, so that a child that writes much never waits on a
    // full pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    pollfd fds[2] = {{out.Read, POLLIN, 0}, {err.Read, POLLIN, 0}};
    QByteArray *sinks[2] = {&r.Out, &r.Err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Rounded down: with 0.6 ms left this is 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.TimedOut = true;
            break;
        }
        if (::poll(fds, 2, int(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // End of file or a read error retires the entry: poll skips negative descriptors, and
            // TPipe still closes the real one.
            if (n > 0)
                sinks[i]->append(buffer, qsizetype(n));
            else
                fds[i].fd = -1;
        }
    }
    if (r.TimedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; death by a signal gives -1.
    r.Status = !r.TimedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
