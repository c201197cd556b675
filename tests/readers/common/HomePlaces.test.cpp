#include "readers/common/HomePlaces.h"
#include "tests/HistoryFixtures.h"

// Every browser that has a macOS build has places there; Internet Explorer and legacy Edge none.
TEST(HomePlaces, MacPlacesOfEveryBrowser)
{
    for (int id = 0; id < BrowserIDCount; ++id) {
        const auto places = MacPlaces(TBrowserID(id));
        const bool windowsOnly = id == bidIE || id == bidEdge;
        EXPECT_EQ(places.empty(), windowsOnly) << BrowserNames[TBrowserID(id)].toStdString();
        for (const TPlace &place : places) {
            EXPECT_EQ(int(place.Root), int(TPlaceRoot::Home));
            EXPECT_TRUE(QLatin1String(place.Relative).startsWith(QLatin1String("Library/")));
        }
    }
    EXPECT_TRUE(MacPlaces(bidNone).empty());
}

TEST(HomePlaces, PathsOfEachSystemBelowTheHome)
{
    // This user's variables move this user's folders only.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/elsewhere/config");
    ScopedEnv chrome("CHROME_CONFIG_HOME", "/elsewhere/chrome");
    const TPlace kLinux[] = {{TPlaceRoot::Config, "chromium/Default/History"},
                            {TPlaceRoot::ChromeConfig, "google-chrome/Default/History"},
                            {TPlaceRoot::Home, "snap/chromium/common/chromium/Default/History"}};
    EXPECT_EQ(HomePlacePaths({THomeSystem::Linux, "/disk/home/bob"}, bidChrome, kLinux),
              (QStringList{"/disk/home/bob/.config/chromium/Default/History",
                           "/disk/home/bob/.config/google-chrome/Default/History",
                           "/disk/home/bob/snap/chromium/common/chromium/Default/History"}));
    EXPECT_EQ(HomePlacePaths({THomeSystem::MacOS, "/disk/Users/bob"}, bidSafari, kLinux),
              (QStringList{"/disk/Users/bob/Library/Safari/History.db", "/disk/Users/bob/Library/Safari/History.plist"}));
    EXPECT_EQ(HomePlacePaths({THomeSystem::MacOS, "/disk/Users/bob"}, bidOpera, {}),
              (QStringList{"/disk/Users/bob/Library/Application Support/com.operasoftware.Opera",
                           "/disk/Users/bob/Library/Application Support/com.operasoftware.OperaGX"}));
    // This user's own home still follows the variables.
    EXPECT_EQ(HomePlacePaths(THome(), bidChrome, kLinux).first(), QStringLiteral("/elsewhere/config/chromium/Default/History"));
}

TEST(HomePlaces, PathInsideFolderTable)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    for (const char *file : {"alice/.mozilla/x/places.sqlite", "alice2/x", "bob/places.sqlite"})
        fixtures::WriteFile(root + "/" + file, "x");
    // Links inside alice: one to a file of hers, one out of her folder, one to her folder's sibling.
    ASSERT_TRUE(QFile::link(root + "/alice/.mozilla/x/places.sqlite", root + "/alice/mine"));
    ASSERT_TRUE(QFile::link(root + "/bob", root + "/alice/out"));
    // The examined folder reached through a link of its own still counts as itself.
    ASSERT_TRUE(QFile::link(root + "/alice", root + "/alice-link"));
    struct Case { const char *path, *folder; bool inside; };
    const Case cases[] = {
        {"alice/.mozilla/x/places.sqlite", "alice", true},
        {"alice/.mozilla/x/../../../bob/places.sqlite", "alice", false},
        {"alice/./mine", "alice/", true},
        {"alice/out/places.sqlite", "alice", false},  // a link out of the folder
        {"alice2/x", "alice", false},                 // a sibling sharing the name's start
        {"alice", "alice", false},                    // the folder itself holds no file
        {"alice/missing", "alice", false},
        {"alice-link/mine", "alice", true},
        {"alice/mine", "alice-link", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PathInsideFolder(root + "/" + c.path, root + "/" + c.folder), c.inside) << c.path;
    EXPECT_FALSE(PathInsideFolder(QStringLiteral("relative/x"), root + "/alice"));
}
