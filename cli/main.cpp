#include "readers/common/StartupCleanup.h"
#include "cli/CliCommand.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/NativeNames.h"
#include "support/SystemInfo.h"
#include <QCoreApplication>
#include <algorithm>

namespace {
void PrintUsage(QTextStream &AOut)
{
    AOut << "Usage: nevaro-cli COMMAND [OPTIONS]\n\nCommands:\n";
    QList<const CliCommand *> commands = CliCommands();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand *a, const CliCommand *b) { return qstrcmp(a->Name, b->Name) < 0; });
    for (const CliCommand *c : commands)
        AOut << "  nevaro-cli " << c->Synopsis << '\n';
    AOut << "\nEvery command takes -v (--verbose): it says on standard error why a file, a record or a\n"
            "profile was skipped.\n"
            "\"nevaro-cli COMMAND --help\" describes one command.\n\n"
            "Exit status: 0 success, 1 failure, 2 wrong usage, 3 done; some sources could not be read\n"
            "(each named on standard error).\n";
    AOut.flush();
}

// The start-up snapshot, as the main window's start page shows it.
void PrintSnapshot(QTextStream &AOut)
{
    AOut << "Machine: " << MachineName << '\n'
         << "User: " << UserName << '\n'
         << "OS: " << OSNameText << " (" << OSVersionText << ")\n"
         << "Session: " << SessionKindToText(SessionKindFlags) << '\n'
         << "Program: " << ProgramVersion.ProductName << ' ' << ProgramVersion.FileVersion << "\n\n";
}
} // namespace

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    InitSystemInfo();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nevaro-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NEVARO_VERSION));
    // From argv itself (which the application object leaves its own options out of): arguments()
    // has turned bytes that are not UTF-8 into U+FFFD, so a path holding them named nothing.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << ArgumentFromNative(argv[i]);
    // --verbose (-v) is taken by every command, anywhere on the line.
    const qsizetype verbose = args.removeAll(QStringLiteral("--verbose")) + args.removeAll(QStringLiteral("-v"));
    if (verbose)
        logging::EnableVerbose();
    RemoveLeftovers();

    if (args.isEmpty()) {
        PrintSnapshot(Out());
        PrintUsage(Out());
        return ExitOk;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        PrintUsage(Out());
        return ExitOk;
    }
    if (name == QLatin1String("--version")) {
        Out() << "nevaro-cli " << NEVARO_VERSION << Qt::endl;
        return ExitOk;
    }
    for (const CliCommand *c : CliCommands()) {
        if (name == QLatin1String(c->Name)) {
            if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
                Out() << "Usage: nevaro-cli " << c->Synopsis << "\n\n" << c->Help << Qt::endl;
                return ExitOk;
            }
            return c->Run(args);
        }
    }
    Fail(QStringLiteral("unknown command \"%1\"").arg(name), ExitUsage);
    PrintUsage(Err());
    return ExitUsage;
}
