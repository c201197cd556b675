#include "fuzz/FuzzSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Never destroyed: libFuzzer leaves through exit(), after which Qt must not be torn down.
QCoreApplication *gApp = nullptr;
std::unique_ptr<QTemporaryDir> gDir;

void Quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

}

void FuzzInit(int *argc, char ***argv)
{
    if (gApp)
        return;
    qputenv("TZ", "UTC");
    qInstallMessageHandler(Quiet);
    gApp = new QCoreApplication(*argc, *argv);
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    gDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/nevaro-fuzz-XXXXXX"));
    if (!gDir->isValid())
        FuzzFail("no temporary folder");
    // The folder goes when the process ends normally; libFuzzer leaves through exit().
    std::atexit([] { gDir.reset(); });
}

QString FuzzDir()
{
    return gDir->path();
}

QString FuzzWriteFile(const QString &AName, const uint8_t *AData, size_t ASize)
{
    const QString path = gDir->filePath(AName);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char *>(AData), qint64(ASize)) != qint64(ASize))
        FuzzFail("cannot write the input file");
    return path;
}

void FuzzFail(const char *AWhat)
{
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", AWhat);
    std::fflush(stderr);
    std::abort();
}
