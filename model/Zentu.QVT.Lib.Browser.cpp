#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/RecordInstant.h"
#include "model/HistoryText.h"
#include "model/ZStream.h"
#include "model/Zentu_SS.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "platform/MappedMemory.h"
#include "platform/Registry.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include "support/TextSearch.h"
#include "support/Threads.h"
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

TQVT_Browser::TQVT_Browser(QObject *AOwner)
    : TQVT_Component(AOwner), FStorageFolder(BrowserFolders[bidNone]), FTemp(GetTempFolder(true))
{
}

TQVT_Browser::~TQVT_Browser()
{
    TQVT_Browser::Clear();
}

void TQVT_Browser::SetBrowserID(TBrowserID AID)
{
    FBID = AID;
    FStorageFolder = BrowserFolders[AID];
}

void TQVT_Browser::Clear()
{
    DropReferences();
    FData.clear();
    FFiles.clear();
    FCodingWhileRead.reset();
    FHandedOn = 0;
}

void TQVT_Browser::SetCodeWhileReading(bool AValue)
{
    FCodeWhileReading = AValue;
    FCodingWhileRead.reset();
    FHandedOn = FData.size();
}

void TQVT_Browser::HandOnRecords()
{
    // Only a list read from empty can be the reverse of what was handed on.
    if (!FCodingWhileRead && FHandedOn == 0)
        FCodingWhileRead = std::make_unique<TCodingWhileRead>();
    if (FCodingWhileRead)
        FCodingWhileRead->Add(FData.constData() + FHandedOn, FData.size() - FHandedOn);
    FHandedOn = FData.size();
}

void TQVT_Browser::SetTemp(const QString &AValue)
{
    if (AValue.isEmpty())
        return;
    FTemp = AValue.endsWith(QLatin1Char('/')) ? AValue : AValue + QLatin1Char('/');
}

namespace {
std::atomic<int64_t> GRecordsAdded{0};
} // namespace

void TQVT_Browser::CountAdded(int64_t ACount)
{
    GRecordsAdded.fetch_add(ACount, std::memory_order_relaxed);
}

int64_t TQVT_Browser::RecordsAdded()
{
    return GRecordsAdded.load(std::memory_order_relaxed);
}

void TQVT_Browser::AddRecord(const TURLRecord &ARecord)
{
    GRecordsAdded.fetch_add(1, std::memory_order_relaxed);
    FData.append(ARecord);
    TURLRecord &r = FData.last();
    if (FBID != bidNone)
        r.Browser = FBID;
    r._Marked = false;
    r._Checked = false;
}

void TQVT_Browser::ReferTo(std::vector<TQVT_Browser *> ASources, std::vector<TRecordRef> ARefs)
{
    FSources = std::move(ASources);
    FBases.clear();
    for (TQVT_Browser *source : FSources)
        FBases.push_back(source->FData.data());
    FRefs = std::move(ARefs);
    FRefers = true;
}

void TQVT_Browser::DropReferences()
{
    FRefers = false;
    FSources.clear();
    FBases.clear();
    std::vector<TRecordRef>().swap(FRefs);
}

TURLRecord &TQVT_Browser::MutableRecordAt(int AIndex)
{
    if (!FRefers)
        return FData[AIndex];
    const TRecordRef ref = FRefs[size_t(AIndex)];
    return FBases[ref.Source][ref.Index];
}

std::vector<TQVT_Browser::TRecordTimes> TQVT_Browser::Times() const
{
    std::vector<TRecordTimes> times;
    times.reserve(size_t(RecordCount()));
    for (int i = 0; i < RecordCount(); ++i) {
        const TURLRecord &r = RecordAt(i);
        times.push_back({r.FirstVisited, r.LastVisited, r._FirstOffset, r._LastOffset, r._TimeKind});
    }
    return times;
}

void TQVT_Browser::RestoreTimes(const std::vector<TRecordTimes> &ATimes)
{
    for (int i = 0; i < RecordCount() && size_t(i) < ATimes.size(); ++i) {
        TURLRecord &r = MutableRecordAt(i);
        const TRecordTimes &t = ATimes[size_t(i)];
        r.FirstVisited = t.First;
        r.LastVisited = t.Last;
        r._FirstOffset = t.FirstOffset;
        r._LastOffset = t.LastOffset;
        r._TimeKind = t.Kind;
    }
}

void TQVT_Browser::SetChecked(int AIndex, bool AValue)
{
    MutableRecordAt(AIndex)._Checked = AValue;
}

int TQVT_Browser::FindRecord(const TURLRecord &ARecord) const
{
    for (int i = 0; i < RecordCount(); ++i) {
        const TURLRecord &r = RecordAt(i);
        if (r.LastVisited == ARecord.LastVisited && r.URL == ARecord.URL)
            return i;
    }
    return -1;
}

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr double kTwoMs = 2.0 / kMsPerDay;
// About the year 10000: a millisecond there is still some thousand units of a double's last place.
constexpr double kPlainDays = 3e6;

