#pragma once
#include "model/Zentu_SIF.h"
#include "support/CompactText.h"
#include "support/Timestamps.h"
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QIODevice;

enum TBrowserID : int8_t {
    bidNone = -1,
    bidIE = 0,
    bidEdge = 1,
    bidFirefox = 2,
    bidChrome = 3,
    bidSafari = 4,
    bidOpera = 5,
    bidVivaldi = 6,
    bidYandex = 7,
    bidSeaMonkey = 8,
    bidPaleMoon = 9,
    bidEdgeChromium = 10,
    bidBrave = 11,
};

constexpr int BrowserIDCount = 12;

// A constant table indexed by browser identifier, bidNone included.
class TBrowserTable {
public:
    constexpr explicit TBrowserTable(const char *const (&AEntries)[BrowserIDCount + 1]) : FEntries(AEntries) {}
    QString operator[](TBrowserID AID) const;
private:
    const char *const (&FEntries)[BrowserIDCount + 1];
};

extern const TBrowserTable BrowserNames;
extern const TBrowserTable BrowserFolders;
extern const TBrowserTable BrowserExeNames;

// True for -1..11.
bool IsBrowserID(int AValue);

// What a record's times stand for: local clock time of this machine's zone, local standard
// time (the zone's standard offset all year round), or UTC.
enum class TTimeKind : uint8_t { Local, LocalStandard, Utc };

// A record's zone offset for one of its times: the stored time minus the true instant, in minutes;
// kUnknownOffset where the reader did not convert that time (model/RecordInstant.h says how the
// instant is then worked out).
constexpr int16_t kUnknownOffset = INT16_MIN;

// The members are ordered so that the two offsets fill what would be padding: 80 bytes.
struct TURLRecord {
    TBrowserID Browser = bidIE;
    // In memory only, set by the reader that made the record (model/TimeKind.h), or by the load
    // from what the history file says of its times.
    TTimeKind _TimeKind = TTimeKind::Local;
    int16_t _FirstOffset = kUnknownOffset;
    uint32_t VisitCount = 0;
    TDateTime FirstVisited = 0;
    TDateTime LastVisited = 0;
    TCompactText Title;
    TCompactText URL;
    TCompactText _ID;
    bool _Marked = false;
    bool _Checked = false;
    int16_t _LastOffset = kUnknownOffset;
    int32_t _Tag = 0;
    // The browser profile a live record was read from (its display name); never stored in a
    // history file, so empty for loaded records.
    TCompactText Profile;
};
static_assert(sizeof(void *) != 8 || sizeof(TURLRecord) == 80, "a record is 80 bytes");
// Its texts hold no pointer into themselves: a list may move records as bytes.
Q_DECLARE_TYPEINFO(TURLRecord, Q_RELOCATABLE_TYPE);

using THistory = QList<TURLRecord>;

using THeaderWriter = std::function<void(const QString &AFilename, int AFormat, const QString &AComment)>;
using THeaderReader = std::function<void(const QString &AFilename, TStorageInfoRecord *AHeader)>;
using TCodeStreamProcedure = void (*)(QIODevice &InStream, QIODevice &OutStream);

// The base of every history component: where its data came from, its header, its hooks.
class TQVT_Component : public QObject {
public:
    explicit TQVT_Component(QObject *AOwner);

    virtual void SetOnReadHeader(const THeaderReader &AHandler);
    virtual void SetOnWriteHeader(const THeaderWriter &AHandler);
    virtual void RefreshData() = 0;
    virtual void Clear() = 0;
    virtual void SaveToStorage(const QString &AFilename, bool &AWriteHeader, int AFormat,
                               const QString &AComment, TCodeStreamProcedure ACodeStream);
    virtual bool LoadFromStorage(const QString &AFilename, bool &AReadHeader, TCodeStreamProcedure ACodeStream);
    virtual void LoadStorageInfo(const QString &AFilename, TStorageInfoRecord *AHeader);

    QString StorageFilename() const { return FFilename; }
    const TStorageInfoRecord &StorageInfo() const { return FSIR; }
    TCodeStreamProcedure StreamCodeProc() const { return FCS; }
    bool ConvertTimeToLocal() const { return FCTTL; }
    void SetConvertTimeToLocal(bool AValue) { FCTTL = AValue; }
    bool DataAvailable() const { return FDA; }
    bool LiveData() const { return FLiveData; }
    const THeaderReader &OnReadHeader() const { return FHeaderReader; }
    const THeaderWriter &OnWriteHeader() const { return FHeaderWriter; }
    // The convention (zone, time kind, code page) that the next header written states instead of
    // this writer's own, until it is set back with false: an append onto a file of another
    // convention keeps the file's.
    void KeepStorageConvention(bool AKeep, const TStorageInfoRecord &AFile = TStorageInfoRecord());

protected:
    void SetDataAvailable(bool AValue) { FDA = AValue; }

    QString FFilename;
    bool FLiveData = true;
    TStorageInfoRecord FSIR;
    THeaderReader FHeaderReader;
    THeaderWriter FHeaderWriter;
    bool FDA = false;
    TCodeStreamProcedure FCS = nullptr;
    bool FCTTL = true;
    bool FKeepConvention = false;
    TStorageInfoRecord FKeptConvention;
};
