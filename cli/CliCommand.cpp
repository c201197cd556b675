#include "cli/CliCommand.h"
#include "platform/NativeNames.h"
#include "platform/TerminalText.h"
#include "support/DateRange.h"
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
    // A reader's message may name a file through an alias; the user is shown the real path, and
    // no control character of a path or a stored text reaches the terminal.
    Err() << "nevaro-cli: " << EscapeMessage(DisplayText(AMessage)) << Qt::endl;
    return AStatus;
}

QString ParseRangeOption(const QString &AOption, const QString &AValue, bool ATimesAreUtc, TDateRange &ARange)
{
    const bool until = AOption == QLatin1String("--until");
    TDateTime value = 0;
    if (!ParseDateBound(AValue, until, ATimesAreUtc, value))
        return QStringLiteral("%1 takes a date (YYYY-MM-DD) or an ISO 8601 time (YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM])")
            .arg(AOption);
    if (until) {
        ARange.HasUntil = true;
        ARange.Until = value;
    } else {
        ARange.HasFrom = true;
        ARange.From = value;
    }
    return QString();
}
