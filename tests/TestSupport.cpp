#include "tests/TestSupport.h"
#include "platform/Errors.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <ctime>
#if defined(__SANITIZE_THREAD__)
#include <chrono>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

uint32_t CodeOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EPlatformError &e) {
        return e.Code();
    }
    return 0;
}

QString FixturesDir()
{
    const QByteArray env = qgetenv("NEVARO_FIXTURES");
    const QString dir = env.isEmpty() ? QStringLiteral(NEVARO_SOURCE_DIR "/../shared/fixtures") : QString::fromLocal8Bit(env);
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString FixturePath(const QString &ARelative)
{
    const QString dir = FixturesDir();
    if (dir.isEmpty())
        return QString();
    const QString path = dir + QLatin1Char('/') + ARelative;
    return QFileInfo::exists(path) ? path : QString();
}

QString CliPath()
{
    const QByteArray env = qgetenv("NEVARO_CLI");
    return env.isEmpty() ? QStringLiteral(NEVARO_BINARY_DIR "/nevaro-cli") : QString::fromLocal8Bit(env);
}

ScopedEnv::ScopedEnv(const char *AName, const QByteArray &AValue)
    : FName(AName), FOld(qgetenv(AName)), FHadOld(qEnvironmentVariableIsSet(AName))
{
    if (AValue.isNull())
        qunsetenv(AName);
    else
        qputenv(AName, AValue);
}

ScopedEnv::~ScopedEnv()
{
    if (FHadOld)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

ScopedTimeZone::ScopedTimeZone(const char *ATZ)
{
    FTZ.emplace("TZ", ATZ);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    FTZ.reset();
    tzset();
}

namespace {
// This process's variables with the given ones set (an empty value removes one).
QProcessEnvironment EnvironmentWith(const QMap<QString, QString> &AEnv)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = AEnv.begin(); it != AEnv.end(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    return env;
}
} // namespace

#if defined(__SANITIZE_THREAD__)
namespace {
// Qt starts a child by vfork, on this process's memory: the thread checker's hooks then run in
// the child and spoil what it knows of the starting thread (it misses that thread's later locks,
// and reports races that are none). A fork it sees. False when the program did not start or ran
// out of time; else its exit code (-1 for a crash) in AStatus.
bool StartedByFork(const QString &AProgram, const QStringList &AArgs, const QProcessEnvironment &AEnv,
                   const QString &AOut, const QString &AErr, int ATimeoutMs, int &AStatus)
{
    std::vector<QByteArray> args{QFile::encodeName(AProgram)};
    for (const QString &a : AArgs)
        args.push_back(a.toLocal8Bit());
    std::vector<QByteArray> vars;
    for (const QString &v : AEnv.toStringList())
        vars.push_back(v.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const QByteArray out = QFile::encodeName(AOut), err = QFile::encodeName(AErr);
    // The child writes to the pipe only when it could not start the program.
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(failed[0]);
        ::close(failed[1]);
        return false;
    }
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY), o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0 && o >= 0 && e >= 0 && ::dup2(in, 0) >= 0 && ::dup2(o, 1) >= 0 && ::dup2(e, 2) >= 0)
            ::execvpe(argv[0], argv.data(), envp.data());
        const char byte = 1;
        (void)!::write(failed[1], &byte, 1);
        ::_exit(127);
    }
    ::close(failed[1]);
    char byte = 0;
    const bool started = ::read(failed[0], &byte, 1) == 0;
    ::close(failed[0]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    AStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return started;
}
} // namespace
#endif

ProgramRun RunWith(const QString &AProgram, const QStringList &AArgs, const QMap<QString, QString> &AEnv, int ATimeoutMs)
{
    ProgramRun r;
    // The output goes to files, not pipes: once the program has exited, all it wrote is there.
    QTemporaryDir capture;
    if (!capture.isValid())
        return r;
    const QString out = capture.filePath(QStringLiteral("out")), err = capture.filePath(QStringLiteral("err"));
#if defined(__SANITIZE_THREAD__)
    if (!StartedByFork(AProgram, AArgs, EnvironmentWith(AEnv), out, err, ATimeoutMs, r.Status))
        return r;
#else
    QProcess p;
    const QProcessEnvironment env = EnvironmentWith(AEnv);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(out);
    p.setStandardErrorFile(err);
    p.start(AProgram, AArgs);
    if (!p.waitForStarted())
        return r;
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    if (p.exitStatus() == QProcess::NormalExit)
        r.Status = p.exitCode();
#endif
    const auto text = [](const QString &APath) {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    r.Out = text(out);
    r.Err = text(err);
    return r;
}

int RunProgram(const QString &AProgram, const QStringList &AArgs, QString *AStdout, QString *AStderr, int ATimeoutMs)
{
    const ProgramRun r = RunWith(AProgram, AArgs, {}, ATimeoutMs);
    if (AStdout)
        *AStdout = r.Out;
    if (AStderr)
        *AStderr = r.Err;
    return r.Status;
}

bool StartHolder(QProcess &AHolder, const QString &AScript, const QString &AFile)
{
    AHolder.start(QStringLiteral("python3"), {QStringLiteral("-c"), AScript, AFile});
    return AHolder.waitForStarted() && AHolder.waitForReadyRead(30000) && AHolder.readAll().startsWith("locked");
}
