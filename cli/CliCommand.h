#pragma once
#include <QString>
#include <QStringList>
#include <QTextStream>

// One command of nevaro-cli. Each command's file registers itself with a static CliCommand,
// so adding a command touches no other file.
struct CliCommand {
    using TRun = int (*)(const QStringList &AArgs);
    CliCommand(const char *AName, const char *ASynopsis, const char *AHelp, TRun ARun);
    const char *Name;
    const char *Synopsis; // one line: "dump FILE.qvd... [--format tsv|csv|jsonl]"
    const char *Help;     // the text of "nevaro-cli COMMAND --help", after the synopsis
    TRun Run;
};

const QList<const CliCommand *> &CliCommands();

// Exit statuses of every command.
// ExitIncomplete: the work is done, but some sources could not be read (each named on stderr).
enum : int { ExitOk = 0, ExitFailure = 1, ExitUsage = 2, ExitIncomplete = 3 };

QTextStream &Out();
QTextStream &Err();

// Prints "nevaro-cli: MESSAGE" on stderr, control characters escaped, and returns AStatus.
int Fail(const QString &AMessage, int AStatus = ExitFailure);

struct TDateRange;
// --since or --until (AOption) with its value into ARange; the usage message when the value is not
// a date or an ISO 8601 time. ATimesAreUtc: the records hold UTC times.
QString ParseRangeOption(const QString &AOption, const QString &AValue, bool ATimesAreUtc, TDateRange &ARange);
// The --help lines of --since and --until.
#define RANGE_OPTIONS_HELP \
    "  --since DATE    only visits at or after DATE: a local date (2024-03-01, from its start) or an\n" \
    "                  ISO 8601 time (2024-03-01T14:30, 2024-03-01T13:30:00Z, ...+01:00)\n" \
    "  --until DATE    only visits before DATE: a date includes that whole day; a time is excluded"