int64_t MillisecondOfDay(TDateTime AValue)
{
    return std::llround(std::fabs(AValue - std::trunc(AValue)) * kMsPerDay);
}
} // namespace

// Millisecond resolution: two values on one day compare by their millisecond of the day;
// across days the smaller number is the smaller unless both round to the same moment.
int CompareVisitTimes(TDateTime A, TDateTime B)
{
    if (A >= 0 && B >= 0 && A < kPlainDays && B < kPlainDays && std::fabs(A - B) >= kTwoMs) {
        // The common case, without the rounding: from day 0 on (before it a day's time runs
        // backwards) and while a millisecond is far above the values' precision, times two
        // milliseconds apart compare as numbers on both paths below.
        return A < B ? -1 : 1;
    }
    if (std::trunc(A) == std::trunc(B)) {
        const int64_t ma = MillisecondOfDay(A), mb = MillisecondOfDay(B);
        return ma < mb ? -1 : (ma > mb ? 1 : 0);
    }
    if (std::fabs(A) < 1e11 && std::fabs(B) < 1e11 && std::llround(A * kMsPerDay) == std::llround(B * kMsPerDay)) {
        // (Beyond 1e11 days the milliseconds pass the range of llround, whose result is then
        // the same for every value: such times compare as numbers.)
        return 0;
    }
    return A < B ? -1 : 1;
}

int TQVT_Browser::CompareRecords(int AI, int AP, bool ADescending) const
{
    const int result = CompareVisitTimes(LastInstant(RecordAt(AI)), LastInstant(RecordAt(AP)));
    return ADescending ? -result : result;
}

void TQVT_Browser::ExchangeRecords(int AI, int AJ)
{
    if (FRefers)
        std::swap(FRefs[size_t(AI)], FRefs[size_t(AJ)]);
    else
        FData.swapItemsAt(AI, AJ);
}

