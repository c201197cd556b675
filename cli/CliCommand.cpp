#include "cli/CliCommand.h"
#include <cstdio>

namespace {
QList<const CliCommand *> &Registry()
{
    static QList<const CliCommand *> commands;
    return commands;
}
} // namespace

CliCommand::CliCommand(const char *AName, const char *ASynopsis, const char *AHelp, TRun ARun)
    : Name(AName), Synopsis(ASynopsis), Help(AHelp), Run(ARun)
{
    Registry().append(this);
}

const QList<const CliCommand *> &CliCommands()
{
    return Registry();
}

QTextStream &Out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

int Fail(const QString &AMessage, int AStatus)
{
    Err() << "nevaro-cli: " << AMessage << Qt::endl;
    return AStatus;
}
