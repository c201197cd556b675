#include "cli/CliCommand.h"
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
    AOut << "\n\"nevaro-cli COMMAND --help\" describes one command.\n";
    AOut.flush();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nevaro-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NEVARO_VERSION));
    QStringList args = app.arguments();
    args.removeFirst();

    if (args.isEmpty()) {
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
