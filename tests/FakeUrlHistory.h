#pragma once
// A URL history service that enumerates given entries.
#include "readers/ie/Zentu.QVT.Lib.URLHistory.h"
#include <QList>
#include <stdexcept>

class TListUrlHistoryEnum : public TUrlHistoryEnum {
public:
    explicit TListUrlHistoryEnum(QList<TStatURL> AEntries) : FEntries(std::move(AEntries)) {}
    bool Next(TStatURL &AEntry) override
    {
        if (FNext >= FEntries.size())
            return false;
        AEntry = FEntries[FNext++];
        return true;
    }

private:
    QList<TStatURL> FEntries;
    qsizetype FNext = 0;
};

class TListUrlHistoryStg : public TUrlHistoryStg {
public:
    TListUrlHistoryStg(QList<TStatURL> AEntries, bool AEnumFails) : FEntries(std::move(AEntries)), FEnumFails(AEnumFails) {}
    std::unique_ptr<TUrlHistoryEnum> EnumUrls() override
    {
        if (FEnumFails)
            return nullptr;
        return std::make_unique<TListUrlHistoryEnum>(FEntries);
    }

private:
    QList<TStatURL> FEntries;
    bool FEnumFails;
};

inline TUrlHistoryFactory UrlHistorySource(const QList<TStatURL> &AEntries, bool AEnumFails = false, int *ACalls = nullptr)
{
    return [=]() -> std::unique_ptr<TUrlHistoryStg> {
        if (ACalls)
            ++*ACalls;
        return std::make_unique<TListUrlHistoryStg>(AEntries, AEnumFails);
    };
}

// The service's object cannot be created.
inline TUrlHistoryFactory UnreachableUrlHistory()
{
    return []() -> std::unique_ptr<TUrlHistoryStg> { throw std::runtime_error("Class not registered"); };
}
