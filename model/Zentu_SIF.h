#pragma once
#include "platform/CompoundFile.h"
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
    // How the record streams were written, in the user-defined properties (which older readers
    // pass over); empty or 0 in a file that does not say, which then reads as written here.
    QByteArray TimeZone;     // the writer's zone, an IANA identifier ("Europe/Berlin")
    int32_t ZoneOffset = 0;  // its offset east of UTC when the header was written, in minutes
    QString TimeKind;        // "local" (wall-clock times of TimeZone) or "utc"
    QByteArray CodePage;     // the code page of the streams that have no byte-order mark ("CP1251")
};

// The values of a file's header that say how its streams were written, as this process writes
// them: this machine's zone and its ANSI code page; ATimesAreLocal as the writing component has it.
void SetWritingConvention(TStorageInfoRecord &AInfo, bool ATimesAreLocal);

// This machine's values, as a new component holds them.
TStorageInfoRecord LocalStorageInfo();
void WriteStorageInfo(const QString &AFilename, const TStorageInfoRecord &AInfo);
void ReadStorageInfo(const QString &AFilename, TStorageInfoRecord &AInfo);

// The component suite whose name every header of this system carries ("CS.Name").
QString ComponentSuiteName();

// Whether the compound file ARoot is a history file of this system, which may be written: its
// header names this suite, or it holds nothing but browser storages of ours (or nothing at all).
// A header that does not open counts as no header.
bool IsOurHistoryFile(const PStorage &ARoot);
