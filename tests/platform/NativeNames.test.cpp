// Names that are not UTF-8: listed as bytes, reached through aliases, shown with their bytes.
#include "platform/NativeNames.h"
#include "tests/NativeNameFiles.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;


TEST(NativeNames, ListsEveryNameAndAliasesTheOthers)
{
    struct Case {
        QByteArray Name;
        bool Aliased;
        const char *Shown;  // the last component DisplayPath gives
    };
    const Case cases[] = {
        {"plain", false, "plain"},
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},             // UTF-8 "café"
        {"\xEF\xBF\xBD", false, "\xEF\xBF\xBD"},            // U+FFFD itself is UTF-8
        {"\xFF\xFE", true, "\\xFF\\xFE"},
        {"caf\xE9", true, "caf\\xE9"},                      // Latin-1 "café"
        {"\xED\xA0\x80", true, "\\xED\\xA0\\x80"},          // an encoded surrogate is not UTF-8
        {"a\xC3", true, "a\\xC3"},                          // a sequence cut short
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        const QByteArray native = QFile::encodeName(tmp.path()) + '/' + c.Name;
        MakeNativeFolder(native);
        const std::vector<TFolderEntry> entries = ListFolderEntries(tmp.path());
        ASSERT_EQ(entries.size(), 1u) << c.Shown;
        const TFolderEntry &e = entries[0];
        EXPECT_EQ(e.Name, QString::fromUtf8(c.Name)) << c.Shown;
        EXPECT_EQ(IsAliasPath(e.Path), c.Aliased) << c.Shown;
        if (!c.Aliased) {
            EXPECT_EQ(e.Path, tmp.path() + '/' + QString::fromUtf8(c.Name)) << c.Shown;
        }
        EXPECT_EQ(NativePath(e.Path), native) << c.Shown;
        EXPECT_EQ(PathFromNative(native), e.Path) << "the same bytes, the same path: " << c.Shown;
        EXPECT_EQ(DisplayPath(e.Path), tmp.path() + '/' + QString::fromUtf8(c.Shown));
        // The folder's contents are reached through what was handed out.
        EXPECT_EQ(ReadFile(e.Path + QStringLiteral("/f")), QByteArray("x")) << c.Shown;
        const std::vector<TFolderEntry> inside = ListFolderEntries(e.Path);
        ASSERT_EQ(inside.size(), 1u) << c.Shown;
        EXPECT_EQ(inside[0].Path, e.Path + QStringLiteral("/f"));
        RemoveNativeTree(tmp.path());
    }
}

TEST(NativeNames, AliasCoversUpToTheLastNameThatIsNotUtf8)
{
    QTemporaryDir tmp;
    const QByteArray folder = QFile::encodeName(tmp.path()) + "/\xFF\xFE";
    MakeNativeFolder(folder);
    const QString path = PathFromNative(folder + "/f");
    EXPECT_TRUE(path.endsWith(QStringLiteral("/f")));
    EXPECT_TRUE(IsAliasPath(path));
    EXPECT_EQ(NativePath(path), folder + "/f");
    EXPECT_EQ(ReadFile(path), QByteArray("x"));
    EXPECT_EQ(path.left(path.size() - 2), PathFromNative(folder));
    EXPECT_EQ(DisplayPath(path), tmp.path() + QStringLiteral("/\\xFF\\xFE/f"));
    EXPECT_EQ(DisplayText(QStringLiteral("Cannot open \"%1\": gone").arg(path)),
              QStringLiteral("Cannot open \"%1/\\xFF\\xFE/f\": gone").arg(tmp.path()));
    // A plain path is no alias and stands for itself.
    EXPECT_FALSE(IsAliasPath(tmp.path()));
    EXPECT_EQ(NativePath(tmp.path()), QFile::encodeName(tmp.path()));
    EXPECT_EQ(PathFromNative(QFile::encodeName(tmp.path())), tmp.path());
    RemoveNativeTree(tmp.path());
}

TEST(NativeNames, ArgumentIsAnAliasOnlyForAPathThatCanBeReached)
{
    QTemporaryDir tmp;
    const QByteArray folder = QFile::encodeName(tmp.path()) + "/\xFF\xFE";
    MakeNativeFolder(folder);
    EXPECT_TRUE(IsAliasPath(ArgumentFromNative(folder.constData())));
    // A file to be made in such a folder: the alias covers the folder only.
    const QString made = ArgumentFromNative((folder + "/new.qvd").constData());
    EXPECT_TRUE(IsAliasPath(made));
    EXPECT_TRUE(made.endsWith(QStringLiteral("/new.qvd")));
    EXPECT_EQ(NativePath(made), folder + "/new.qvd");
    // Text that names nothing (a search word, a missing file) is decoded as Qt would.
    const QByteArray missing = QFile::encodeName(tmp.path()) + "/\xFE";
    EXPECT_EQ(ArgumentFromNative(missing.constData()), QString::fromUtf8(missing));
    EXPECT_EQ(ArgumentFromNative("caf\xC3\xA9"), QStringLiteral("caf\u00E9"));
    RemoveNativeTree(tmp.path());
}

// An alias folder names its owner; one left by a run that no longer runs is removed by a later
// run (its links only, never what they name), and those of running runs, or without an owner, stay.
TEST(NativeNames, AliasFoldersOfKilledRunsAreRemoved)
{
    QTemporaryDir data, tmp;
    const QByteArray target = QFile::encodeName(data.path()) + "/\xFF\xFE";
    MakeNativeFolder(target);
    const QString alias = PathFromNative(target);
    ASSERT_TRUE(IsAliasPath(alias));
    const QString own = QFileInfo(QFileInfo(alias).path()).path();
    EXPECT_EQ(ReadFile(own + QStringLiteral("/owner")), QByteArray::number(qint64(::getpid())));

    // A pid that no longer runs: a child's, reaped.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const auto leave = [&](const char *AName, const QByteArray &AOwner) {
        const QString folder = tmp.filePath(QString::fromLatin1(AName));
        QDir().mkpath(folder + QStringLiteral("/1"));
        if (!AOwner.isEmpty())
            WriteFile(folder + QStringLiteral("/owner"), AOwner);
        EXPECT_EQ(::symlink(target.constData(), QFile::encodeName(folder + QStringLiteral("/1/\u00FF")).constData()), 0);
    };
    leave("nevaro-names-aaaaaa", QByteArray::number(qint64(gone)));
    leave("nevaro-names-bbbbbb", QByteArray::number(qint64(::getpid())));
    leave("nevaro-names-cccccc", QByteArray());

    EXPECT_EQ(RemoveStaleAliasFolders(tmp.path()), 1);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"nevaro-names-bbbbbb", "nevaro-names-cccccc"}));
    struct stat st {};
    EXPECT_EQ(::stat((target + "/f").constData(), &st), 0) << "what the link named stays";
}
