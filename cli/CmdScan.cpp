#include "cli/CliCommand.h"
#include "model/RecordOutput.h"
#include "model/Zentu_SS.h"
#include "platform/CompoundFile.h"
#include "platform/Errors.h"
#include "platform/NativeNames.h"
#include "platform/Terminal.h"
#include "platform/TerminalText.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "support/HistoryLocation.h"
#include "support/SystemInfo.h"
#include "readers/common/UserFolder.h"
#include <QDir>
#include <vector>
#include <QFileInfo>
#include <exception>

namespace {
struct ScanOptions {
    QString Profile;
    QString Out;
    bool NoSave = false;
    bool Utc = false;
    bool EveryVisit = false;
    bool List = false; // --format given: the records on standard output, the counts on standard error
    TOutputFormat Format = TOutputFormat::Tsv;
};

// The scan's records, oldest first, in the listing format of read.
int WriteScanListing(const TQVT_Browsers &ABrowsers, TOutputFormat AFormat)
{
    TListingWriter listing(stdout, AFormat);
    std::vector<const TURLRecord *> records;
    records.reserve(size_t(ABrowsers.RecordCount()));
    for (int i = 0; i < ABrowsers.RecordCount(); ++i)
        records.push_back(&ABrowsers.RecordAt(i));
    listing.Add(records);
    if (const QString problem = listing.Finish(); !problem.isEmpty())
        return Fail(problem);
    return ExitOk;
}

// Returns ExitOk, or the exit status of a usage error already reported.
int ParseScanOptions(const QStringList &AArgs, ScanOptions &AOptions)
{
    for (int i = 0; i < AArgs.size(); ++i) {
        const QString &a = AArgs[i];
        const bool hasValue = i + 1 < AArgs.size();
        if (a == QLatin1String("--profile") || a == QLatin1String("--out")) {
            if (!hasValue)
                return Fail(QStringLiteral("%1 needs a value").arg(a), ExitUsage);
            (a == QLatin1String("--profile") ? AOptions.Profile : AOptions.Out) = AArgs[++i];
        } else if (a == QLatin1String("--no-save")) {
            AOptions.NoSave = true;
        } else if (a == QLatin1String("--utc")) {
            AOptions.Utc = true;
        } else if (a == QLatin1String("--every-visit")) {
            AOptions.EveryVisit = true;
        } else if (a == QLatin1String("--format")) {
            if (!hasValue || !ParseOutputFormat(AArgs[i + 1], AOptions.Format))
                return Fail(QStringLiteral("--format takes tsv, csv or jsonl"), ExitUsage);
            AOptions.List = true;
            ++i;
        } else {
            return Fail(QStringLiteral("unknown argument \"%1\" (see nevaro-cli scan --help)").arg(a), ExitUsage);
        }
    }
    return ExitOk;
}

int RunScan(const QStringList &AArgs)
{
    ScanOptions options;
    if (const int status = ParseScanOptions(AArgs, options); status != ExitOk)
        return status;

    InitSystemInfo();
    const QString folder = options.Profile.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(options.Profile).absoluteFilePath());
    if (!folder.isEmpty()) {
        if (!QFileInfo(folder).isDir())
            return Fail(QStringLiteral("%1: no such folder").arg(options.Profile));
        if (RecognizeUserFolder(folder) == TUserFolderKind::None)
            return Fail(QStringLiteral("%1: not a user folder; looked for %2").arg(options.Profile, UserFolderKindsLookedFor()));
    }

    QString target;
    if (!options.NoSave) {
        target = !options.Out.isEmpty() ? options.Out
                 : options.Profile.isEmpty()
                     ? HistoryFileName(MachineName, UserName)
                     : ProfileHistoryFileName(MachineName, folder);
        target = QFileInfo(target).absoluteFilePath();
        if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
            return Fail(QStringLiteral("%1: the folder does not exist").arg(QFileInfo(target).absolutePath()));
        // Said before the browsers are read; the append checks again under the file's lock.
        if (const QString refusal = HistoryFileWriteRefusal(target); !refusal.isEmpty())
            return Fail(QStringLiteral("%1: %2; it was left as it was.").arg(QDir::toNativeSeparators(target), refusal));
        try {
            StgCheckWritable(target);
        } catch (const EPlatformError &e) {
            return Fail(QStringLiteral("cannot write %1: %2").arg(target, WithWriteReason(target, e).Message()));
        }
    }

    TQVT_Browsers browsers(nullptr);
    browsers.SetProfileFolder(folder);
    if (options.Utc)
        browsers.SetMembersConvertTimeToLocal(false);
    browsers.SetEveryVisit(options.EveryVisit);
    if (IsTerminal(stderr)) {
        browsers.SetOnProgress([](TBrowserID ABrowser, int ARecords) {
            if (ABrowser == bidNone)
                Err() << "\r\033[K";
            else
                Err() << "\r\033[KReading " << BrowserNames[ABrowser] << "... " << ARecords << " records so far";
            Err().flush();
        });
    }