// A list made of a few runs each in strict order (a merge of lists each sorted) is merged
// instead: when no two records compare equal the sorted order is the only one, the one the
// quicksort would leave too. False, with the list untouched, when some pair is equal or the
// runs are too many to gain anything.
bool TQVT_Browser::MergeSortedRuns(bool ADescending)
{
    constexpr size_t kMaxRuns = 64;
    const int count = RecordCount();
    std::vector<int> starts{0};
    for (int i = 1; i < count; ++i) {
        const int c = CompareRecords(i, i - 1, ADescending);
        if (c == 0)
            return false;
        if (c < 0) {
            starts.push_back(i);
            if (starts.size() > kMaxRuns)
                return false;
        }
    }
    if (starts.size() == 1)
        return true;
    starts.push_back(count);
    std::vector<int> order(static_cast<size_t>(count)), merged(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    while (starts.size() > 2) {
        std::vector<int> next{0};
        for (size_t r = 0; r + 2 < starts.size(); r += 2) {
            int a = starts[r], b = starts[r + 1];
            const int aEnd = b, bEnd = starts[r + 2];
            int out = a;
            while (a < aEnd && b < bEnd) {
                const int c = CompareRecords(order[size_t(a)], order[size_t(b)], ADescending);
                if (c == 0)
                    return false;
                merged[size_t(out++)] = c < 0 ? order[size_t(a++)] : order[size_t(b++)];
            }
            while (a < aEnd)
                merged[size_t(out++)] = order[size_t(a++)];
            while (b < bEnd)
                merged[size_t(out++)] = order[size_t(b++)];
            next.push_back(starts[r + 2]);
        }
        if (starts.size() % 2 == 0) {
            const int from = starts[starts.size() - 2];
            std::copy(order.begin() + from, order.end(), merged.begin() + from);
            next.push_back(count);
        }
        order.swap(merged);
        starts = std::move(next);
    }
    if (FRefers) {
        std::vector<TRecordRef> refs(FRefs.size());
        for (int i = 0; i < count; ++i)
            refs[size_t(i)] = FRefs[size_t(order[size_t(i)])];
        FRefs.swap(refs);
        return true;
    }
    // The records moved into their places along the cycles of the permutation.
    std::vector<bool> placed(static_cast<size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        if (placed[size_t(i)] || order[size_t(i)] == i)
            continue;
        TURLRecord held = std::move(FData[i]);
        int j = i;
        while (order[size_t(j)] != i) {
            FData[j] = std::move(FData[order[size_t(j)]]);
            placed[size_t(j)] = true;
            j = order[size_t(j)];
        }
        FData[j] = std::move(held);
        placed[size_t(j)] = true;
    }
    return true;
}

void TQVT_Browser::Sort(bool ADescending)
{
    // A list in strict order, or made of a few such runs, has only one sorted order: it is put
    // in that order without the quicksort. (Equal records keep the quicksort, which fixes their
    // order.)
    const int count = RecordCount();
    if (count >= 2) {
        bool reversed = CompareRecords(1, 0, ADescending) < 0;
        for (int i = 2; reversed && i < count; ++i)
            reversed = CompareRecords(i, i - 1, ADescending) < 0;
        if (reversed) {
            if (FRefers)
                std::reverse(FRefs.begin(), FRefs.end());
            else
                std::reverse(FData.begin(), FData.end());
            return;
        }
        if (MergeSortedRuns(ADescending))
            return;
    }
    QuickSortIndexes(
        RecordCount(), [this, ADescending](int I, int P) { return CompareRecords(I, P, ADescending); },
        [this](int I, int J) { ExchangeRecords(I, J); });
}

void TQVT_Browser::Search(const QString &AText)
{
    // An empty text or field never matches, so an empty search clears every mark.
    const TCaseInsensitiveFinder finder(AText);
    // In slices on several threads: a search runs at every keystroke.
    const auto mark = [&finder](TURLRecord *ARecords, qsizetype ACount) {
        constexpr qsizetype kSlice = 32768;
        const size_t slices = size_t((ACount + kSlice - 1) / kSlice);
        ForEachOnThreads(slices, WorkerCount(slices, 8), [&](size_t ASlice) {
            for (qsizetype i = qsizetype(ASlice) * kSlice, end = qMin(ACount, i + kSlice); i < end; ++i)
                ARecords[i]._Marked = finder.FoundIn(ARecords[i].URL) || finder.FoundIn(ARecords[i].Title);
        });
    };
    if (!FRefers) {
        mark(FData.data(), FData.size());
        return;
    }
    // Every record of the sources is referred to once: each source's list is marked in its order.
    for (size_t s = 0; s < FSources.size(); ++s)
        mark(FBases[s], FSources[s]->FData.size());
}

namespace {
// The executables of this platform, for the App Paths lookup that has no registry here.
const char *LinuxExecutable(TBrowserID AID)
{
    switch (AID) {
    case bidChrome: return "google-chrome:google-chrome-stable:chromium:chromium-browser";
    case bidFirefox: return "firefox:firefox-esr";
    case bidOpera: return "opera";
    case bidVivaldi: return "vivaldi:vivaldi-stable";
    case bidYandex: return "yandex-browser:yandex-browser-stable";
    case bidSeaMonkey: return "seamonkey";
    case bidPaleMoon: return "palemoon";
    case bidEdgeChromium: return "microsoft-edge:microsoft-edge-stable";
    case bidBrave: return "brave-browser:brave";
    default: return "";
    }
}

QString ReadAppPath(HKEY ARoot, const QString &AExeName)
{
    std::unique_ptr<TRegistry> reg = CreateRegistryReader(ARoot);
    if (!reg->OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%1").arg(AExeName)))
        return QString();
    return DequoteString(reg->ReadString(QString()), QLatin1Char('"'));
}
} // namespace

QString TQVT_Browser::GetBrowserEXE() const
{
    if (FBID == bidEdge)
        return QStringLiteral("C:\\Windows\\SystemApps\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\MicrosoftEdge.exe");
    const QString exeName = BrowserExeNames[FBID];
    QString result = ReadAppPath(HKEY::LOCAL_MACHINE, exeName);
    const QString user = ReadAppPath(HKEY::CURRENT_USER, exeName);
    if (!user.isEmpty())
        result = user;
    if (result.isEmpty()) {
        // No registry here: the browser's own executable on PATH stands in.
        for (const QString &name : QString::fromLatin1(LinuxExecutable(FBID)).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            result = QStandardPaths::findExecutable(name);
            if (!result.isEmpty())
                break;
        }
    }
    return result;
}

// ---- Storage half: the history file operations and the record codec. ----

namespace {

// A history file opened for writing, always inside the caller's transaction: the transaction
// has created a missing file and refused one of another kind, which is never replaced.
PStorage OpenForWriting(const QString &AFilename)
{
    return StgOpenStorage(AFilename, STGM_OPEN_READWRITE);
}

// Replaces the sub-storage AFolder with a new one whose stream "History" holds ABytes, and,
// when there is one, its index AIndex beside it (historytext::IndexStreamName). With AKept, the
// stored stream's first AKept bytes stay where they lie and ABytes follows them: the storage is
// then kept, with nothing else in it than the stream and its index, as a new one would hold. The
// bytes are ready before the file is opened: the engine writes the file when the root commits,
// also when a failure unwinds past it, so nothing that can fail halfway runs in between. The
// commit raises: the old file stays whole when the new one cannot be written.
void WriteHistoryStream(const QString &AFilename, const QString &AFolder, const QByteArray &ABytes,
                        const QByteArray &AIndex = QByteArray(), qint64 AKept = 0)
{
    const QString history = QStringLiteral("History");
    TStructuredStorage root(nullptr, OpenForWriting(AFilename));
    if (AKept == 0)
        root.DeleteElement(AFolder);
    TStructuredStorage *folder = root.OpenSubStorage(AFolder, STGM_OPEN_READWRITE, AKept == 0);
    if (!folder)
        StgRaise(AKept == 0 ? STG_E_INVALIDNAME : STG_E_FILENOTFOUND, AFolder);
    try {
        if (AKept > 0)
            for (int i = folder->GetElementCount() - 1; i >= 0; --i)
                if (const QString name = folder->GetElement(i).Name; name.compare(history, Qt::CaseInsensitive) != 0)
                    folder->DeleteElement(name);
        std::unique_ptr<TStorageStream> stream(folder->OpenStream(history, STGM_OPEN_READWRITE, AKept == 0));
        if (!stream)
            StgRaise(AKept == 0 ? STG_E_INVALIDNAME : STG_E_FILENOTFOUND, history);
        if (AKept > 0)
            stream->KeepFirst(AKept, ABytes);
        else
            stream->Assign(ABytes);
        if (stream->size() != AKept + ABytes.size())
            StgRaise(STG_E_WRITEFAULT, history);
        stream->seek(0);
        if (!AIndex.isEmpty()) {
            const QString name = historytext::IndexStreamName(QStringLiteral("History"));
            std::unique_ptr<TStorageStream> index(folder->OpenStream(name, STGM_OPEN_READWRITE, true));
            if (!index)
                StgRaise(STG_E_INVALIDNAME, name);
            if (index->Write(AIndex.constData(), AIndex.size()) != AIndex.size())
                StgRaise(STG_E_WRITEFAULT, name);
        }
    } catch (...) {
        folder->Close();
        throw;
    }
    folder->Close();
    root.Commit();
}

// The calendar moment to the millisecond, as the two-second rule compares it.
int64_t RoundedMilliseconds(TDateTime AValue)
{
    if (!std::isfinite(AValue) || std::fabs(AValue) > 1e8)
        return 0;
    const double day = std::trunc(AValue);
    return int64_t(day) * int64_t(kMsPerDay) + std::llround(std::fabs(AValue - day) * kMsPerDay);
}

} // namespace

void TQVT_Browser::SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                 TCodeStreamProcedure ACodeStream)
{
    TStorageTransaction transaction(AFilename);
    TQVT_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
    // The text is rendered straight from the records: the same bytes as a list of lines gives.
    QByteArray index;
    const QByteArray bytes =
        historytext::CodeStreamText(historytext::EncodeHistory(QStringList(), FData, 0), ACodeStream, &index);
    WriteHistoryStream(AFilename, FStorageFolder, bytes, index);
    transaction.Commit();
}

namespace {
// Runs a read of a stored stream; what was wrong when the stream, or the file under it, turned
// out damaged ("is damaged (...)"), else empty. Other failures go on to the caller.
QString DamageOf(const std::function<void()> &ARead)
{
    try {
        ARead();
    } catch (const historytext::EDamagedStream &e) {
        return QStringLiteral("is damaged (%1)").arg(QString::fromUtf8(e.what()));
    } catch (const EPlatformError &e) {
        if (e.Code() != STG_E_DOCFILECORRUPT && e.Code() != STG_E_READFAULT)
            throw;
        return QStringLiteral("is damaged (%1)").arg(e.Message());
    }
    return QString();
}

// The stored text for an append; a stream that cannot be read refuses this browser's storage,
// which would otherwise be replaced by the new records alone or keep garbage.
// AExists tells a stream that is there (even empty) from none.
historytext::TStoredText ReadStoredForAppend(const QString &AFilename, const QString &AFolder, TBrowserID AID,
                                             TCodeStreamProcedure ADeCodeStream, bool &AExists)
{
    historytext::TStoredText stored;
    bool valid = false;
    QString reason;
    TStoredStream kind = TStoredStream::Missing;
    if (StgIsStorageFile(AFilename))
        kind = InspectStoredStream(StgOpenStorage(AFilename, STGM_OPEN_READ), AFolder, QStringLiteral("History"), reason);
    AExists = kind == TStoredStream::Sound;
    // A directory entry that cannot be followed is damage, not an absent stream to replace.
    if (kind == TStoredStream::Damaged) {
        reason = QStringLiteral("is damaged (%1)").arg(reason);
        // The other browsers' commit carries it over as it is.
        KeepStoredStreamAsFound(StgOpenStorage(AFilename, STGM_OPEN_READWRITE), AFolder, QStringLiteral("History"));
    } else
        reason = DamageOf([&] {
            valid = historytext::ReadStorageText(AFilename, AFolder, QStringLiteral("History"), ADeCodeStream, stored);
        });
    if (reason.isEmpty()) {
        if (valid)
            return stored;
        reason = QStringLiteral("is not valid text");
    }
    throw EStorageRefused(AID, QStringLiteral("The %1 history stored in %2 %3; it was left as it was and not appended to.")
                                   .arg(AFolder, QDir::toNativeSeparators(AFilename), reason));
}
} // namespace

// The records after the one that matches the last stored line are the new ones: the list is in
// ascending order, as every refresh leaves it.
void TQVT_Browser::AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                   TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream)
{
    AppendToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream, ADeCodeStream, nullptr);
}

