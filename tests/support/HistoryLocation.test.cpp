#include "support/HistoryLocation.h"
#include "tests/TestSupport.h"
#include <QCoreApplication>
#include <QTemporaryDir>

using fixtures::WriteFile;

namespace {
// A program folder of the test's, with or without the marker.
struct ProgramFolder {
    explicit ProgramFolder(bool AMarked)
    {
        if (AMarked)
            WriteFile(Path() + '/' + PortableMarkerName, QByteArray());
    }
    QString Path() const { return FDir.path(); }
    QTemporaryDir FDir;
};
} // namespace

// The build tree is where `make run` and the tests start the programs: it keeps the history there.
TEST(HistoryLocation, TheBuildFolderIsPortable)
{
    ScopedEnv chosen("NEVARO_HISTORY_DIR", QByteArray());
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_TRUE(QFileInfo::exists(folder + '/' + PortableMarkerName));
    EXPECT_TRUE(PortableFolder(folder));
    EXPECT_EQ(HistoryFolder(), folder);
}

TEST(HistoryLocation, ChosenFolderWinsOverEverything)
{
    ProgramFolder program(true);
    ScopedEnv chosen("NEVARO_HISTORY_DIR", (program.Path() + "/elsewhere/../chosen/").toUtf8());
    EXPECT_EQ(HistoryFolderFor(program.Path()), program.Path() + "/chosen");
}

// A writable folder without the marker is an installation (~/.local/bin, a DESTDIR, /usr/bin
// run by root): the history goes to the user's data folder, which is made.
TEST(HistoryLocation, UnmarkedProgramFolderKeepsTheHistoryWithTheUser)
{
    QTemporaryDir home;
    ScopedEnv chosen("NEVARO_HISTORY_DIR", QByteArray());
    ScopedEnv homeVar("HOME", home.path().toUtf8());
    struct Case {
        const char *XdgDataHome; // null: unset
        QString Expected;
    };
    const Case cases[] = {
        {nullptr, home.path() + "/.local/share/Nevaro"},
        {"", home.path() + "/.local/share/Nevaro"},
        {"relative/data", home.path() + "/.local/share/Nevaro"}, // not absolute: ignored
    };
    for (const Case &c : cases) {
        const QByteArray xdg = c.XdgDataHome ? QByteArray(c.XdgDataHome) : QByteArray();
        ScopedEnv data("XDG_DATA_HOME", xdg);
        ProgramFolder program(false);
        EXPECT_EQ(HistoryFolderFor(program.Path()), c.Expected) << (c.XdgDataHome ? c.XdgDataHome : "(unset)");
        EXPECT_TRUE(QFileInfo(c.Expected).isDir());
    }
    ScopedEnv data("XDG_DATA_HOME", (home.path() + "/data/").toUtf8());
    EXPECT_EQ(HistoryFolderFor(ProgramFolder(false).Path()), home.path() + "/data/Nevaro");
    EXPECT_EQ(HistoryFolderFor(QString()), home.path() + "/data/Nevaro");
}

TEST(HistoryLocation, MarkedProgramFolderKeepsTheHistory)
{
    ScopedEnv chosen("NEVARO_HISTORY_DIR", QByteArray());
    ProgramFolder program(true);
    EXPECT_TRUE(PortableFolder(program.Path()));
    EXPECT_EQ(HistoryFolderFor(program.Path()), program.Path());
    EXPECT_TRUE(HistoryFileName("HOST", "alice").startsWith(HistoryFolder() + "/"));
}

TEST(HistoryLocation, MarkerMustBeAFile)
{
    ProgramFolder folderNamedLikeTheMarker(false);
    ASSERT_TRUE(QDir(folderNamedLikeTheMarker.Path()).mkdir(PortableMarkerName));
    EXPECT_FALSE(PortableFolder(folderNamedLikeTheMarker.Path()));
    EXPECT_FALSE(PortableFolder(QString()));
}

TEST(HistoryLocation, ReadOnlyFolderIsNotPortable)
{
    ProgramFolder readOnly(true);
    ASSERT_TRUE(QFile::setPermissions(readOnly.Path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool stillWritable = QFileInfo(readOnly.Path()).isWritable();
    const bool portable = PortableFolder(readOnly.Path());
    QFile::setPermissions(readOnly.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (stillWritable)
        GTEST_SKIP() << "this user (root) may write into a read-only folder";
    EXPECT_FALSE(portable);
}

// A user folder's file is named after the folder, as HistoryFileName names it; a name that is
// UTF-8 stays as it is, "%" included (names that are not UTF-8: tests/cli/NativeNamesScan.test.cpp).
TEST(HistoryLocation, ProfileFileNamedAfterTheFolder)
{
    QTemporaryDir dir;
    ScopedEnv chosen("NEVARO_HISTORY_DIR", dir.path().toUtf8());
    EXPECT_EQ(ProfileHistoryFileName("HOST", "/mnt/disk/Users/alice"), dir.path() + "/HOST_ALICE.qvd");
    EXPECT_EQ(ProfileHistoryFileName("HOST", "/mnt/disk/Users/b%20\u00e9/"), dir.path() + "/HOST_B%20\u00c9.qvd");
}
