#include "readers/common/Zentu_SqLite3Api.h"
#include <gtest/gtest.h>

// SQLite is linked: loading only makes it usable, whatever path is given, and stays done.
TEST(SqLite3Api, LoadOnceAnyPath)
{
    LoadSQLiteLibrary(QStringLiteral("/no/such/sqlite3.dll"));
    EXPECT_TRUE(SQLiteLoaded());
    LoadSQLiteLibrary(QString());
    EXPECT_TRUE(SQLiteLoaded());
    EXPECT_GE(sqlite3_libversion_number(), 3007000);
}

TEST(SqLite3Api, WithdrawnLibraryIsNotLoadedUntilGivenBack)
{
    SetSQLiteLibraryWithdrawn(true);
    EXPECT_FALSE(SQLiteLoaded());
    LoadSQLiteLibrary(QString());
    EXPECT_FALSE(SQLiteLoaded());
    SetSQLiteLibraryWithdrawn(false);
    EXPECT_FALSE(SQLiteLoaded());
    LoadSQLiteLibrary(QString());
    EXPECT_TRUE(SQLiteLoaded());
}