// What an append onto a stream that holds nothing writes: the coding of the whole list, which
// may already be done.
TQVT_Browser::TCodedAhead TQVT_Browser::CodeAhead(TCodeStreamProcedure ACodeStream)
{
    const std::unique_ptr<TCodingWhileRead> coding = std::move(FCodingWhileRead);
    FHandedOn = 0;
    QByteArray index;
    if (coding && ACodeStream == ZCodeStream && coding->IsReverseOf(FData))
        if (std::optional<QByteArray> bytes = coding->Finish(&index))
            return TCodedAhead{RecordCount(), ACodeStream, std::move(*bytes), std::move(index)};
    historytext::TStoredText none;
    QByteArray bytes = historytext::CodeAppend(none, FData, 0, ACodeStream, &index);
    return TCodedAhead{RecordCount(), ACodeStream, std::move(bytes), std::move(index)};
}

void TQVT_Browser::AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                   TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream,
                                   const TCodedAhead *AAhead)
{
    // The lock is held from the read of the stored lines to the commit, so that no other writer
    // appends in between and loses its records to this one.
    TStorageTransaction transaction(AFilename);
    if (RecordCount() == 0 && StgIsStorageFile(AFilename)) {
        // Nothing to add: a sound stored stream is kept byte for byte without being read.
        QString reason;
        if (InspectStoredStream(StgOpenStorage(AFilename, STGM_OPEN_READ), FStorageFolder, QStringLiteral("History"), reason) ==
            TStoredStream::Sound) {
            if (!LiveData())
                throw EAbort();
            transaction.Commit();
            return;
        }
    }
    // The stored lines are kept as bytes where they can be written back as they are.
    bool exists = false;
    historytext::TStoredText stored = ReadStoredForAppend(AFilename, FStorageFolder, FBID, ADeCodeStream, exists);
    int start = 0;
    if (!stored.IsEmpty()) {
        const int64_t last = RoundedMilliseconds(stored.LastRecord().LastVisited);
        for (int i = RecordCount() - 1; i >= 0; --i) {
            const int64_t delta = RoundedMilliseconds(FData.at(i).LastVisited) - last;
            if (delta > -2000 && delta < 2000) {
                start = i + 1;
                break;
            }
        }
    }
    if (exists && start == RecordCount()) {
        // Nothing new: the stored stream stays byte for byte, and the header is left to a
        // member that appends, so that an append with nothing new writes nothing at all.
        if (!LiveData())
            throw EAbort();
        transaction.Commit();
        return;
    }
    TQVT_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
    // Nothing old and nothing new leaves an empty stream, not the coding of an empty text.
    QByteArray bytes, index;
    qint64 kept = 0;
    if (stored.IsEmpty() && AAhead && AAhead->Count == RecordCount() && AAhead->Code == ACodeStream && start == 0) {
        bytes = AAhead->Bytes;
        index = AAhead->Index;
    } else if (!stored.IsEmpty() || start < RecordCount()) {
        try {
            // The stored bytes that stay are copied where they lie by the commit, not held here.
            bytes = historytext::CodeAppend(stored, FData, start, ACodeStream, &index, &kept);
        } catch (const EInputTooLarge &e) {
            // Written, the stream would not load: this browser's storage stays as it was.
            throw EStorageRefused(FBID, QStringLiteral("The %1 history stored in %2 was left as it was and not appended to: %3.")
                                            .arg(FStorageFolder, QDir::toNativeSeparators(AFilename), QString::fromUtf8(e.what())));
        }
    }
    WriteHistoryStream(AFilename, FStorageFolder, bytes, index, kept);
    transaction.Commit();
}

