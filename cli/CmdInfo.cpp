#include "cli/CliCommand.h"
#include "cli/HistoryFiles.h"
#include "model/RecordOutput.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include <exception>

namespace {
int RunInfo(const QStringList &AArgs)
{
    QStringList positional;
    for (const QString &a : AArgs) {
        if (a.startsWith(QLatin1String("--")))
            return Fail(QStringLiteral("unknown option \"%1\" (see nevaro-cli info --help)").arg(a), ExitUsage);
        positional << a;
    }
    if (positional.size() != 1)
        return Fail(QStringLiteral("info takes one history file (see nevaro-cli info --help)"), ExitUsage);
    const QString &file = positional[0];
    const QString problem = HistoryFileProblem(file);
    if (!problem.isEmpty())
        return Fail(problem);

    TStorageInfoRecord h;
    try {
        const StgReaderWait reader(kHistoryWriterWaitMs);
        ReadStorageInfo(file, h);
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(e.what())));
    }
    const QList<QPair<const char *, QString>> fields = {
        {"SIFVersion", QString::number(h.SIFVersion)},
        {"SIFFormat", QString::number(h.SIFFormat)},
        {"Machine", h.Machine},
        {"Title", h.Title},
        {"Copyright", h.Copyright},
        {"Application", h.Application},
        {"OSName", h.OSName},
        {"OSVersion", h.OSVersion},
        {"Timestamp", FormatDateTime(h.Timestamp)},
        {"Security", h.Security},
        {"LoggedUser", h.LoggedUser},
        {"LoggedUserSID", h.LoggedUserSID},
        {"Account", h.Account},
        {"Session", h.Session},
        {"SessionID", QString::number(h.SessionID)},
        {"Comment", h.Comment},
        {"IP", h.IP},
        {"FileName", h.FileName},
        {"MD5", h.MD5},
        {"CSVersion", h.CSVersion},
        {"CSName", h.CSName},
        {"EXEBits", QString::number(h.EXEBits)},
    };
    QList<QPair<const char *, QString>> convention;
    // How the streams were written, where the file says so (older files do not).
    if (!h.TimeZone.isEmpty())
        convention.append({"TimeZone", QString::fromUtf8(h.TimeZone)});
    if (!h.TimeKind.isEmpty())
        convention.append({"Times", h.TimeKind});
    if (!h.CodePage.isEmpty())
        convention.append({"CodePage", QString::fromUtf8(h.CodePage)});
    QTextStream &out = Out();
    for (const auto &[name, value] : fields + convention) {
        // A line break inside a value would start a line of its own, a control sequence would
        // reach the terminal.
        out << name << ": " << EscapeForTerminal(value) << '\n';
    }
    out.flush();
    return ExitOk;
}

const CliCommand kInfo("info", "info FILE.qvd",
    "Shows the information header of a history file: the machine, user, operating system and\n"
    "program that wrote it, when, and the comment; for files written since the header says so,\n"
    "the zone, whether the times are local or UTC, and the code page of the streams (TimeZone,\n"
    "Times, CodePage). One \"Field: value\" line per field.\n"
    "A writer that holds the file is waited for a few seconds.",
    RunInfo);
} // namespace
