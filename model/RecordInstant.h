#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <QByteArray>

// The true instant (UTC) of a record's times. A record keeps its times as its source or its history
// file has them (local or UTC, by its time kind) and, where the conversion to local time was made
// or worked out, the offset between the two; listings, ranges and the sort go by the instant.
//
// The instant is the stored time minus the offset when the offset is known; the stored time itself
// for UTC; for local standard time the stored time plus this machine's standard bias; and for a
// local time whose offset is not known, the moment TZoneClock's rule gives in this machine's zone
// (of a repeated hour the earlier occurrence, in a skipped hour the offset before the gap).
// 0 (no time) stays 0.
TDateTime InstantOf(TDateTime AStored, int16_t AOffset, TTimeKind AKind);
inline TDateTime FirstInstant(const TURLRecord &ARecord)
{
    return InstantOf(ARecord.FirstVisited, ARecord._FirstOffset, ARecord._TimeKind);
}
inline TDateTime LastInstant(const TURLRecord &ARecord)
{
    return InstantOf(ARecord.LastVisited, ARecord._LastOffset, ARecord._TimeKind);
}

// The readers' one step from a UTC time to the time a record stores: with AToLocal the local time
// of this machine's zone, its offset kept in AOffset; else the UTC time, offset 0. 0 stays 0.
TDateTime StoreUtcTime(TDateTime AUtc, bool AToLocal, int16_t &AOffset);

// The offsets of records whose times are AKind as a history file stores them, in the zone named
// by AZoneId (empty: this machine's): the zone looked up once per stretch between its transitions,
// over slices of the list on several threads. The kind is set too.
void ResolveOffsets(TURLRecord *ARecords, qsizetype ACount, TTimeKind AKind, const QByteArray &AZoneId);

// The records' times written anew in another convention, their instants kept: UTC (offset 0), or
// wall-clock times of the zone AZoneId (empty: this machine's) with their offsets. For an append
// onto a file whose lines are in that convention.
void ExpressTimesAs(TURLRecord *ARecords, qsizetype ACount, TTimeKind AKind, const QByteArray &AZoneId);

// The convention a history file's header states (kind "utc" or "local"); false when it says none.
bool StatedConvention(const TStorageInfoRecord &AInfo, TTimeKind &AKind);
