#include "readers/Zentu.QVT.Component.Browsers.h"
#include "model/RecordInstant.h"
#include "readers/chromium/Zentu.QVT.Component.Brave.h"
#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "readers/ie/Zentu.QVT.Component.Edge.h"
#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"
#include "readers/mozilla/Zentu.QVT.Component.Firefox.h"
#include "readers/ie/Zentu.QVT.Component.IE.h"
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "readers/mozilla/Zentu.QVT.Component.PaleMoon.h"
#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "readers/mozilla/Zentu.QVT.Component.SeaMonkey.h"
#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"
#include "readers/chromium/Zentu.QVT.Component.Yandex.h"
#include "model/Zentu_SS.h"
#include "platform/Logging.h"
#include "platform/Process.h"
#include "support/ExaminedFolder.h"
#include "support/FileHelpers.h"
#include "support/Threads.h"
#include "support/WindowsProfile.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include <future>
#include <system_error>
#include <thread>
#include "readers/common/UserFolder.h"
#include <QDir>
#include <QFileInfo>
#include "platform/Errors.h"
#include <exception>
#include <optional>
#include <stdexcept>
#include <QScopeGuard>

namespace {
// The convention of the lines a history file holds (a file whose header does not say holds local
// times of this zone in this code page) into AStored; true when an append with ATimesAreLocal here
// would write another. A file that is not there yet takes the writer's.
bool ForeignConvention(const QString &AFilename, bool ATimesAreLocal, TStorageInfoRecord &AStored)
{
    if (!StgIsStorageFile(AFilename))
        return false;
    TStorageInfoRecord mine;
    SetWritingConvention(mine, ATimesAreLocal);
    try {
        ReadStorageInfo(AFilename, AStored);
    } catch (const std::exception &) {
        // A header that does not open: the file is refused by the append itself.
        return false;
    }
    if (AStored.TimeKind.isEmpty()) {
        SetWritingConvention(AStored, true);
    }
    const bool local = AStored.TimeKind == QLatin1String("local");
    return AStored.TimeKind != mine.TimeKind || AStored.CodePage != mine.CodePage ||
           (local && AStored.TimeZone != mine.TimeZone);
}
} // namespace

TQVT_Browsers::TQVT_Browsers(QObject *AOwner) : TQVT_Browser(AOwner)
{
    FIE = new TQVT_IE(this);
    FE = new TQVT_Edge(this);
    FMF = new TQVT_Firefox(this);
    FGC = new TQVT_Chrome(this);
    FO = new TQVT_Opera(this);
    FAS = new TQVT_Safari(this);
    FV = new TQVT_Vivaldi(this);
    FY = new TQVT_Yandex(this);
    FSM = new TQVT_SeaMonkey(this);
    FPM = new TQVT_PaleMoon(this);
    FEC = new TQVT_EdgeChromium(this);
    FB = new TQVT_Brave(this);
}

TQVT_Browsers::~TQVT_Browsers()
{
    // Destructors do not throw (one that did would end the program), so no guard is needed.
    for (TQVT_Browser *member : Members())
        delete member;
}

QList<TQVT_Browser *> TQVT_Browsers::Members() const
{
    return {FIE, FE, FMF, FGC, FO, FAS, FV, FY, FSM, FPM, FEC, FB};
}

TQVT_Browser *TQVT_Browsers::Member(TBrowserID ABrowser) const
{
    for (TQVT_Browser *member : Members())
        if (member->BrowserID() == ABrowser)
            return member;
    return nullptr;
}

void TQVT_Browsers::Clear()
{
    TQVT_Browser::Clear();
    ClearMembers();
    FAhead.clear();
}

void TQVT_Browsers::ClearMembers()
{
    for (TQVT_Browser *member : Members())
        member->Clear();
}

// The records of the members before ABrowser in member order (all of them for none): the
// members finish in that order, and only finished members are counted.
void TQVT_Browsers::Progress(TBrowserID ABrowser)
{
    if (!FOnProgress)
        return;
    int total = 0;
    for (TQVT_Browser *member : Members()) {
        if (member->BrowserID() == ABrowser)
            break;
        total += member->RecordCount();
    }
    FOnProgress(ABrowser, total);
}

