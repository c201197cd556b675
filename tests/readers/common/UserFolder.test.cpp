/*
 * Checks how a folder is recognized as a Windows profile, a macOS home or a Linux home from the
 * subfolders it contains. A table drives most cases: the listed folders are made below a fresh
 * temporary folder, which is then classified. The remaining tests cover marks of the wrong type,
 * paths that lead nowhere and the text that tells the user what was looked for.
 */
#include "readers/common/UserFolder.h"
#include "tests/TestSupport.h"

namespace {
struct KindCase {
    const char *name;
    std::vector<const char *> folders;  // made below the folder examined
    TUserFolderKind kind;
};

// Some rows settle which mark wins or how much of a mark is needed. Library/Safari together with
// .config is a macOS home, so the macOS marks outrank .config, while Library or .var without one
// of the expected folders inside counts for nothing.
const KindCase kKindCases[] = {
    {"Windows profile", {"AppData/Local", "AppData/Roaming"}, TUserFolderKind::WindowsProfile},
    {"Windows profile, other case", {"appdata"}, TUserFolderKind::WindowsProfile},
    {"Windows XP profile", {"Local Settings/Application Data", "Application Data"}, TUserFolderKind::WindowsProfile},
    {"macOS home", {"Library/Application Support", "Desktop"}, TUserFolderKind::MacHome},
    {"macOS home with Safari only", {"Library/Safari"}, TUserFolderKind::MacHome},
    {"Linux home", {".config"}, TUserFolderKind::LinuxHome},
    {"Linux home, old Firefox only", {".mozilla/firefox"}, TUserFolderKind::LinuxHome},
    {"Linux home, snap only", {"snap/chromium"}, TUserFolderKind::LinuxHome},
    {"Linux home, flatpak only", {".var/app/org.mozilla.firefox"}, TUserFolderKind::LinuxHome},
    // A Linux home with Wine's profiles deep inside stays a Linux home.
    {"Linux home with Wine", {".config", ".wine/drive_c/users/alice/AppData"}, TUserFolderKind::LinuxHome},
    {"macOS home that also has .config", {"Library/Safari", ".config"}, TUserFolderKind::MacHome},
    {"Library without its folders", {"Library/Caches"}, TUserFolderKind::None},
    {".var without app", {".var/lib"}, TUserFolderKind::None},
    {"plain folder", {"Documents", "Pictures"}, TUserFolderKind::None},
    {"empty folder", {}, TUserFolderKind::None},
};
} // namespace

TEST(UserFolder, KindsTable)
{
    for (const KindCase &c : kKindCases) {
        // Made anew for each row, so that marks from one case cannot decide the next.
        QTemporaryDir tmp;
        for (const char *folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(tmp.filePath(QString::fromUtf8(folder))));
        EXPECT_EQ(int(RecognizeUserFolder(tmp.path())), int(c.kind)) << c.name;
    }
}

// A mark that is a file, not a folder, does not count; nor does a folder that does not exist.
TEST(UserFolder, MarksMustBeFolders)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("Library"));
    // Opening for writing is enough to create these as empty files. Library itself is a real
    // folder, so Library/Safari fails because of its own type and not because its parent is
    // missing.
    for (const char *file : {".config", "Library/Safari", "AppData"}) {
        QFile f(tmp.filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(int(RecognizeUserFolder(tmp.path())), int(TUserFolderKind::None));
    EXPECT_EQ(int(RecognizeUserFolder(tmp.filePath("missing"))), int(TUserFolderKind::None));
    EXPECT_EQ(int(RecognizeUserFolder(QString())), int(TUserFolderKind::None));
}

TEST(UserFolder, TheRefusalNamesTheThreeKindsAndTheirMarks)
{
    const QString text = UserFolderKindsLookedFor();
    for (const char *part : {"Windows user profile", "AppData", "macOS home folder", "Library/Application Support",
                             "Library/Safari", "Linux home folder", ".config", ".mozilla", "snap", ".var/app"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
    EXPECT_EQ(UserFolderKindName(TUserFolderKind::MacHome), QStringLiteral("macOS home folder"));
    // None has no name, so the result is an empty string and not a placeholder word.
    EXPECT_TRUE(UserFolderKindName(TUserFolderKind::None).isEmpty());
}
