#include "tests/TestSupport.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <ctime>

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

int RunProgram(const QString &AProgram, const QStringList &AArgs, QString *AStdout, QString *AStderr, int ATimeoutMs)
{
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForStarted())
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -2;
    }
    if (AStdout)
        *AStdout = QString::fromUtf8(p.readAllStandardOutput());
    if (AStderr)
        *AStderr = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}