namespace {

// A sub-storage that a path operation opened, closed however the block is left.
struct TOpenFolder {
    TStructuredStorage *Folder;
    ~TOpenFolder()
    {
        try {
            Folder->Close();
        } catch (...) {
            // Only a root's commit raises, and this is no root.
        }
    }
};

// The records parsed from one piece of the text, before they are moved into the list: each
// piece's memory goes back to the system as soon as it is moved, so the two are not held at once.
using TRecordRun = std::vector<TURLRecord, TMappedAllocator<TURLRecord>>;

// Lines of the text in the order read, copied out of the decoder's buffer so that they can be
// parsed while the decoder goes on.
struct TLineBatch {
    QByteArray Bytes;
    std::vector<std::pair<qsizetype, qsizetype>> Lines;
    std::vector<QString> Texts;  // lines of the rarer encodings, already text
    historytext::TBytesToText Decode = nullptr;
    const void *Context = nullptr;
    TRecordRun Records;
};

// Parses batches on threads of its own, in any order; each batch keeps its place.
class TBatchParser {
public:
    explicit TBatchParser(TBrowserID AID) : FID(AID)
    {
        const unsigned threads = WorkerCount(4, 4);
        for (unsigned t = 0; t < threads; ++t) {
            try {
                FPool.emplace_back([this] { Work(); });
            } catch (const std::system_error &) {
                break;
            }
        }
    }
    ~TBatchParser() { Stop(); }
    void Add(std::unique_ptr<TLineBatch> ABatch)
    {
        if (FPool.empty()) {
            Parse(*ABatch);
            FBatches.push_back(std::move(ABatch));
            return;
        }
        std::unique_lock<std::mutex> guard(FLock);
        FBatches.push_back(std::move(ABatch));
        FReady.notify_one();
    }
    // Every batch parsed; the parser takes no more.
    std::vector<std::unique_ptr<TLineBatch>> Finish()
    {
        Stop();
        return std::move(FBatches);
    }
    // The batches so far are dropped (the text is read again from its start); the threads stay
    // for the batches to come, once what they parse now is done.
    void Discard()
    {
        std::unique_lock<std::mutex> guard(FLock);
        FIdle.wait(guard, [this] { return FBusy == 0; });
        FBatches.clear();
        FNext = 0;
    }

private:
    void Parse(TLineBatch &ABatch) const
    {
        ABatch.Records.reserve(ABatch.Lines.size() + ABatch.Texts.size());
        for (const auto &[at, size] : ABatch.Lines) {
            ABatch.Records.push_back(historytext::BytesToRecord(ABatch.Bytes.constData() + at, size, ABatch.Decode, ABatch.Context));
            ABatch.Records.back().Browser = FID;
        }
        for (const QString &text : ABatch.Texts) {
            ABatch.Records.push_back(historytext::TextToRecord(text));
            ABatch.Records.back().Browser = FID;
        }
        ABatch.Bytes = QByteArray();
        ABatch.Lines = {};
        ABatch.Texts = {};
    }
    void Work()
    {
        for (;;) {
            TLineBatch *batch;
            {
                std::unique_lock<std::mutex> guard(FLock);
                FReady.wait(guard, [this] { return FStopping || FNext < FBatches.size(); });
                if (FNext >= FBatches.size())
                    return;
                batch = FBatches[FNext++].get();
                ++FBusy;
            }
            Parse(*batch);
            std::unique_lock<std::mutex> guard(FLock);
            if (--FBusy == 0)
                FIdle.notify_all();
        }
    }
    void Stop()
    {
        {
            std::unique_lock<std::mutex> guard(FLock);
            FStopping = true;
            FReady.notify_all();
        }
        for (std::thread &t : FPool)
            t.join();
        FPool.clear();
    }
    TBrowserID FID;
    std::mutex FLock;
    std::condition_variable FReady;
    std::condition_variable FIdle;
    std::vector<std::unique_ptr<TLineBatch>> FBatches;
    size_t FNext = 0;
    size_t FBusy = 0;
    bool FStopping = false;
    std::vector<std::thread> FPool;
};

// Records are parsed from the lines as they come out of the decoder, on other threads while it
// goes on, so that neither the whole text nor a list of its lines is held at once, and the
// record array is allocated once at its final size. Empty, or what was wrong with the stream.
QString ReadRecords(QIODevice &AStream, TCodeStreamProcedure ACodeStream, TBrowserID AID, THistory &AData)
{
    constexpr qsizetype kBatchBytes = qsizetype(1) << 20;
    TBatchParser parser(AID);
    std::unique_ptr<TLineBatch> batch;
    qsizetype count = 0;
    auto flush = [&] {
        if (batch)
            parser.Add(std::move(batch));
        batch.reset();
    };
    historytext::TLineReader reader(
        [&] {
            batch.reset();
            parser.Discard();
            count = 0;
        },
        [&](const historytext::TLineReader::TLine &ALine) {
            if (!batch) {
                batch = std::make_unique<TLineBatch>();
                batch->Bytes.reserve(kBatchBytes + 4096);
            }
            if (ALine.IsText) {
                batch->Texts.push_back(ALine.Text.toString());
            } else {
                batch->Decode = ALine.Decode;
                batch->Context = ALine.Context;
                batch->Lines.emplace_back(batch->Bytes.size(), ALine.Size);
                batch->Bytes.append(ALine.Bytes, ALine.Size);
            }
            ++count;
            if (batch->Bytes.size() >= kBatchBytes || batch->Texts.size() >= 8192)
                flush();
        });
    bool valid = true;
    const QString problem = DamageOf([&] { valid = historytext::ReadStreamText(AStream, ACodeStream, reader, true); });
    flush();
    std::vector<std::unique_ptr<TLineBatch>> batches = parser.Finish();
    if (!valid)
        return QStringLiteral("is not valid text");
    // The lines read before a damage are kept: what could be read is listed.
    AData.reserve(AData.size() + count);
    for (std::unique_ptr<TLineBatch> &b : batches) {
        for (TURLRecord &r : b->Records)
            AData.append(std::move(r));
        b.reset();
    }
    return problem;
}

// A stream coded in blocks of whole lines (model/ZStream.h) is decoded and parsed a block at a
// time on several threads. False when it is not so coded, or anything in it is out of the
// ordinary (damage, a rare encoding, a block that ends inside a line, the limits): the serial
// read then gives the records, or says what was wrong, as it always has.
bool ReadRecordsInBlocks(const QByteArray &ACoded, TBrowserID AID, THistory &AData)
{
    // The blocks written here hold about 1 MiB of text; far more is no block of ours.
    constexpr qsizetype kMaxBlockText = qsizetype(64) << 20;
    const QByteArray head = zstream::FirstBytes(ACoded, 3);
    std::mutex lock;
    std::vector<TRecordRun> parsed;
    // A stream above its budget stops here, and the serial read says so.
    const int64_t budget = HistoryTextBudget(ACoded.size());
    std::atomic<int64_t> cost{0};
    int64_t lines = 0;
    size_t blocks = 0;
    const bool decoded = zstream::DecodeBlocks(ACoded, kMaxBlockText, [&](size_t AIndex, const char *AText, qsizetype ASize) {
        // The first block starts the text (and has its byte-order mark); none ends inside a line.
        // A text shorter than the last stretch has an empty first block, and is read serially.
        if (ASize == 0 || AText[ASize - 1] != '\n')
            return false;
        TRecordRun records;
        records.reserve(size_t(std::count(AText, AText + ASize, '\n')));
        historytext::TLineReader reader(nullptr, [&](const historytext::TLineReader::TLine &ALine) {
            records.push_back(ALine.IsText ? historytext::TextToRecord(ALine.Text)
                                           : historytext::BytesToRecord(ALine.Bytes, ALine.Size, ALine.Decode, ALine.Context));
            records.back().Browser = AID;
        });
        if (AIndex > 0 && !reader.ContinueText(head))
            return false;
        reader.write(AText, ASize);
        if (!reader.Finish())
            return false;
        const int64_t blockCost = HistoryTextCost(ASize, int64_t(records.size()));
        if (cost.fetch_add(blockCost) + blockCost > budget)
            return false;
        const std::lock_guard<std::mutex> guard(lock);
        if (parsed.size() <= AIndex)
            parsed.resize(AIndex + 1);
        parsed[AIndex] = std::move(records);
        return true;
    }, blocks);
    if (!decoded)
        return false;
    for (const TRecordRun &records : parsed)
        lines += int64_t(records.size());
    AData.reserve(AData.size() + qsizetype(lines));
    for (TRecordRun &records : parsed) {
        for (TURLRecord &r : records)
            AData.append(std::move(r));
        records = {};
    }
    return true;
}

} // namespace

