/*
 * Checks ShadowCopyFiles on real files in a temporary folder, and that RepairVssProxyRegistration
 * can be called here and returns. Write lays out the sources, the call under test gets a list of
 * "source=target" pairs, and Contents reads the results back. A false answer means that at least
 * one pair failed, not that nothing was copied.
 */
#include "readers/common/Zentu_VssAPI.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// A failed open ends only this helper, since ASSERT_TRUE returns from the function it stands in;
// the calling test goes on.
void Write(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

QByteArray Contents(const QString &APath)
{
    // A missing file and an empty one both give an empty array, so absence is tested with
    // QFileInfo::exists.
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(VssAPIShadowCopyFiles, AnEmptyListCopiesNothing)
{
    EXPECT_TRUE(ShadowCopyFiles({}));
}

TEST(VssAPIShadowCopyFiles, CopiesEveryPairAndMakesTheTargetFolders)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/src/WebCacheV01.dat", b = dir.path() + "/src/WebCacheV24.dat";
    Write(a, "first");
    Write(b, "second");
    const QString ta = dir.path() + "/new/deeper/WebCacheV01.dat", tb = dir.path() + "/new/WebCacheV24.dat";
    EXPECT_TRUE(ShadowCopyFiles({a + "=" + ta, b + "=" + tb}));
    EXPECT_EQ(Contents(ta), QByteArray("first"));
    EXPECT_EQ(Contents(tb), QByteArray("second"));
    EXPECT_EQ(Contents(a), QByteArray("first"));
}

TEST(VssAPIShadowCopyFiles, ReportsFalseWhenAnyPairIsNotCopied)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a.dat";
    Write(a, "data");
    Write(dir.path() + "/exists.dat", "keep");
    struct Case { const char *name; QString pair; };
    const Case cases[] = {
        {"missing source", dir.path() + "/missing.dat=" + dir.path() + "/t1.dat"},
        {"relative source", "a.dat=" + dir.path() + "/t2.dat"},
        {"no target", a + "="},
        {"no pair at all", a},
        {"existing target", a + "=" + dir.path() + "/exists.dat"},
        {"source is a folder", dir.path() + "=" + dir.path() + "/t3.dat"},
    };
    // Each call starts with a good pair whose target carries the case name. A shared target would
    // exist from the second case on and fail by itself.
    for (const Case &c : cases)
        EXPECT_FALSE(ShadowCopyFiles({a + "=" + dir.path() + "/ok-" + c.name, c.pair})) << c.name;
    // The good pair of each call was still copied; the existing target was left alone.
    EXPECT_EQ(Contents(dir.path() + "/ok-existing target"), QByteArray("data"));
    EXPECT_EQ(Contents(dir.path() + "/exists.dat"), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/t1.dat"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/t2.dat"));
}

TEST(VssAPIShadowCopyFiles, NeverWritesThroughALinkAtTheTarget)
{
    QTemporaryDir dir;
    Write(dir.path() + "/a.dat", "data");
    Write(dir.path() + "/victim", "untouched");
    ASSERT_TRUE(QFile::link(dir.path() + "/victim", dir.path() + "/link.dat"));
    EXPECT_FALSE(ShadowCopyFiles({dir.path() + "/a.dat=" + dir.path() + "/link.dat"}));
    EXPECT_EQ(Contents(dir.path() + "/victim"), QByteArray("untouched"));
}

TEST(VssAPIRepairProxyRegistration, DoesNothingHere)
{
    RepairVssProxyRegistration();
    SUCCEED();
}
} // namespace
