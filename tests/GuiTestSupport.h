#pragma once
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &AValue, std::ostream *AStream)
{
    *AStream << '"' << AValue.toStdString() << '"';
}

inline void PrintTo(const QStringList &AValue, std::ostream *AStream)
{
    *AStream << '{';
    for (qsizetype i = 0; i < AValue.size(); ++i)
        *AStream << (i ? ", \"" : "\"") << AValue[i].toStdString() << '"';
    *AStream << '}';
}

#include "model/Zentu.QVT.Lib.Browser.h"
#include <QThread>
#include <functional>

// A history component whose records the test chooses: RefreshData and LoadFromStorage give
// Records (sorted by last visit, as the aggregate keeps them), and every step can be made to fail.
class TTestHistory : public TQVT_Browser {
public:
    explicit TTestHistory(QObject *AOwner = nullptr) : TQVT_Browser(AOwner) {}

    THistory Records;
    std::function<void()> OnRefresh;
    std::function<void(const QString &)> OnLoad;
    std::function<void(const QString &)> OnAppend;
    QThread *RefreshThread = nullptr;
    QThread *LoadThread = nullptr;
    int Refreshes = 0;
    QStringList Loaded;
    QStringList Appended;

    void RefreshData() override
    {
        RefreshThread = QThread::currentThread();
        ++Refreshes;
        Take();
        if (OnRefresh)
            OnRefresh();
    }
    bool LoadFromStorage(const QString &AFilename, bool &, TCodeStreamProcedure) override
    {
        LoadThread = QThread::currentThread();
        Loaded << AFilename;
        if (OnLoad)
            OnLoad(AFilename);
        Take();
        FLiveData = false;
        return true;
    }
    void AppendToStorage(const QString &AFilename, bool &, int, const QString &, TCodeStreamProcedure,
                         TCodeStreamProcedure) override
    {
        Appended << AFilename;
        if (OnAppend)
            OnAppend(AFilename);
    }

    // One record; the time is local wall-clock time as the tree shows it.
    static TURLRecord Rec(TBrowserID ABrowser, const QString &AURL, const QString &ATitle, int AYear, int AMonth,
                          int ADay, int AHour, int AMinute, int ASecond = 0, uint32_t AVisits = 1)
    {
        TURLRecord r;
        r.Browser = ABrowser;
        r.URL = AURL;
        r.Title = ATitle;
        r.VisitCount = AVisits;
        TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, 0, r.LastVisited);
        r.FirstVisited = r.LastVisited;
        return r;
    }

private:
    void Take()
    {
        FData = Records;
        Sort(false);
    }
};
