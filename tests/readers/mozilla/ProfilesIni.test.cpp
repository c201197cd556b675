#include "readers/mozilla/ProfilesIni.h"
#include "tests/HistoryFixtures.h"
#include "tests/NativeNameFiles.h"
#include <QTemporaryDir>

using namespace fixtures;

namespace {
QStringList Paths(const QByteArray &AText)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/profiles.ini");
    WriteFile(file, AText);
    return ReadProfilePaths(file);
}
} // namespace

struct IniCase {
    const char *Name;
    const char *Text;
    QStringList Paths;
};

TEST(ProfilesIni, Table)
{
    const IniCase cases[] = {
        {"firefox", "[General]\nStartWithLastProfile=1\nVersion=2\n\n[Profile1]\nName=b\nIsRelative=1\nPath=b.b\n\n"
                    "[Profile0]\nName=a\nIsRelative=1\nPath=a.a\nDefault=1\n\n[Install4F96D1932A9F858E]\nDefault=a.a\n",
         {"a.a", "b.b"}},
        {"case of names", "[PROFILE0]\nPATH=a\n[profile1]\npath=b\n", {"a", "b"}},
        {"gap ends the list", "[Profile0]\nPath=a\n[Profile2]\nPath=c\n", {"a"}},
        {"empty path ends the list", "[Profile0]\nPath=\n[Profile1]\nPath=b\n", {}},
        {"first key wins", "[Profile0]\nPath=a\nPath=z\n", {"a"}},
        {"spaces around", "[Profile0]\n  Path  =  a b  \n", {"a b"}},
        {"indented lines are ordinary lines", "[Profile0]\nName=x\n    Path=a\n", {"a"}},
        {"quotes", "[Profile0]\nPath=\"a b\"\n", {"a b"}},
        {"crlf and bom", "\xEF\xBB\xBF[Profile0]\r\nPath=a\r\n", {"a"}},
        {"comments", "; comment\n# another\n[Profile0]\n;Path=x\nPath=a\n", {"a"}},
        {"junk", "\x01\x02garbage\n[[[\n=\n[Profile0\nPath=q\n[Profile0]\nPath=a\nno equals here\n", {"a"}},
        {"utf8", "[Profile0]\nPath=Profile/m\xC3\xBCller\n", {"Profile/müller"}},
        {"no sections", "Path=a\n", {}},
        {"empty", "", {}},
    };
    for (const IniCase &c : cases)
        EXPECT_EQ(Paths(c.Text), c.Paths) << c.Name;
}