void TQVT_Browsers::SetEveryVisit(bool AValue)
{
    FEveryVisit = AValue;
    for (TQVT_ChromiumReader *member : std::initializer_list<TQVT_ChromiumReader *>{FGC, FO, FV, FY, FEC, FB})
        member->SetEveryVisit(AValue);
}

TReadFailures TQVT_Browsers::ReadMember(TQVT_Browser *AMember, const std::function<void()> &ARead)
{
    TReadFailures failures;
    TReadFailureScope scope;
    try {
        ARead();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        const auto *fault = dynamic_cast<const TSourceFault *>(&e);
        failures.append({AMember->BrowserID(), fault ? fault->File() : QString(),
                         fault ? fault->Reason() : QString::fromUtf8(e.what())});
        // What was read before the failure is kept, in the order a finished refresh leaves.
        AMember->Sort(false);
    }
    for (TReadFailure failure : scope.Failures()) {
        failure.Browser = AMember->BrowserID();
        failures.append(failure);
    }
    return failures;
}

void TQVT_Browsers::RefreshData()
{
    Clear();
    FFailures.clear();
    // An empty profile folder means this user's own places; otherwise every member reads the
    // copied folder's places of its system, and nothing of this user's.
    const TUserFolderKind kind = FProfileFolder.isEmpty() ? TUserFolderKind::None : RecognizeUserFolder(FProfileFolder);
    if (!FProfileFolder.isEmpty() && kind == TUserFolderKind::None)
        throw std::runtime_error(QStringLiteral("%1: not a user folder; looked for %2")
                                     .arg(FProfileFolder, UserFolderKindsLookedFor())
                                     .toStdString());
    // A Linux or macOS home is read through the members' standard places below it, where Internet
    // Explorer and legacy Edge have none.
    const bool home = kind == TUserFolderKind::MacHome || kind == TUserFolderKind::LinuxHome;
    SetMembersHome(home ? THome{kind == TUserFolderKind::MacHome ? THomeSystem::MacOS : THomeSystem::Linux,
                                QDir::cleanPath(QFileInfo(FProfileFolder).absoluteFilePath())}
                        : THome());
    const TWindowsProfile profile(kind == TUserFolderKind::WindowsProfile ? FProfileFolder : QString());
    const bool examine = kind == TUserFolderKind::WindowsProfile;
    // Every path taken from an examined folder, of whichever system, is used only inside it.
    const TExaminedFolderScope confine(FProfileFolder.isEmpty() ? QString()
                                                                : QDir::cleanPath(QFileInfo(FProfileFolder).absoluteFilePath()));

    // An examined profile keeps Internet Explorer's newer history in its WebCache database; the
    // URL history service would report this machine's user, not the profile's.
    if (examine)
        FIE->SetUseWebCache(true);
    if (!home) {
        FIE->SetProfileFolder(FProfileFolder);
        FE->SetProfileFolder(FProfileFolder);
    }

    const QString local = examine ? profile.LocalAppData() : QString();
    const QString roaming = examine ? profile.RoamingAppData() : QString();
    // In a profile scan, a browser that read nothing says where it looked (after its read: the
    // Firefox member finds an old history.dat only then).
    const auto foundNothing = [examine](TQVT_Browser *AMember, const QString &APath) {
        if (examine && AMember->Files().isEmpty() && AMember->RecordCount() == 0)
            logging::Skipped(lcReaders, APath,
                             QStringLiteral("%1 in the profile: nothing of %2 read")
                                 .arg(QFileInfo(APath).isDir() ? QStringLiteral("no history files found")
                                                               : QStringLiteral("no such folder"),
                                      BrowserNames[AMember->BrowserID()]));
    };
    // A symbolic link in an examined home may point anywhere, this machine's own folders included.
    const auto keepInside = [this, home](TQVT_Browser *AMember) {
        if (home)
            AMember->SetFiles(FilesInsideFolder(AMember->Files(), FProfileFolder));
    };
    // AFind lists the member's files under APath; the member then reads them.
    const auto read = [&foundNothing, &keepInside](TQVT_Browser *AMember, const QString &APath,
                                                    std::function<void()> AFind) -> std::function<void()> {
        return [AMember, APath, AFind, &foundNothing, &keepInside] {
            AFind();
            keepInside(AMember);
            AMember->RefreshData();
            foundNothing(AMember, APath);
        };
    };
    const auto scan = [&read](auto *AMember, const QString &APath) {
        return read(AMember, APath, [AMember, APath] { AMember->ScanFiles(APath); });
    };
    // Vivaldi and Yandex search a given folder itself; in a profile they are read profile by profile.
    const auto scanUserData = [&read](TQVT_ChromiumReader *AMember, const QString &ALocal) {
        return read(AMember, ALocal, [AMember, ALocal] { AMember->ScanUserData(ALocal); });
    };
    for (TQVT_MozillaReader *mozilla : std::initializer_list<TQVT_MozillaReader *>{FMF, FSM, FPM})
        mozilla->SetExaminedProfile(examine ? profile.Folder() : QString());
    // In member order; the Internet Explorer and Edge members find their sources themselves, and
    // have none in a Linux or macOS home.
    const std::vector<std::function<void()>> reads = {
        [this, home] { if (!home) FIE->RefreshData(); }, [this, home] { if (!home) FE->RefreshData(); },
        scan(FMF, roaming), scan(FGC, local), scan(FO, roaming), scan(FAS, roaming), scanUserData(FV, local),
        scanUserData(FY, local), scan(FSM, roaming), scan(FPM, roaming), scan(FEC, local), scan(FB, local)};
    ReadMembers(reads, FProfileFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(FProfileFolder).absoluteFilePath()),
                [this] { MergeMembers(); });
    Progress(bidNone);
}

