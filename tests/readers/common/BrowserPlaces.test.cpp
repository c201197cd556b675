/*
 * Checks how the root folders of browser places are resolved from the home folder and environment
 * variables, along with two small path helpers.
 */
#include "readers/common/BrowserPlaces.h"
#include "tests/HistoryFixtures.h"
#include <QCoreApplication>

using namespace fixtures;

TEST(BrowserPlaces, Roots)
{
    ScopedHome home;
    EXPECT_EQ(PlaceRoot(TPlaceRoot::Home), home.Path());
    EXPECT_EQ(PlaceRoot(TPlaceRoot::Config), home.Path(QStringLiteral(".config")));
    EXPECT_EQ(PlaceRoot(TPlaceRoot::ChromeConfig), home.Path(QStringLiteral(".config")));
    // The trailing slash is dropped, so joining a relative path gives no double slash.
    // ChromeConfig follows this variable until its own is set.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config/");
    EXPECT_EQ(PlaceRoot(TPlaceRoot::Config), QStringLiteral("/x/config"));
    EXPECT_EQ(PlaceRoot(TPlaceRoot::ChromeConfig), QStringLiteral("/x/config"));
    ScopedEnv chrome("CHROME_CONFIG_HOME", "/c");
    EXPECT_EQ(PlaceRoot(TPlaceRoot::ChromeConfig), QStringLiteral("/c"));
    EXPECT_EQ(PlaceRoot(TPlaceRoot::Config), QStringLiteral("/x/config"));
    EXPECT_EQ(PlacePath({TPlaceRoot::Config, "a/b"}), QStringLiteral("/x/config/a/b"));
}

TEST(BrowserPlaces, WithTrailingDelimiter)
{
    // An empty path stays empty; a slash added to it would name the root of the file system.
    EXPECT_EQ(WithTrailingDelimiter(QString()), QString());
    EXPECT_EQ(WithTrailingDelimiter(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(WithTrailingDelimiter(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

TEST(BrowserPlaces, ProgramFolderIsTheTestProgramsFolder)
{
    EXPECT_EQ(ProgramFolder(), QFileInfo(QCoreApplication::applicationFilePath()).path());
}