// Lines longer than the INI reader's own line buffer keep their whole value.
TEST(ProfilesIni, LongLines)
{
    const QByteArray longPath = "/home/user/" + QByteArray(300, 'p') + "/x.default";
    const QByteArray longName = "[Profile1" + QByteArray(300, 'x') + "]\n";
    EXPECT_EQ(Paths("[Profile0]\nName=" + QByteArray(500, 'n') + "\nPath=" + longPath + "\n"),
              QStringList{QString::fromUtf8(longPath)});
    // A long section name is a section of its own: its keys do not fall into the one before.
    EXPECT_EQ(Paths("[Profile0]\nPath=a\n" + longName + "Path=b\n[Profile1]\nPath=c\n"),
              (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(Paths("[Profile0]\nPath=a\n;" + QByteArray(400, 'c') + "\n[Profile1]\nPath=b\n"),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(ProfilesIni, MissingOrNotAFile)
{
    QTemporaryDir dir;
    EXPECT_TRUE(ReadProfilePaths(dir.path() + QStringLiteral("/none.ini")).isEmpty());
    EXPECT_TRUE(ReadProfilePaths(dir.path()).isEmpty());
}

struct ProfilePathCase {
    const char *Path;
    TProfileLayout Layout;
    const char *Expected;  // relative to the test folder; "" for none
};

TEST(ProfilesIni, ProfileFilePath)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/ini/Profiles/Abc.Default"));
    const ProfilePathCase cases[] = {
        {"Profiles/abc.default", TProfileLayout::Windows, "/ini/Profiles/Abc.Default/places.sqlite"},
        {"Profiles\\abc.default", TProfileLayout::Windows, "/ini/Profiles/Abc.Default/places.sqlite"},
        {"Profiles/Abc.Default", TProfileLayout::Linux, "/ini/Profiles/Abc.Default/places.sqlite"},
        {"Profiles/abc.default", TProfileLayout::Linux, "/ini/Profiles/abc.default/places.sqlite"},
        {"C:\\Users\\x\\abc", TProfileLayout::Windows, ""},
        {"C:\\x", TProfileLayout::WindowsRelative, "/ini/C:/x/places.sqlite"},
    };
    for (const ProfilePathCase &c : cases) {
        const QString expected = *c.Expected ? root + QString::fromUtf8(c.Expected) : QString();
        EXPECT_EQ(ProfileFilePath(root + QStringLiteral("/ini"), QString::fromUtf8(c.Path), QStringLiteral("places.sqlite"),
                                  c.Layout),
                  expected)
            << c.Path;
    }
    EXPECT_EQ(ProfileFilePath(root, QStringLiteral("/abs/p"), QStringLiteral("places.sqlite"), TProfileLayout::Linux),
              QStringLiteral("/abs/p/places.sqlite"));
    EXPECT_EQ(ProfileFilePath(root, root + QStringLiteral("/a:b"), QStringLiteral("places.sqlite"), TProfileLayout::Windows),
              root + QStringLiteral("/a:b/places.sqlite"));
}

// An absolute path in an examined profile's profiles.ini is found inside the examined folder only
// when it names that user's own folder, in any letter case and either Windows layout.
TEST(ProfilesIni, MapOntoExaminedProfile)
{
    QTemporaryDir root;
    const QString alice = root.path() + QStringLiteral("/Alice");
    QDir().mkpath(alice + QStringLiteral("/AppData/Roaming/Mozilla/Firefox/Profiles/x1.default"));
    QDir().mkpath(alice + QStringLiteral("/Application Data/Mozilla/Firefox/Profiles/old"));
    struct Case { const char *path; const char *mapped; const char *reason; };
    const Case cases[] = {
        {"C:\\Users\\Alice\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\x1.default", "/AppData/Roaming/Mozilla/Firefox/Profiles/x1.default", nullptr},
        {"d:/users/ALICE/appdata/roaming/mozilla/firefox/profiles/x1.default/", "/AppData/Roaming/Mozilla/Firefox/Profiles/x1.default", nullptr},
        {"C:\\Documents and Settings\\alice\\Application Data\\Mozilla\\Firefox\\Profiles\\old", "/Application Data/Mozilla/Firefox/Profiles/old", nullptr},
        {"C:\\Users\\Bob\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\b", nullptr, "names the folder of user Bob"},
        {"C:\\Users\\Alice\\..\\Bob\\AppData", nullptr, "climbs out of the profile"},
        {"E:\\Firefox\\Profiles\\p", nullptr, "is not in a user's folder"},
        {"C:\\Users\\Alice", nullptr, "is not in a user's folder"},
    };
    for (const Case &c : cases) {
        QString reason;
        const QString mapped = MapOntoExaminedProfile(QString::fromUtf8(c.path), alice, reason);
        if (c.mapped) {
            EXPECT_EQ(mapped, alice + QString::fromUtf8(c.mapped)) << c.path;
        } else {
            EXPECT_TRUE(mapped.isEmpty()) << c.path;
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << c.path << ": " << reason.toStdString();
        }
    }
}

// A Path value is the bytes of a folder's name: a name that is not UTF-8 is found in every layout.
TEST(ProfilesIni, PathBytesThatAreNotUtf8)
{
    QTemporaryDir dir;
    const QString ini = dir.path() + QStringLiteral("/ini");
    QDir().mkpath(ini + QStringLiteral("/Profiles"));
    const QByteArray folder = QFile::encodeName(ini) + "/Profiles/\xFF\xFE";
    MakeNativeFolder(folder);
    const QByteArray values[] = {"Profiles/\xFF\xFE", "Profiles\\\xFF\xFE", folder};
    for (const QByteArray &value : values) {
        WriteFile(ini + QStringLiteral("/profiles.ini"), "[Profile0]\nPath=" + value + "\n");
        const QStringList paths = ReadProfilePaths(ini + QStringLiteral("/profiles.ini"));
        ASSERT_EQ(paths.size(), 1) << value.toHex().constData();
        for (TProfileLayout layout : {TProfileLayout::Linux, TProfileLayout::Windows, TProfileLayout::WindowsRelative})
            EXPECT_EQ(ReadFile(ProfileFilePath(ini, paths[0], QStringLiteral("f"), layout)), QByteArray("x"))
                << value.toHex().constData() << " layout " << int(layout);
    }
    RemoveNativeTree(dir.path());
}