bool TQVT_Browser::LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream)
{
    BeginLoad(AFilename, AReadHeader, ACodeStream);
    if (!StgIsStorageFile(AFilename))
        return true;
    TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READ));
    QString damage;
    if (InspectStoredStream(root._IStorage(), FStorageFolder, QStringLiteral("History"), damage) ==
        TStoredStream::Damaged) {
        SetDataAvailable(false);
        ReportLoadProblem(AFilename, QStringLiteral("is damaged (%1)").arg(damage));
        return false;
    }
    TStructuredStorage *folder = nullptr;
    try {
        folder = root.OpenSubStorage(FStorageFolder, STGM_OPEN_READ, false);
    } catch (const EPlatformError &e) {
        logging::Skipped(lcStorage, AFilename,
                         QStringLiteral("%1 does not open (%2): no records").arg(FStorageFolder, e.Message()));
        folder = nullptr;
    }
    if (!folder)
        return true;
    const TOpenFolder closer{folder};
    std::unique_ptr<TStorageStream> stream(folder->OpenStream(QStringLiteral("History"), STGM_OPEN_READ, false));
    QString problem;
    if (stream)
        problem = ReadRecords(*stream, ACodeStream, FBID, FData);
    stream.reset();
    SetDataAvailable(RecordCount() > 0);
    ReportLoadProblem(AFilename, problem);
    return problem.isEmpty();
}

