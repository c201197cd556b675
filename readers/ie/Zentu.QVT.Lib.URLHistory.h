#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include <functional>
#include <memory>

// One entry of the URL history service (the fields of STATURL that are read).
struct TStatURL {
    QString pwcsUrl;
    QString pwcsTitle;
    uint64_t ftLastVisited = 0;
    uint64_t ftLastUpdated = 0;
};

// The service's enumerator: Next gives one entry at a time; false ends the enumeration
// (the end of the list, or an error).
class TUrlHistoryEnum {
public:
    virtual ~TUrlHistoryEnum() = default;
    virtual bool Next(TStatURL &AEntry) = 0;
};

// The service's history object. EnumUrls gives null when the service cannot enumerate.
class TUrlHistoryStg {
public:
    virtual ~TUrlHistoryStg() = default;
    virtual std::unique_ptr<TUrlHistoryEnum> EnumUrls() = 0;
};

// Creates the history object; throws when the service cannot be reached. The default source
// of this platform has no service to ask and enumerates nothing.
using TUrlHistoryFactory = std::function<std::unique_ptr<TUrlHistoryStg>()>;
std::unique_ptr<TUrlHistoryStg> CreateUrlHistoryStg();

// Internet Explorer's history as the system's URL history service lists it, not read from a file.
class TQVT_IE_URLHist : public TQVT_Browser {
public:
    explicit TQVT_IE_URLHist(QObject *AOwner);

    // Replaces the list with what the service enumerates, sorted ascending. An error in
    // creating the service's object propagates, with the list left empty.
    void RefreshData() override;

    void SetSource(const TUrlHistoryFactory &AFactory) { FFactory = AFactory; }

private:
    TUrlHistoryFactory FFactory;
};
