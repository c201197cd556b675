#pragma once
#include "model/RecordInstant.h"
#include "model/Zentu.QVT.Lib.Common.h"
#include "model/CodingWhileRead.h"
#include "platform/Errors.h"
// The record codec, the stream routines and the zlib procedures belong to this unit's interface.
#include "model/HistoryText.h"
#include "model/RecordCodec.h"
#include "model/ZStream.h"
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// One browser's stored records that an append refused to touch (a damaged stream): the file
// keeps them as they were and the other browsers' records are appended.
class EStorageRefused : public EFOpenError {
public:
    EStorageRefused(TBrowserID ABrowser, const QString &AMessage) : EFOpenError(AMessage), FBrowser(ABrowser) {}
    TBrowserID Browser() const { return FBrowser; }
private:
    TBrowserID FBrowser;
};

struct TStorageRefusal {
    TBrowserID Browser = bidNone;
    QString Reason;
};

// A component that owns one browser's list of history records.
class TQVT_Browser : public TQVT_Component {
public:
    explicit TQVT_Browser(QObject *AOwner);
    ~TQVT_Browser() override;

    void Clear() override;
    void SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                       TCodeStreamProcedure ACodeStream) override;
    // False when the stored stream is damaged: the records before the damage are kept, and
    // LoadProblem says what was wrong.
    bool LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream) override;
    QString LoadProblem() const { return FLoadProblem; }
    // One commit for the header and the stream, under the file's lock from the read of the stored
    // stream on (joining the caller's transaction when there is one). A damaged stored stream
    // raises EStorageRefused before anything is written.
    virtual void AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                                 TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream);
    // The list's stream coded ahead of an append onto a stream that holds nothing yet (a first
    // scan into a file), on the thread that read the list while others still read theirs.
    struct TCodedAhead {
        int Count = -1;
        TCodeStreamProcedure Code = nullptr;
        QByteArray Bytes;
        QByteArray Index;  // the stream's index (historytext::IndexStreamName), empty for none
    };
    TCodedAhead CodeAhead(TCodeStreamProcedure ACodeStream);
    // A scan's member whose stored stream holds nothing codes its list while it reads it, where
    // its reader hands the records on as they come (RecordsRead); CodeAhead then takes that coding
    // when it is what the append would write.
    void SetCodeWhileReading(bool AValue);
    // As AppendToStorage; AAhead, coded from this list as it stands with ACodeStream, is written
    // as it is when the stored stream turns out to hold nothing.
    void AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                         TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream,
                         const TCodedAhead *AAhead);
    virtual QString GetBrowserEXE() const;

    // A load in two steps, for loading several components from one read of the file: the state
    // of a load (the base step, which may read the header), then the records from the coded
    // bytes of this component's stream (nullptr: the file holds none). The second step touches
    // only this component, so components may take it on threads of their own.
    void BeginLoad(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream);
    // False (LoadProblem says why) as LoadFromStorage.
    bool LoadRecords(const QByteArray *AStream, TCodeStreamProcedure ACodeStream);

    void AddRecord(const TURLRecord &ARecord);
    // Records put in the list without AddRecord (as many at once), for RecordsAdded.
    static void CountAdded(int64_t ACount);
    // Records added by AddRecord in this process so far, on any thread; a busy window counts with it.
    static int64_t RecordsAdded();
    TURLRecord GetRecord(int AIndex) const { return RecordAt(AIndex); }
    // Read access without a copy, for views that show many rows.
    const TURLRecord &RecordAt(int AIndex) const
    {
        if (!FRefers)
            return FData[AIndex];
        const TRecordRef ref = FRefs[size_t(AIndex)];
        return FBases[ref.Source][ref.Index];
    }
    int RecordCount() const { return FRefers ? int(FRefs.size()) : int(FData.size()); }
    // Hands the list over, leaving the component empty. A list that refers to records
    // (ReferTo) hands over only its own: the others stay their lists'.
    THistory TakeRecords()
    {
        DropReferences();
        return std::move(FData);
    }
    void Sort(bool ADescending);
    // The records' times as a history file of that convention holds them (model/RecordInstant.h):
    // the offsets of loaded lines worked out, or the times written anew before an append.
    void ResolveLoadedTimes(TTimeKind AKind, const QByteArray &AZoneId)
    {
        ResolveOffsets(FData.data(), FData.size(), AKind, AZoneId);
    }
    void ExpressTimes(TTimeKind AKind, const QByteArray &AZoneId)
    {
        ExpressTimesAs(FData.data(), FData.size(), AKind, AZoneId);
    }
    // The records' times as they stand, to be put back after ExpressTimes.
    struct TRecordTimes {
        TDateTime First, Last;
        int16_t FirstOffset, LastOffset;
        TTimeKind Kind;
    };
    std::vector<TRecordTimes> Times() const;
    void RestoreTimes(const std::vector<TRecordTimes> &ATimes);
    void Search(const QString &AText);
    void SetChecked(int AIndex, bool AValue);

    TBrowserID BrowserID() const { return FBID; }
    const QStringList &Files() const { return FFiles; }
    void SetFiles(const QStringList &AFiles) { FFiles = AFiles; }
    QString Temp() const { return FTemp; }
    void SetTemp(const QString &AValue);
    QString StorageFolder() const { return FStorageFolder; }
    void SetStorageFolder(const QString &AValue) { FStorageFolder = AValue; }
    QString BrowserEXE() const { return GetBrowserEXE(); }