void TQVT_Browser::ReportLoadProblem(const QString &AFilename, const QString &AProblem)
{
    if (AProblem.isEmpty())
        return;
    logging::Skipped(lcStorage, AFilename,
                     QStringLiteral("%1/History %2: %3")
                         .arg(FStorageFolder, AProblem,
                              RecordCount() > 0 ? QStringLiteral("the records before it are kept")
                                                : QStringLiteral("no records")));
    FLoadProblem = QStringLiteral("the %1 history stored in %2 %3")
                       .arg(FStorageFolder.isEmpty() ? QStringLiteral("root") : FStorageFolder,
                            QDir::toNativeSeparators(AFilename), AProblem);
}

void TQVT_Browser::BeginLoad(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream)
{
    FData.clear();
    FLoadProblem.clear();
    TQVT_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
}

bool TQVT_Browser::LoadRecords(const QByteArray *AStream, TCodeStreamProcedure ACodeStream)
{
    if (!AStream)
        return true;
    QByteArray bytes = *AStream;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    QString problem;
    if (ACodeStream != ZDecodeStream || !ReadRecordsInBlocks(bytes, FBID, FData))
        problem = ReadRecords(stream, ACodeStream, FBID, FData);
    SetDataAvailable(RecordCount() > 0);
    ReportLoadProblem(StorageFilename(), problem);
    return problem.isEmpty();
}

