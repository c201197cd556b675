#pragma once
#include <QString>
#include <QStringList>

// What a program run to its end left: whether it started, its exit status (-1 when it crashed
// or was stopped), and what it wrote.
struct TChildRun {
    bool Started = false;
    bool TimedOut = false;
    int Status = -1;
    QByteArray Out, Err;
};

// Runs a program (looked up on PATH when the name holds no slash) with no input and its fixed
// arguments, never through a shell; after ATimeoutMs it is killed. Started by posix_spawn, so
// that no code of this process runs in the child before it executes the program (Qt's own start
// does, on this process's memory, which the thread checker cannot follow).
TChildRun RunChild(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs);
