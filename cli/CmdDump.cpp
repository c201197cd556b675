#include "cli/CliCommand.h"
#include "model/RecordInstant.h"
#include "cli/HistoryFiles.h"
#include "model/RecordOutput.h"
#include "support/DateRange.h"
#include "support/TextSearch.h"
#include "support/Threads.h"
#include <exception>
#include <vector>

namespace {
int RunDump(const QStringList &AArgs)
{
    TOutputFormat format = TOutputFormat::Tsv;
    bool byBrowser = false;
    TBrowserID browser = bidNone;
    bool bySearch = false;
    QString search;
    TDateRange range;
    QStringList files;
    for (int i = 0; i < AArgs.size(); ++i) {
        const QString &a = AArgs[i];
        const bool hasValue = i + 1 < AArgs.size();
        if (a == QLatin1String("--format")) {
            if (!hasValue || !ParseOutputFormat(AArgs[i + 1], format))
                return Fail(QStringLiteral("--format takes tsv, csv or jsonl"), ExitUsage);
            ++i;
        } else if (a == QLatin1String("--browser")) {
            if (!hasValue || !ParseBrowserID(AArgs[i + 1], browser))
                return Fail(QStringLiteral("--browser takes a browser identifier (-1 to 11) or name"), ExitUsage);
            byBrowser = true;
            ++i;
        } else if (a == QLatin1String("--search")) {
            if (!hasValue)
                return Fail(QStringLiteral("--search takes a text"), ExitUsage);
            // As in the viewer: the trimmed text, and blanks alone do not search.
            search = AArgs[++i].trimmed();
            bySearch = !search.isEmpty();
        } else if (a == QLatin1String("--since") || a == QLatin1String("--until")) {
            if (const QString problem = ParseRangeOption(a, hasValue ? AArgs[i + 1] : QString(), false, range);
                !problem.isEmpty())
                return Fail(problem, ExitUsage);
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            return Fail(QStringLiteral("unknown option \"%1\" (see nevaro-cli dump --help)").arg(a), ExitUsage);
        } else {
            files << a;
        }
    }
    if (files.isEmpty())
        return Fail(QStringLiteral("dump takes one or more history files (see nevaro-cli dump --help)"), ExitUsage);

    // Each browser's records stay in their own list; the listing goes through them in order.
    std::vector<THistory> lists;
    QStringList damaged;
    for (const QString &file : files) {
        const QString problem = HistoryFileProblem(file);
        if (!problem.isEmpty())
            return Fail(problem);
        try {
            LoadHistoryFile(file, lists, &damaged);
        } catch (const std::exception &e) {
            return Fail(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(e.what())));
        }
    }
    const std::vector<const TURLRecord *> records = MergedByLastVisit(lists);

    // The viewer's filters: one browser, the date range, and the records whose URL or title
    // holds the text, as its search marks them; over slices of the list on several threads.
    std::vector<char> shown(size_t(records.size()), 1);
    if (byBrowser || bySearch || !range.IsAll()) {
        const TCaseInsensitiveFinder finder(search);
        constexpr qsizetype kSlice = 65536;
        const qsizetype count = qsizetype(records.size());
        const size_t slices = size_t((count + kSlice - 1) / kSlice);
        ForEachOnThreads(slices, WorkerCount(slices, 8), [&](size_t ASlice) {
            const qsizetype from = qsizetype(ASlice) * kSlice, to = qMin(count, from + kSlice);
            for (qsizetype i = from; i < to; ++i) {
                const TURLRecord &r = *records[size_t(i)];
                shown[size_t(i)] = (!byBrowser || r.Browser == browser) && range.Contains(LastInstant(r)) &&
                                   (!bySearch || finder.FoundIn(r.URL) || finder.FoundIn(r.Title));
            }
        });
    }
    TListingWriter out(stdout, format);
    std::vector<const TURLRecord *> listed;
    listed.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        if (shown[i])
            listed.push_back(records[i]);
    out.Add(listed);
    if (const QString problem = out.Finish(); !problem.isEmpty())
        return Fail(problem);
    // What could be read is listed; the streams that could not be read whole are named.
    for (const QString &d : std::as_const(damaged))
        Fail(d);
    // The command ends with the process: the records are given back with the process's memory
    // instead of one by one (seconds for millions). Kept reachable, so that a leak check does not
    // count them.
    static std::vector<THistory> *kept = new std::vector<THistory>;
    *kept = std::move(lists);
    return damaged.isEmpty() ? ExitOk : ExitIncomplete;
}

const CliCommand kDump("dump", "dump FILE.qvd... [--format tsv|csv|jsonl] [--browser ID|NAME] [--search TEXT] [--since DATE] [--until DATE]",
    "Lists the records of history files, all files together, oldest first. A browser's stream\n"
    "that is damaged gives the records before the damage; it is named on standard error and\n"
    "the exit status is 3. A writer that holds a file is waited for a few seconds.\n\n"
    "  --format F      tsv (default), csv or jsonl. Control characters other than tab, CR and\n"
    "                  LF are written as \\xHH (jsonl: \\u00HH); a csv cell that begins with\n"
    "                  =, +, -, @, tab or CR gets a leading ' so no spreadsheet runs it\n"
    "  --browser B     only this browser: its number (-1 to 11), its name (\"Google Chrome\") or\n"
    "                  its folder name in the file (\"Chrome\"), in any letter case\n"
    "  --search TEXT   only records whose URL or title holds TEXT, in any letter case\n"
    RANGE_OPTIONS_HELP "\n\n"
    "The jsonl datetime is each visit's instant: the file's times taken in the zone and kind (local\n"
    "or UTC) its header names, else as local times of this machine's zone; a local time of the hour\n"
    "that comes twice is the earlier. --since and --until bound the instants.",
    RunDump);
} // namespace
