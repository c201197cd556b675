#include "tests/TestSupport.h"
#include "platform/Errors.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <ctime>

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

ProgramRun RunWith(const QString &AProgram, const QStringList &AArgs, const QMap<QString, QString> &AEnv, int ATimeoutMs)
{
    ProgramRun r;
    // The output goes to files, not pipes: once the program has exited, all it wrote is there.
    QTemporaryDir capture;
    if (!capture.isValid())
        return r;
    const QString out = capture.filePath(QStringLiteral("out")), err = capture.filePath(QStringLiteral("err"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = AEnv.begin(); it != AEnv.end(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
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
