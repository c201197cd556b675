#include "cli/CliCommand.h"
#include "cli/HistoryFiles.h"
#include "model/RecordOutput.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "platform/NativeNames.h"
#include "platform/TerminalText.h"
#include "support/InputLimits.h"
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <limits>
#include <map>
#include <memory>

namespace {
// The header of either listing: before and since the profile column.
const QLatin1StringView kTsvHeader("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid");
const QLatin1StringView kTsvHeaderWithProfile("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile");

int RunImport(const QStringList &AArgs)
{
    QString out;
    QStringList positional;
    for (int i = 0; i < AArgs.size(); ++i) {
        const QString &a = AArgs[i];
        if (a == QLatin1String("--out")) {
            if (i + 1 == AArgs.size())
                return Fail(QStringLiteral("--out takes the history file to write"), ExitUsage);
            out = AArgs[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return Fail(QStringLiteral("unknown option \"%1\" (see nevaro-cli import --help)").arg(a), ExitUsage);
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1 || out.isEmpty())
        return Fail(QStringLiteral("import takes one listing and --out FILE.qvd (see nevaro-cli import --help)"), ExitUsage);
    const QString &source = positional[0];

    QFile file(source);
    if (!QFileInfo::exists(source))
        return Fail(QStringLiteral("%1: no such file").arg(source));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("%1: %2").arg(source, file.errorString()));

    // A browser whose stream a load would not read back is refused before anything is written.
    // What a load may spend on one stream, on this machine (the coded size bounds it further).
    const int64_t budget = HistoryTextBudget(std::numeric_limits<int64_t>::max());
    const int64_t maxLines = budget / kHistoryLineCost;
    const auto refuse = [&](TBrowserID AID, qsizetype ACount, const QString &AWhy) {
        const QString name = BrowserFolders[AID].isEmpty() ? QString::number(AID) : BrowserFolders[AID];
        return Fail(QStringLiteral("%1: the %2 records of %3 would make a record stream that no load reads (%4); "
                                   "%5 was not written")
                        .arg(source)
                        .arg(ACount)
                        .arg(name, AWhy, out));
    };

    // One live component per browser in the listing, in identifier order. The listing is read a
    // line at a time: what is held is the records, never the listing's text.
    QObject owner;
    std::map<int, TCliBrowser *> browsers;
    for (qint64 n = 1; !file.atEnd(); ++n) {
        QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            return Fail(QStringLiteral("%1: %2").arg(source, file.errorString()));
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || (n == 1 && (line == kTsvHeader || line == kTsvHeaderWithProfile)))
            continue;
        TURLRecord r;
        if (!ParseTsvRecord(QString::fromUtf8(line), r))
            return Fail(QStringLiteral("%1:%2: not a line of a tsv listing").arg(source).arg(n));
        TCliBrowser *&b = browsers[int(r.Browser)];
        if (!b)
            b = new TCliBrowser(&owner, r.Browser);
        b->AddRecord(r);
        // Every line is a record of a stream: a listing too long is refused as soon as it shows.
        if (b->RecordCount() > maxLines)
            return refuse(r.Browser, b->RecordCount(), QStringLiteral("more than %1 lines").arg(maxLines));
    }
    file.close();

    // Each browser's records in a history file's order, so that a later append compares its
    // records with the newest stored one and a load finds them in order; then its stream, coded
    // now, so that its text and coded bytes are known before anything is written.
    std::map<int, TQVT_Browser::TCodedAhead> streams;
    for (const auto &[id, browser] : browsers) {
        browser->SortStably();
        const TBrowserID bid = TBrowserID(id);
        QByteArray text = historytext::EncodeHistory(QStringList(), browser->Records(), 0);
        if (const int64_t cost = HistoryTextCost(text.size(), browser->RecordCount()); cost > budget)
            return refuse(bid, browser->RecordCount(),
                          QStringLiteral("%1 bytes of text in %2 lines, more than the %3 bytes a load may spend on one stream")
                              .arg(text.size())
                              .arg(browser->RecordCount())
                              .arg(budget));
        QByteArray coded, index;
        try {
            // The coding refuses a stream whose text its coded size could not account for.
            coded = historytext::CodeStreamText(std::move(text), ZCodeStream, &index);
        } catch (const EInputTooLarge &e) {
            return refuse(bid, browser->RecordCount(), QString::fromUtf8(e.what()));
        }
        streams[id] = TQVT_Browser::TCodedAhead{browser->RecordCount(), ZCodeStream, std::move(coded), std::move(index)};
    }

    // The listing replaces the file's contents in one commit, under the same lock and with the
    // same rules (a file of another kind, a read-only one or a foreign link refused) as an append.
    const QString comment = QStringLiteral("Imported from %1").arg(QFileInfo(source).fileName());
    try {
        TStorageTransaction transaction(out);
        // Emptied in the transaction's image only: the old file stays until the commit.
        StgCreateDocfile(out, STGM_CREATE_READWRITE);
        bool writeHeader = true;
        // Onto the emptied image an append writes each stream as coded above.
        for (const auto &[id, browser] : browsers)
            browser->AppendToStorage(out, writeHeader, 1, comment, ZCodeStream, ZDecodeStream, &streams[id]);
        if (writeHeader) {
            // An empty listing still gives a history file with its header.
            TStorageInfoRecord header = LocalStorageInfo();
            header.SIFFormat = 1;
            header.Comment = comment;
            SetWritingConvention(header, true);
            WriteStorageInfo(out, header);
        }
        transaction.Commit();
    } catch (const EFOpenError &e) {
        return Fail(QString::fromUtf8(e.what()));
    } catch (const EPlatformError &e) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(out, e.Message()));
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("%1: %2").arg(out, QString::fromUtf8(e.what())));
    }
    int count = 0;
    for (const auto &[id, browser] : browsers)
        count += browser->RecordCount();
    Out() << count << " records of " << browsers.size() << " browsers written to " << EscapeMessage(DisplayPath(out)) << Qt::endl;
    return ExitOk;
}

const CliCommand kImport("import", "import FILE.tsv --out FILE.qvd",
    "Builds a history file from a listing of \"nevaro-cli dump --format tsv\": one browser's\n"
    "sub-storage per browser in the listing, and the header of this machine. An existing\n"
    "FILE.qvd is replaced in one write under its lock (a writer that holds it is waited for a\n"
    "few seconds), keeping its permissions; a file that is not a history file, a read-only\n"
    "one, or a link another user planted in a shared folder is refused and left as it was.\n"
    "Each browser's records are stored oldest first (records of the same moment in the\n"
    "listing's order). A browser whose records would make a stream too large for a history\n"
    "file to be read back is refused, and FILE.qvd is left as it was.\n\n"
    "  --out FILE   the history file to write",
    RunImport);
} // namespace