protected:
    // Sets the identifier and the sub-storage name that goes with it.
    void SetBrowserID(TBrowserID AID);
    int FindRecord(const TURLRecord &ARecord) const;
    void ReportLoadProblem(const QString &AFilename, const QString &AProblem);
    // A reader that adds records in the order it reads them, newest first, calls this as it goes,
    // and with AAll at the end of each source, before the list is sorted: with coding while
    // reading set, the records added since the last call are handed on.
    void RecordsRead(bool AAll)
    {
        if (FCodeWhileReading && (AAll ? FData.size() > FHandedOn : FData.size() - FHandedOn >= TCodingWhileRead::kPiece))
            HandOnRecords();
    }
    // One record of another list, for a list that refers to its sources' records instead of
    // copying them (8 bytes a record, where a copy takes 128 and its strings' references).
    struct TRecordRef {
        uint32_t Index;
        uint32_t Source;
    };
    // The list becomes ARefs, in their order, into ASources' own lists (this one's may be among
    // them), which must not change while it refers to them; Clear and TakeRecords end it. ARefs
    // name each of the sources' records once. A mark or check set through this list is set on
    // the source's record.
    void ReferTo(std::vector<TQVT_Browser *> ASources, std::vector<TRecordRef> ARefs);
    void DropReferences();
    int CompareRecords(int AI, int AP, bool ADescending) const;
    void ExchangeRecords(int AI, int AJ);
    bool MergeSortedRuns(bool ADescending);

    QString FStorageFolder;
    THistory FData;
    QStringList FFiles;
    TBrowserID FBID = bidNone;
    QString FTemp;
    QString FLoadProblem;

private:
    TURLRecord &MutableRecordAt(int AIndex);
    void HandOnRecords();
    bool FRefers = false;
    std::vector<TQVT_Browser *> FSources;
    std::vector<TURLRecord *> FBases;  // each source's records, its list detached when referred to
    std::vector<TRecordRef> FRefs;
    bool FCodeWhileReading = false;
    std::unique_ptr<TCodingWhileRead> FCodingWhileRead;
    qsizetype FHandedOn = 0;
};

// The coded bytes of the stream "History" of each sub-storage named in AFolders, read in one
// open of the file: none for a folder or stream that is absent, all none when the file is not a
// compound file. Open failures raise the platform error, as a load's own open does.
// AUnread: the streams that could not be read (a damaged file), left to their component's own load.
std::vector<std::optional<QByteArray>> ReadHistoryStreams(const QString &AFilename, const QStringList &AFolders,
                                                          std::vector<bool> *AUnread = nullptr);

// For each sub-storage named in AFolders, whether its "History" stream in AFilename holds
// nothing: the file, the folder or the stream is absent, or the stream is empty. All false when
// the file cannot be opened as a compound file.
std::vector<bool> EmptyHistoryStreams(const QString &AFilename, const QStringList &AFolders);

// Loads every component from one read of the file, as LoadFromStorage of each in turn would
// (AReadHeader is passed to them in order), the streams decoded on several threads. A failure is
// raised as the loads in turn would raise it: the first component's in list order.
void LoadComponents(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream,
                    const QList<TQVT_Browser *> &AComponents);

// -1, 0 or +1 as visit time A comes before, with or after B in a record list's order: to the
// millisecond, as two times round.
int CompareVisitTimes(TDateTime A, TDateTime B);

// The index quicksort whose exact steps fix the order of equal keys: ACompare(I, P) gives
// -1, 0 or +1, AExchange(I, J) swaps two elements. The pivot index follows the pivot element.
template <class TCompare, class TExchange>
void QuickSortIndexRange(int L, int R, TCompare &ACompare, TExchange &AExchange)
{
    int I;
    do {
        I = L;
        int J = R;
        int P = (L + R) / 2;
        do {
            while (ACompare(I, P) < 0)
                ++I;
            while (ACompare(J, P) > 0)
                --J;
            if (I <= J) {
                if (I != J) {
                    AExchange(I, J);
                    if (P == I)
                        P = J;
                    else if (P == J)
                        P = I;
                }
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            QuickSortIndexRange(L, J, ACompare, AExchange);
        L = I;
    } while (I < R);
}

template <class TCompare, class TExchange>
void QuickSortIndexes(int ACount, TCompare ACompare, TExchange AExchange)
{
    if (ACount >= 2)
        QuickSortIndexRange(0, ACount - 1, ACompare, AExchange);
}
