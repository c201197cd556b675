#include "cli/CliCommand.h"
#include "model/RecordInstant.h"
#include "cli/ReadKind.h"
#include "model/RecordOutput.h"
#include "support/DateRange.h"
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <exception>
#include <memory>
#include <vector>

namespace {
int RunRead(const QStringList &AArgs)
{
    ReadOptions options;
    TOutputFormat format = TOutputFormat::Tsv;
    QStringList positional;
    TDateRange range;
    QStringList rangeArgs;
    for (int i = 0; i < AArgs.size(); ++i) {
        const QString &a = AArgs[i];
        if (a == QLatin1String("--utc")) {
            options.Utc = true;
        } else if (a == QLatin1String("--edge")) {
            options.Edge = true;
        } else if (a == QLatin1String("--every-visit")) {
            options.EveryVisit = true;
        } else if (a == QLatin1String("--format")) {
            if (i + 1 == AArgs.size() || !ParseOutputFormat(AArgs[i + 1], format))
                return Fail(QStringLiteral("--format takes tsv, csv or jsonl"), ExitUsage);
            ++i;
        } else if (a == QLatin1String("--since") || a == QLatin1String("--until")) {
            if (i + 1 == AArgs.size())
                return Fail(QStringLiteral("%1 takes a date or an ISO 8601 time").arg(a), ExitUsage);
            // Parsed once --utc is known: a zoned time is converted to the records' own time.
            rangeArgs << a << AArgs[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return Fail(QStringLiteral("unknown option \"%1\" (see nevaro-cli read --help)").arg(a), ExitUsage);
        } else {
            positional << a;
        }
    }
    for (int i = 0; i + 1 < rangeArgs.size(); i += 2)
        if (const QString problem = ParseRangeOption(rangeArgs[i], rangeArgs[i + 1], options.Utc, range); !problem.isEmpty())
            return Fail(problem, ExitUsage);
    if (positional.size() != 2)
        return Fail(QStringLiteral("read takes a KIND and a PATH (see nevaro-cli read --help)"), ExitUsage);

    const ReadKind *kind = nullptr;
    for (const ReadKind *k : ReadKinds())
        if (positional[0] == QLatin1String(k->Name))
            kind = k;
    if (!kind)
        return Fail(QStringLiteral("unknown kind \"%1\" (see nevaro-cli read --help)").arg(positional[0]), ExitUsage);

    const QFileInfo source(positional[1]);
    if (!source.exists())
        return Fail(QStringLiteral("%1: no such file").arg(positional[1]));
    if (source.isDir())
        return Fail(QStringLiteral("%1: is a folder, not a file").arg(positional[1]));

    // Working copies go into a private folder that disappears with the command.
    QTemporaryDir temp;
    if (!temp.isValid())
        return Fail(QStringLiteral("cannot create a temporary folder: %1").arg(temp.errorString()));
    options.TempFolder = temp.path();

    auto owner = std::make_unique<QObject>();
    try {
        TQVT_Browser *reader = kind->Run(owner.get(), source.absoluteFilePath(), options);
        TListingWriter out(stdout, format);
        std::vector<const TURLRecord *> listed;
        listed.reserve(size_t(reader->RecordCount()));
        for (int i = 0; i < reader->RecordCount(); ++i)
            if (range.Contains(LastInstant(reader->RecordAt(i))))
                listed.push_back(&reader->RecordAt(i));
        out.Add(listed);
        if (const QString problem = out.Finish(); !problem.isEmpty())
            return Fail(problem);
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("%1: %2").arg(positional[1], QString::fromUtf8(e.what())));
    }
    // The command ends with the process: its records are given back with the process's memory
    // instead of one by one (a tenth of a large read). Only now, the listing written and the
    // working copies gone; the reader holds nothing else. Kept reachable, so that a leak check
    // does not count them.
    static QObject *kept = nullptr;
    delete kept;
    kept = owner.release();
    return ExitOk;
}

const CliCommand kRead("read", "read KIND PATH [--format tsv|csv|jsonl] [--utc] [--edge] [--every-visit] [--since DATE] [--until DATE]",
    "Reads one browser history file with one reader and lists its records, oldest first.\n"
    "Nothing is written to the file or beside it: a Chromium database that nothing holds and that\n"
    "was not written in the last seconds is read where it is, read-only; other databases are\n"
    "copied into a private temporary folder.\n\n"
    "  --format F  tsv (default), csv or jsonl\n"
    "  --utc       keep the times in UTC instead of converting them to local time (the jsonl\n"
    "              datetime is the instant in UTC either way)\n"
    "  --edge      for webcache: the legacy Edge containers instead of Internet Explorer's\n"
    "  --every-visit   for the Chromium family: one record per visit (its time as last_visited,\n"
    "                  the page's visit count, no first visit) instead of one per page\n"
    RANGE_OPTIONS_HELP "\n\n"
    "KIND is one of: chrome edge-chromium brave opera vivaldi yandex firefox seamonkey palemoon mork\n"
    "safari indexdat webcache",
    RunRead);
} // namespace
