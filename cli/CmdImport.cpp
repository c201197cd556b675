#include "cli/CliCommand.h"
#include "cli/HistoryFiles.h"
#include "model/RecordOutput.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include <QFile>
#include <QFileInfo>
#include <exception>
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
    const QString text = QString::fromUtf8(file.readAll());
    file.close();

    // One live component per browser in the listing, in identifier order.
    QObject owner;
    std::map<int, TCliBrowser *> browsers;
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || (n == 0 && (line == kTsvHeader || line == kTsvHeaderWithProfile)))
            continue;
        TURLRecord r;
        if (!ParseTsvRecord(line.toString(), r))
            return Fail(QStringLiteral("%1:%2: not a line of a tsv listing").arg(source).arg(n + 1));
        TCliBrowser *&b = browsers[int(r.Browser)];
        if (!b)
            b = new TCliBrowser(&owner, r.Browser);
        b->AddRecord(r);
    }

    // The listing replaces the file's contents in one commit, under the same lock and with the
    // same rules (a file of another kind, a read-only one or a foreign link refused) as an append.
    const QString comment = QStringLiteral("Imported from %1").arg(QFileInfo(source).fileName());
    try {
        TStorageTransaction transaction(out);
        // Emptied in the transaction's image only: the old file stays until the commit.
        StgCreateDocfile(out, STGM_CREATE_READWRITE);
        bool writeHeader = true;
        for (const auto &[id, browser] : browsers)
            browser->SaveToStorage(out, writeHeader, 1, comment, ZCodeStream);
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
    Out() << count << " records of " << browsers.size() << " browsers written to " << out << Qt::endl;
    return ExitOk;
}

const CliCommand kImport("import", "import FILE.tsv --out FILE.qvd",
    "Builds a history file from a listing of \"nevaro-cli dump --format tsv\": one browser's\n"
    "sub-storage per browser in the listing, and the header of this machine. An existing\n"
    "FILE.qvd is replaced in one write under its lock (a writer that holds it is waited for a\n"
    "few seconds), keeping its permissions; a file that is not a history file, a read-only\n"
    "one, or a link another user planted in a shared folder is refused and left as it was.\n\n"
    "  --out FILE   the history file to write",
    RunImport);
} // namespace