// Every member reads its own files into its own list and working copies, so they read side by
// side, each on a thread of its own (each opens its own SQLite connections, as the library's
// threading mode asks). Progress and the failures of the sources are reported in member order
// as the members finish; a silent abort ends the scan as a run one after another ends it. Once
// every member has read, AAfterReads runs while the members that code ahead still code.
void TQVT_Browsers::ReadMembers(const std::vector<std::function<void()>> &AReads, const QString &AExamined,
                                const std::function<void()> &AAfterReads)
{
    const QList<TQVT_Browser *> members = Members();
    // The library is loaded once, before the threads ask for it.
    LoadSQLiteLibrary(FSQLITEDLL);
    const size_t count = AReads.size();
    std::vector<TReadFailures> failures(count);
    std::vector<std::exception_ptr> aborts(count);
    std::vector<std::thread> threads(count);
    std::vector<std::promise<void>> read(count);
    FAhead.assign(count, TCodedAhead());
    std::vector<bool> ahead(count, false);
    if (!FAppendTarget.isEmpty()) {
        QStringList folders;
        for (size_t m = 0; m < count; ++m)
            folders << members[qsizetype(m)]->StorageFolder();
        ahead = EmptyHistoryStreams(FAppendTarget, folders);
    }
    for (size_t m = 0; m < count; ++m)
        members[qsizetype(m)]->SetCodeWhileReading(ahead[m]);
    auto run = [&](size_t AIndex) {
        // The confinement to an examined folder holds per thread.
        const TExaminedFolderScope confine(AExamined);
        TQVT_Browser *member = members[qsizetype(AIndex)];
        try {
            failures[AIndex] = ReadMember(member, AReads[AIndex]);
        } catch (...) {
            aborts[AIndex] = std::current_exception();
        }
        read[AIndex].set_value();
        if (aborts[AIndex] || !ahead[AIndex] || member->RecordCount() == 0) {
            // What was coded while reading goes unused, and its threads stop.
            member->SetCodeWhileReading(false);
            return;
        }
        // The members still reading come first: the scan waits for them, not for this.
        YieldToOtherThreads();
        try {
            FAhead[AIndex] = member->CodeAhead(ZCodeStream);
        } catch (const std::exception &) {
            // The append codes the list again, and reports what fails then.
            FAhead[AIndex] = TCodedAhead();
        }
    };
    const auto joinAll = [&threads] {
        for (std::thread &t : threads)
            if (t.joinable())
                t.join();
    };
    for (size_t m = 0; m < count; ++m) {
        try {
            threads[m] = std::thread(run, m);
        } catch (const std::system_error &) {
            run(m);  // no thread to be had: this one reads it
        }
    }
    try {
        for (size_t m = 0; m < count; ++m) {
            Progress(members[qsizetype(m)]->BrowserID());
            read[m].get_future().wait();
            if (aborts[m])
                std::rethrow_exception(aborts[m]);
            FFailures.append(failures[m]);
        }
        AAfterReads();
    } catch (...) {
        joinAll();
        throw;
    }
    joinAll();
}

