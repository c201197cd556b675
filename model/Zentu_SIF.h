#pragma once
#include "support/Timestamps.h"
#include <QString>
#include <cstdint>

// The information header of a history file: who, where and what wrote it.
struct TStorageInfoRecord {
    int32_t SIFVersion = 0;
    int32_t SIFFormat = 0;
    QString Machine;
    QString Title;
    QString Copyright;
    QString Application;
    QString OSName;
    QString OSVersion;
    TDateTime Timestamp = 0;
    QString Security;
    QString LoggedUser;
    QString LoggedUserSID;
    QString Account;
    QString Session;
    uint32_t SessionID = 0;
    QString Comment;
    QString IP;
    QString FileName;
    QString MD5;
    QString CSVersion;
    QString CSName;
    int32_t EXEBits = 0;
};

// This machine's values, as a new component holds them.
TStorageInfoRecord LocalStorageInfo();
void WriteStorageInfo(const QString &AFilename, const TStorageInfoRecord &AInfo);
void ReadStorageInfo(const QString &AFilename, TStorageInfoRecord &AInfo);
