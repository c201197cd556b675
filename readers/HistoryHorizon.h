#pragma once
#include "model/LastScan.h"
#include "model/Zentu.QVT.Lib.Common.h"
#include <QList>
#include <QString>

// How long the browsers keep visits, and whether the last scan is older than that: visits a
// browser dropped before a scan took them are lost.

// A browser of this user and the age in days after which it drops visits. The Chromium family
// drops visits older than 90 days. Firefox has no such age: it expires visits when its database
// outgrows a size worked out from the disk and memory, so it has no horizon here.
struct THorizon {
    TBrowserID Browser = bidNone;
    int Days = 0;
};
inline constexpr int kChromiumHorizonDays = 90;

// The browsers with a horizon that this user has on this machine (a History database found in
// their places), in member order.
QList<THorizon> FoundHorizons();

// The browsers of AFound whose horizon the time from the last scan to ANow (both wall-clock
// times) passed; none when the file holds no scan with a time.
struct THorizonWarning {
    int AgeDays = 0;
    QList<TBrowserID> Browsers;
    bool Warns() const { return !Browsers.isEmpty(); }
};
THorizonWarning CheckHorizon(const TLastScan &AScan, TDateTime ANow, const QList<THorizon> &AFound);

// "The last scan is 100 days old: Google Chrome and Brave Browser keep visits for 90 days only,
// so some history may already be lost."; empty when it does not warn.
QString HorizonWarningText(const THorizonWarning &AWarning, const QList<THorizon> &AFound);
