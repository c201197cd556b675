#pragma once
// Files whose names are not UTF-8, which Qt cannot name: python3 makes, renames and removes them.
#include "tests/TestSupport.h"

namespace fixtures {

inline void RunPython(const QString &AScript, const QList<QByteArray> &ANativeArgs)
{
    QStringList args{QStringLiteral("-c"), AScript};
    for (const QByteArray &a : ANativeArgs)
        args << QString::fromLatin1(a.toHex());
    const ProgramRun r = RunWith(QStringLiteral("python3"), args);
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
}

// A folder with a file "f" holding "x".
inline void MakeNativeFolder(const QByteArray &ANative)
{
    RunPython(QStringLiteral("import os,sys; p=bytes.fromhex(sys.argv[1]); os.mkdir(p); open(p+b'/f','wb').write(b'x')"),
              {ANative});
}

inline void RenameToNative(const QString &AFrom, const QByteArray &ATo)
{
    RunPython(QStringLiteral("import os,sys; os.rename(bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2]))"),
              {QFile::encodeName(AFrom), ATo});
}

// QTemporaryDir cannot see such names, so cannot remove them.
inline void RemoveNativeTree(const QString &AFolder)
{
    RunPython(QStringLiteral("import shutil,sys; shutil.rmtree(bytes.fromhex(sys.argv[1]), True)"),
              {QFile::encodeName(AFolder)});
}

// Runs AProgram with arguments given as bytes.
inline ProgramRun RunNative(const QString &AProgram, const QList<QByteArray> &AArgs, const QMap<QString, QString> &AEnv)
{
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import os,sys; a=[bytes.fromhex(x) for x in sys.argv[1:]]; os.execv(a[0], a)"),
                     QString::fromLatin1(QFile::encodeName(AProgram).toHex())};
    for (const QByteArray &a : AArgs)
        args << QString::fromLatin1(a.toHex());
    return RunWith(QStringLiteral("python3"), args, AEnv);
}

} // namespace fixtures