void TQVT_Browsers::SetMembersHome(const THome &AHome)
{
    for (TQVT_SQLiteReader *member : std::initializer_list<TQVT_SQLiteReader *>{FMF, FGC, FO, FV, FY, FSM, FPM, FEC, FB})
        member->SetHome(AHome);
    FAS->SetHome(AHome);
}

// The merged list refers to the records instead of copying them: its own (those of a file's
// stream of no browser, which lead) and the members'. The marks and checks are clear, as the
// lists were just read.
void TQVT_Browsers::MergeMembers()
{
    std::vector<TQVT_Browser *> lists;
    const bool own = !FData.isEmpty();
    if (own)
        lists.push_back(this);
    for (TQVT_Browser *member : Members())
        if (member->RecordCount() > 0)
            lists.push_back(member);
    std::vector<uint8_t> from;
    const bool merged = !own && MergeStrictLists(lists, from);
    qsizetype count = 0;
    for (const TQVT_Browser *list : lists)
        count += list->RecordCount();
    std::vector<TRecordRef> refs(static_cast<size_t>(count));
    if (merged) {
        std::vector<uint32_t> next(lists.size(), 0);
        for (size_t k = 0; k < refs.size(); ++k)
            refs[k] = {next[from[k]]++, from[k]};
    } else {
        size_t k = 0;
        for (size_t l = 0; l < lists.size(); ++l)
            for (int i = 0; i < lists[l]->RecordCount(); ++i)
                refs[k++] = {uint32_t(i), uint32_t(l)};
    }
    std::vector<uint8_t>().swap(from);
    ReferTo(std::move(lists), std::move(refs));
    CountAdded(count);
    if (!merged)
        Sort(false);
}

// Members' lists each in strict order, with no record of one at the time of a record of another,
// have one sorted order together, the one the sort of them all leaves: they are merged by
// reference. AFrom: the list each record of the merged list comes from, in order. False for
// anything else, left to the sort.
bool TQVT_Browsers::MergeStrictLists(const std::vector<TQVT_Browser *> &ALists, std::vector<uint8_t> &AFrom)
{
    struct THead {
        size_t List;
        int At;
    };
    std::vector<THead> heads;
    qsizetype total = 0;
    for (size_t l = 0; l < ALists.size(); ++l) {
        heads.push_back({l, 0});
        total += ALists[l]->RecordCount();
    }
    const auto timeAt = [&ALists](const THead &AHead) { return LastInstant(ALists[AHead.List]->RecordAt(AHead.At)); };
    AFrom.clear();
    AFrom.reserve(size_t(total));
    while (!heads.empty()) {
        size_t least = 0;
        for (size_t h = 1; h < heads.size(); ++h) {
            const int c = CompareVisitTimes(timeAt(heads[h]), timeAt(heads[least]));
            if (c == 0)
                return false;
            if (c < 0)
                least = h;
        }
        THead &head = heads[least];
        AFrom.push_back(uint8_t(head.List));
        const TDateTime taken = timeAt(head);
        if (++head.At == ALists[head.List]->RecordCount())
            heads.erase(heads.begin() + qsizetype(least));
        else if (CompareVisitTimes(timeAt(head), taken) <= 0)
            return false;
    }
    return true;
}

bool TQVT_Browsers::LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream)
{
    Clear();
    // A writer's lock is waited for, and the file is not held while it is read.
    const StgReaderWait reader(kHistoryWriterWaitMs);
    TQVT_Browser::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
    {
        // Lines without a byte-order mark are in the code page the header names, if it names one.
        const TAnsiCodePageScope codePage(StorageInfo().CodePage);
        // One read of the file; the members' streams are decoded side by side.
        LoadComponents(AFilename, AReadHeader, ACodeStream, Members());
    }
    // A file that does not say how its times were written holds local times of this zone.
    TTimeKind kind = TTimeKind::Local;
    StatedConvention(StorageInfo(), kind);
    for (TQVT_Browser *member : Members())
        member->ResolveLoadedTimes(kind, StorageInfo().TimeZone);
    MergeMembers();
    return true;
}

