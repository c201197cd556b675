#include "model/Zentu_SIF.h"

// Placeholder until the header property set is built: the fixed values only.
TStorageInfoRecord LocalStorageInfo()
{
    TStorageInfoRecord r;
    r.CSVersion = QStringLiteral("1.5.0");
    r.CSName = QStringLiteral("Zentu QVT Component Suite");
    r.SessionID = 4294967295u;
    r.EXEBits = 32;
    return r;
}

void WriteStorageInfo(const QString &, const TStorageInfoRecord &) {}
void ReadStorageInfo(const QString &, TStorageInfoRecord &) {}
