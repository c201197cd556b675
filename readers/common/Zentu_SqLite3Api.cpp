#include "readers/common/Zentu_SqLite3Api.h"

#include <atomic>

// The members of a scan read on threads of their own, and each loads the library.
namespace {
std::atomic<bool> GLoaded{false};
std::atomic<bool> GWithdrawn{false};
} // namespace

void LoadSQLiteLibrary(const QString &ALibPath)
{
    Q_UNUSED(ALibPath);
    if (GLoaded || GWithdrawn)
        return;
    // sqlite3_initialize is what a missing or broken library would fail at; it is cheap to repeat.
    GLoaded = sqlite3_initialize() == SQLITE_OK;
}

bool SQLiteLoaded()
{
    return GLoaded;
}

void SetSQLiteLibraryWithdrawn(bool AWithdrawn)
{
    GWithdrawn = AWithdrawn;
    if (AWithdrawn)
        GLoaded = false;
}