void TQVT_Browsers::SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                  TCodeStreamProcedure ACodeStream)
{
    TStorageTransaction transaction(AFilename);
    for (TQVT_Browser *member : Members())
        member->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
    transaction.Commit();
}

void TQVT_Browsers::AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                    TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream)
{
    FStorageRefusals.clear();
    // What was coded ahead is taken once, and only for the file it was coded for.
    std::vector<TCodedAhead> ahead;
    ahead.swap(FAhead);
    if (AFilename != FAppendTarget)
        ahead.clear();
    // A file made by this append takes the writer's convention.
    const bool existed = StgIsStorageFile(AFilename);
    TStorageTransaction transaction(AFilename);
    const QList<TQVT_Browser *> members = Members();
    // One file, one convention: new lines onto a file of another zone, time kind or code page are
    // written in the file's, and its header keeps saying so.
    TStorageInfoRecord stored;
    const bool foreign = existed && !members.isEmpty() && ForeignConvention(AFilename, members.first()->ConvertTimeToLocal(), stored);
    std::optional<TAnsiCodePageScope> codePage;
    // The merged list shows the members' records: their times as read are put back after the
    // append has written them in the file's convention.
    std::vector<std::vector<TRecordTimes>> read;
    if (foreign) {
        ahead.clear();
        codePage.emplace(stored.CodePage);
        TTimeKind kind = TTimeKind::Local;
        StatedConvention(stored, kind);
        for (TQVT_Browser *member : members) {
            read.push_back(member->Times());
            member->ExpressTimes(kind, stored.TimeZone);
            member->KeepStorageConvention(true, stored);
        }
    }
    const auto release = qScopeGuard([&] {
        for (qsizetype m = 0; m < members.size(); ++m) {
            members[m]->KeepStorageConvention(false);
            if (size_t(m) < read.size())
                members[m]->RestoreTimes(read[size_t(m)]);
        }
    });
    for (qsizetype m = 0; m < members.size(); ++m) {
        TQVT_Browser *member = members[m];
        try {
            member->AppendToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream, ADeCodeStream,
                                    size_t(m) < ahead.size() ? &ahead[size_t(m)] : nullptr);
        } catch (const EStorageRefused &e) {
            FStorageRefusals.append(TStorageRefusal{member->BrowserID(), QString::fromUtf8(e.what())});
            logging::Skipped(lcStorage, AFilename, QString::fromUtf8(e.what()));
            // A scan reports it with the sources it could not read.
            AddFailure(TReadFailure{member->BrowserID(), QString(), QString::fromUtf8(e.what())});
        }
    }
    transaction.Commit();
}

int TQVT_Browsers::GetBRC(TBrowserID ABrowser) const
{
    if (ABrowser == bidNone)
        return 0;
    const TQVT_Browser *member = Member(ABrowser);
    return member ? member->RecordCount() : 0;
}

QString TQVT_Browsers::GetEXE(TBrowserID ABrowser) const
{
    if (ABrowser == bidNone)
        return QString();
    const TQVT_Browser *member = Member(ABrowser);
    return member ? member->BrowserEXE() : QString();
}

void TQVT_Browsers::SetSQLITEDLL(const QString &AValue)
{
    FSQLITEDLL = AValue;
    FMF->SetSQLITEDLL(AValue);
    FGC->SetSQLITEDLL(AValue);
    FO->SetSQLITEDLL(AValue);
    FV->SetSQLITEDLL(AValue);
    FY->SetSQLITEDLL(AValue);
    FSM->SetSQLITEDLL(AValue);
    FPM->SetSQLITEDLL(AValue);
    FEC->SetSQLITEDLL(AValue);
    FB->SetSQLITEDLL(AValue);
}

void TQVT_Browsers::SetMembersConvertTimeToLocal(bool AValue)
{
    for (TQVT_Browser *member : Members())
        member->SetConvertTimeToLocal(AValue);
    FIE->SetSourcesConvertTimeToLocal(AValue);
    FE->SetSourcesConvertTimeToLocal(AValue);
}