    browsers.SetAppendTarget(target);
    try {
        browsers.RefreshData();
        // A member's stream that cannot be appended to belongs in browsers.AddFailure, once the
        // append reports its refusals browser by browser; until then any refusal fails the command.
        if (!target.isEmpty()) {
            bool writeHeader = true;
            browsers.AppendToStorage(target, writeHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        }
    } catch (const EFOpenError &e) {
        return Fail(QString::fromUtf8(e.what()));
    } catch (const EAbort &) {
        return ExitFailure;
    } catch (const EPlatformError &e) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(target, e.Message()));
    } catch (const std::exception &e) {
        return Fail(QString::fromUtf8(e.what()));
    }

    if (options.List)
        if (const int status = WriteScanListing(browsers, options.Format); status != ExitOk)
            return status;
    QTextStream &out = options.List ? Err() : Out();
    for (TQVT_Browser *member : browsers.Members())
        out << BrowserNames[member->BrowserID()] << ": " << member->RecordCount() << '\n';
    out << "Total: " << browsers.RecordCount() << '\n';
    if (!target.isEmpty())
        out << "History file: " << EscapeMessage(QDir::toNativeSeparators(DisplayPath(target))) << '\n';
    out.flush();
    for (const TReadFailure &failure : browsers.Failures()) {
        const QString file = failure.File.isEmpty() ? QString() : QDir::toNativeSeparators(failure.File) + QLatin1String(": ");
        Fail(QStringLiteral("%1: %2%3").arg(BrowserNames[failure.Browser], file, failure.Reason));
    }
    // The command ends with the process: the lists of a large scan are given back with the
    // process's memory instead of one record at a time, the rest of the readers (and what they
    // made) as usual. Kept reachable, so that a leak check does not count them.
    static std::vector<THistory> *kept = new std::vector<THistory>;
    kept->push_back(browsers.TakeRecords());
    for (TQVT_Browser *member : browsers.Members())
        kept->push_back(member->TakeRecords());
    return browsers.Failures().isEmpty() ? ExitOk : ExitIncomplete;
}

const CliCommand kScan("scan", "scan [--profile DIR] [--out FILE.qvd] [--no-save] [--utc] [--every-visit] [--format tsv|csv|jsonl]",
    "Reads the history of every browser of the logged-on user, prints a count per browser and\n"
    "appends what is new to the history file of this machine and user (MACHINE_USER.qvd).\n"
    "The whole append is one write, under the file's lock: a second writer waits a few\n"
    "seconds, then fails with a share violation (exit 1). A file that is not a history file\n"
    "(a compound file of another program included) is refused and left as it was (exit 1);\n"
    "a browser whose stored stream is damaged is named on standard error, left as it was,\n"
    "and the others are appended (exit 3). With nothing new the file is not written.\n\n"
    "  --profile DIR  scan a user folder copied from another disk instead (its files are\n"
    "                 only read); the file is named MACHINE_FOLDER.qvd. DIR is, tried in\n"
    "                 this order, a Windows user profile (AppData, or Application Data or\n"
    "                 Local Settings), a macOS home (Library/Application Support or\n"
    "                 Library/Safari) or a Linux home (.config, .mozilla, snap or .var/app);\n"
    "                 any other folder is refused\n"
    "  --out FILE     append to FILE instead\n"
    "  --no-save      only print the counts\n"
    "  --utc          keep the times in UTC instead of converting them to local time\n"
    "  --every-visit  the Chromium family lists one record per visit instead of one per page\n"
    "  --format F     also list the records, oldest first with their profile, on standard\n"
    "                 output as read does (tsv, csv or jsonl); the counts go to standard error\n\n"
    "Where the browsers are looked for (every profile of each; the manual page lists every place):\n"
    "  Linux, this user's or a Linux home: .config/google-chrome*, chromium, microsoft-edge*,\n"
    "    BraveSoftware/Brave-Browser*, opera*, vivaldi*, yandex-browser*, mozilla/firefox;\n"
    "    .mozilla/firefox, seamonkey; .moonchild productions/pale moon; their snap/ and\n"
    "    .var/app/ copies\n"
    "  macOS home: Library/Safari/History.db and History.plist; Library/Application Support/\n"
    "    Google/Chrome*, Chromium, Microsoft Edge*, BraveSoftware/Brave-Browser*, Vivaldi*,\n"
    "    com.operasoftware.Opera*, Yandex/YandexBrowser, Firefox, SeaMonkey, Pale Moon\n"
    "  Windows profile: AppData/Local/Google/Chrome (Beta, Dev, SxS), Chromium, Microsoft/Edge,\n"
    "    BraveSoftware/Brave-Browser (-Beta, -Nightly), Vivaldi, Yandex/YandexBrowser (User Data\n"
    "    each), Microsoft/Windows/History and WebCache; AppData/Roaming/Opera, Opera Software/\n"
    "    Opera Stable (GX, Next, Developer), Mozilla/Firefox, Mozilla/SeaMonkey, Moonchild\n"
    "    Productions/Pale Moon, Apple Computer/Safari\n\n"
    "Exit status: 0 done, 1 failed (nothing saved), 2 usage error, 3 done; some sources could not\n"
    "be read (each named on stderr as \"nevaro-cli: BROWSER: FILE: REASON\"; the rest is saved).",
    RunScan);
} // namespace
