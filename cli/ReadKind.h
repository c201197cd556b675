#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include <QList>
#include <QString>

struct ReadOptions {
    bool Utc = false;     // ConvertTimeToLocal false
    bool Edge = false;    // the legacy Edge selection of a WebCache database
    bool EveryVisit = false; // Chromium family: one record per visit
    QString TempFolder;   // a private folder made for this read, removed afterwards
};

// One reader of "nevaro-cli read KIND PATH". The run creates the reader with AOwner, reads APath
// and returns the reader holding the records; errors the reader lets through propagate.
using TReadKindRun = TQVT_Browser *(*)(QObject *AOwner, const QString &APath, const ReadOptions &AOptions);

struct ReadKind {
    ReadKind(const char *AName, const char *ADescription, TReadKindRun ARun);
    const char *Name;
    const char *Description;
    TReadKindRun Run;
};

const QList<const ReadKind *> &ReadKinds();
