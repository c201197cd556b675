#pragma once
// The searches that browsers of one family share, checked for one reader class: each browser's
// test names its own folders.
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

namespace fixtures {

// Vivaldi and Yandex: the folder given is the one searched, nothing appended and no subfolder;
// only "History" matches.
template <class TReader>
void CheckGivenFolderIsSearchedItself()
{
    QTemporaryDir base;
    const QString file = base.path() + QStringLiteral("/History");
    WriteFile(file, "x");
    WriteFile(base.path() + QStringLiteral("/History-journal"), "x");
    WriteFile(base.path() + QStringLiteral("/History.bak"), "x");
    WriteFile(base.path() + QStringLiteral("/global_history.dat"), "x");
    WriteFile(base.path() + QStringLiteral("/Default/History"), "x");
    TReader reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{file});
    EXPECT_FALSE(reader.RemovesOldCopies());
}

// Vivaldi and Yandex with no folder given: "History" in each profile folder below HOME, in order.
template <class TReader>
void CheckLinuxProfileFolders(const QStringList &AFolders)
{
    ScopedHome home;
    QStringList files;
    for (const QString &folder : AFolders) {
        files << home.Path(folder + QStringLiteral("/History"));
        WriteFile(files.last(), "x");
    }
    TReader reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), files);
    EXPECT_TRUE(reader.RemovesOldCopies());
}

// SeaMonkey and Pale Moon in a Windows profile: profiles.ini in ARoamingFolder, below the roaming
// application-data folder given, with a relative profile path.
template <class TReader>
void CheckMozillaWindowsLayout(const QString &ARoamingFolder)
{
    QTemporaryDir base;
    const QString root = base.path() + QLatin1Char('/') + ARoamingFolder + QLatin1Char('/');
    WriteFile(root + QStringLiteral("profiles.ini"), "[Profile0]\nPath=Profiles/x.default\n");
    WriteFile(root + QStringLiteral("Profiles/x.default/places.sqlite"), "x");
    TReader reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), QStringList{root + QStringLiteral("Profiles/x.default/places.sqlite")});
}

// SeaMonkey and Pale Moon here: profiles.ini in AHomeFolder below HOME.
template <class TReader>
void CheckMozillaLinuxPlace(const QString &AHomeFolder)
{
    ScopedHome home;
    const QString root = home.Path(AHomeFolder) + QLatin1Char('/');
    WriteFile(root + QStringLiteral("profiles.ini"), "[Profile0]\nPath=x.default\n");
    WriteFile(root + QStringLiteral("x.default/places.sqlite"), "x");
    TReader reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), QStringList{root + QStringLiteral("x.default/places.sqlite")});
}

// A profile holding only an old history.dat gives an empty list: only Firefox reads Mork files,
// not even Firefox's own when it is there.
template <class TReader>
void CheckNoMorkFallback(const QString &AHomeFolder)
{
    ScopedHome home;
    const QString root = home.Path(AHomeFolder) + QLatin1Char('/');
    const QByteArray mork = MorkFile("<(B1=https://mork/)>[A1(^82^B1)(^86=1)]");
    WriteFile(root + QStringLiteral("profiles.ini"), "[Profile0]\nPath=x.default\n");
    WriteFile(root + QStringLiteral("x.default/history.dat"), mork);
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/profiles.ini")), "[Profile0]\nPath=x.default\n");
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/x.default/history.dat")), mork);
    TReader reader(nullptr);
    reader.ScanFiles(QString());
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 0);
    EXPECT_FALSE(reader.DataAvailable());
}

} // namespace fixtures
