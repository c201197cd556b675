#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include "readers/common/HomePlaces.h"
#include "readers/common/ReadFailures.h"
#include <functional>
#include <vector>

class TQVT_IE;
class TQVT_Edge;
class TQVT_Firefox;
class TQVT_Chrome;
class TQVT_Opera;
class TQVT_Safari;
class TQVT_Vivaldi;
class TQVT_Yandex;
class TQVT_SeaMonkey;
class TQVT_PaleMoon;
class TQVT_EdgeChromium;
class TQVT_Brave;

// Called while a refresh runs: the member about to be read (or bidNone once all are merged) and the
// number of records gathered so far. It runs on the thread that runs the refresh.
using TScanProgressEvent = std::function<void(TBrowserID ABrowser, int ARecordsSoFar)>;

// All browsers at once: one reader per browser and a merged list of their records, oldest first,
// that refers to the members' records instead of copying them.
class TQVT_Browsers : public TQVT_Browser {
public:
    explicit TQVT_Browsers(QObject *AOwner);
    ~TQVT_Browsers() override;

    void RefreshData() override;
    void Clear() override;
    bool LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream) override;
    // The aggregate's own save and append: every member in member order, one shared AWriteHeader.
    void SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                       TCodeStreamProcedure ACodeStream) override;
    // One commit for the header and every member's stream, under the file's lock throughout. A
    // member whose stored stream is damaged is left as it was and listed in StorageRefusals.
    void AppendToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat, const QString &AComment,
                         TCodeStreamProcedure ACodeStream, TCodeStreamProcedure ADeCodeStream) override;
    // The history file the next refresh's records are appended to: a member whose stream there
    // holds nothing yet codes its list (with ZCodeStream) as soon as it is read, on its own
    // thread while the others still read, and the append writes that coding. Empty: none.
    void SetAppendTarget(const QString &AFilename) { FAppendTarget = AFilename; }
    // The members the last append refused, in member order.
    const QList<TStorageRefusal> &StorageRefusals() const { return FStorageRefusals; }

    int GetBRC(TBrowserID ABrowser) const;
    QString GetEXE(TBrowserID ABrowser) const;
    QString SQLITEDLL() const { return FSQLITEDLL; }
    void SetSQLITEDLL(const QString &AValue);

    // A user folder copied from another disk to scan instead of this user's folders: a Windows
    // profile (C:\Users\<name>), a macOS home or a Linux home, told apart by RecognizeUserFolder.
    // RefreshData refuses a folder of none of these kinds.
    QString ProfileFolder() const { return FProfileFolder; }
    void SetProfileFolder(const QString &AValue) { FProfileFolder = AValue; }
    void SetOnProgress(const TScanProgressEvent &AHandler) { FOnProgress = AHandler; }
    // Local or UTC times for every member and the readers they own.
    void SetMembersConvertTimeToLocal(bool AValue);

    // The Chromium-family members list one record per visit instead of one per page.
    bool EveryVisit() const { return FEveryVisit; }
    void SetEveryVisit(bool AValue);

    // The sources the last refresh could not read, or read only in part, in member order. A member
    // that fails keeps what it read before; the others are read all the same.
    const TReadFailures &Failures() const { return FFailures; }
    // A failure found after the refresh (a member's stream that cannot be appended to).
    void AddFailure(const TReadFailure &AFailure) { FFailures.append(AFailure); }

    // The members in member order.
    QList<TQVT_Browser *> Members() const;
    TQVT_Browser *Member(TBrowserID ABrowser) const;

private:
    void ClearMembers();
    void MergeMembers();
    bool MergeStrictLists(const std::vector<TQVT_Browser *> &ALists, std::vector<uint8_t> &AFrom);
    void SetMembersHome(const THome &AHome);
    void Progress(TBrowserID ABrowser);
    // Runs one member's reading and gives the failures of its sources; the member keeps what it read.
    TReadFailures ReadMember(TQVT_Browser *AMember, const std::function<void()> &ARead);
    // AExamined: the examined folder, which the reads stay inside (empty: none).
    void ReadMembers(const std::vector<std::function<void()>> &AReads, const QString &AExamined,
                     const std::function<void()> &AAfterReads);

    TQVT_IE *FIE;
    TQVT_Edge *FE;
    TQVT_Firefox *FMF;
    TQVT_Chrome *FGC;
    TQVT_Opera *FO;
    TQVT_Safari *FAS;
    TQVT_Vivaldi *FV;
    TQVT_Yandex *FY;
    TQVT_SeaMonkey *FSM;
    TQVT_PaleMoon *FPM;
    TQVT_EdgeChromium *FEC;
    TQVT_Brave *FB;
    QString FSQLITEDLL;
    QString FProfileFolder;
    TScanProgressEvent FOnProgress;
    bool FEveryVisit = false;
    TReadFailures FFailures;
    QList<TStorageRefusal> FStorageRefusals;
    QString FAppendTarget;
    std::vector<TCodedAhead> FAhead;  // by member index
};
