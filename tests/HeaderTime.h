#pragma once
// A history file's header time set by hand: a file last appended to long ago, without waiting.
#include "model/ZStream.h"
#include "model/Zentu_SS.h"
#include "platform/PropertySet.h"
#include "tests/TestBrowser.h"
#include "support/Timestamps.h"
#include <QString>
#include <memory>

inline void SetHeaderTime(const QString &AFile, TDateTime ATime)
{
    TStorageTransaction transaction(AFile);
    TStructuredStorage root(nullptr, StgOpenStorage(AFile, STGM_OPEN_READWRITE));
    std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, false));
    WritePropFileTime(set->_IPropertyStorage(), PIDSI_CREATE_DTM, ATime);
    set->Commit();
    set.reset();
    root.Commit();
    transaction.Commit();
}

// A history file of three records, two of Chrome's and one of Firefox's, to be aged.
inline void WriteThreeRecordHistory(const QString &AFile)
{
    TestBrowser chrome(bidChrome), firefox(bidFirefox);
    TURLRecord r;
    r.LastVisited = 45000;
    r.URL = QStringLiteral("https://a.example/");
    chrome.AddRecord(r);
    r.URL = QStringLiteral("https://b.example/");
    chrome.AddRecord(r);
    firefox.AddRecord(r);
    bool header = true;
    chrome.SaveToStorage(AFile, header, 1, QString(), ZCodeStream);
    firefox.SaveToStorage(AFile, header, 1, QString(), ZCodeStream);
}