std::vector<std::optional<QByteArray>> ReadHistoryStreams(const QString &AFilename, const QStringList &AFolders,
                                                          std::vector<bool> *AUnread)
{
    std::vector<std::optional<QByteArray>> result(size_t(AFolders.size()));
    if (AUnread)
        AUnread->assign(size_t(AFolders.size()), false);
    if (!StgIsStorageFile(AFilename))
        return result;
    TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READ));
    for (qsizetype i = 0; i < AFolders.size(); ++i) {
        // A stream the directory cannot give is read by its component's own load, which names it.
        QString damage;
        if (InspectStoredStream(root._IStorage(), AFolders[i], QStringLiteral("History"), damage) ==
            TStoredStream::Damaged) {
            if (AUnread)
                (*AUnread)[size_t(i)] = true;
            continue;
        }
        TStructuredStorage *folder = nullptr;
        try {
            folder = root.OpenSubStorage(AFolders[i], STGM_OPEN_READ, false);
        } catch (const EPlatformError &e) {
            logging::Skipped(lcStorage, AFilename,
                             QStringLiteral("%1 does not open (%2): no records").arg(AFolders[i], e.Message()));
            folder = nullptr;
        }
        if (!folder)
            continue;
        const TOpenFolder closer{folder};
        std::unique_ptr<TStorageStream> stream(folder->OpenStream(QStringLiteral("History"), STGM_OPEN_READ, false));
        if (!stream)
            continue;
        // The coded bytes are small beside their text; a stream too large is refused by the
        // decoder as it would be when read from the file.
        const int64_t size = stream->size();
        if (const int64_t budget = HistoryTextBudget(size); size > budget)
            throw EInputTooLarge(QStringLiteral("The record stream"), size, budget);
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        stream->seek(0);
        qsizetype at = 0;
        try {
            while (at < bytes.size()) {
                const qint64 n = stream->Read(bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += qsizetype(n);
            }
        } catch (const EPlatformError &) {
            // A damaged stream is read by its component's own load, which keeps what comes
            // before the damage and names it.
            if (AUnread)
                (*AUnread)[size_t(i)] = true;
            continue;
        }
        bytes.truncate(at);
        result[size_t(i)] = std::move(bytes);
    }
    return result;
}

std::vector<bool> EmptyHistoryStreams(const QString &AFilename, const QStringList &AFolders)
{
    std::vector<bool> empty(size_t(AFolders.size()), true);
    if (!QFileInfo::exists(AFilename))
        return empty;
    try {
        if (!StgIsStorageFile(AFilename))
            return std::vector<bool>(size_t(AFolders.size()), false);
        TStructuredStorage root(nullptr, StgOpenStorage(AFilename, STGM_OPEN_READ));
        for (qsizetype i = 0; i < AFolders.size(); ++i) {
            QString damage;
            if (InspectStoredStream(root._IStorage(), AFolders[i], QStringLiteral("History"), damage) ==
                TStoredStream::Damaged) {
                empty[size_t(i)] = false;
                continue;
            }
            TStructuredStorage *folder = root.OpenSubStorage(AFolders[i], STGM_OPEN_READ, false);
            if (!folder)
                continue;
            const TOpenFolder closer{folder};
            const std::unique_ptr<TStorageStream> stream(folder->OpenStream(QStringLiteral("History"), STGM_OPEN_READ, false));
            empty[size_t(i)] = !stream || stream->size() == 0;
        }
    } catch (const EPlatformError &) {
        // A file that does not open is the append's to report; nothing is coded ahead for it.
        return std::vector<bool>(size_t(AFolders.size()), false);
    }
    return empty;
}

void LoadComponents(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream,
                    const QList<TQVT_Browser *> &AComponents)
{
    QStringList folders;
    for (const TQVT_Browser *component : AComponents)
        folders << component->StorageFolder();
    std::vector<bool> unread;
    std::vector<std::optional<QByteArray>> streams = ReadHistoryStreams(AFilename, folders, &unread);
    for (TQVT_Browser *component : AComponents)
        component->BeginLoad(AFilename, AReadHeader, ACodeStream);
    const int count = int(AComponents.size());
    // One thread per stream that holds something, as many as the machine runs at once; each
    // stream's own threads are its share of the machine by its size, so that they are no more
    // than the machine runs either (each thread's decoding keeps memory of its own).
    size_t busy = 0;
    qsizetype coded = 0;
    for (const std::optional<QByteArray> &stream : streams) {
        busy += stream && !stream->isEmpty();
        coded += stream ? stream->size() : 0;
    }
    const unsigned machine = WorkerCount(SIZE_MAX);
    ForEachOnThreads(size_t(count), WorkerCount(busy), [&](size_t c) {
        std::optional<QByteArray> &stream = streams[c];
        const TThreadShare share(unsigned(stream && coded > 0 ? double(machine) * double(stream->size()) / double(coded) + 0.5 : 1));
        AComponents[int(c)]->LoadRecords(stream ? &*stream : nullptr, ACodeStream);
        // Its coded bytes are not held while the other streams go on.
        stream.reset();
    });
    bool noHeader = false;
    for (int c = 0; c < count; ++c)
        if (unread[size_t(c)])
            AComponents[c]->LoadFromStorage(AFilename, noHeader, ACodeStream);
}
