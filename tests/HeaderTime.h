#pragma once
// A history file's header time set by hand: a file last appended to long ago, without waiting.
#include "model/Zentu_SS.h"
#include "platform/PropertySet.h"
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
