#pragma once
// A copied Windows profile whose WebCache database the in-memory engine serves, and an Internet
// Explorer or legacy Edge component wired to it, keeping UTC times.
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"
#include "tests/FakeEse.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

template <class TComponent>
class TWebCacheProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FProfile = FDir.path() + QStringLiteral("/Users/examined");
        FComponent = std::make_unique<TComponent>(nullptr);
        FComponent->WebCache()->SetDatabaseOpener(FEse.Opener());
        FComponent->WebCache()->SetTemp(FDir.path() + QStringLiteral("/temp"));
        FComponent->SetSourcesConvertTimeToLocal(false);
    }

    // The profile's WebCacheV01.dat, standing for a database of these containers.
    void AddWebCache(const QList<TFakeWebCache::TContainer> &AContainers)
    {
        TFakeWebCache::Fill(*FEse.Add("webcache"), AContainers);
        const QString folder = FProfile + QStringLiteral("/AppData/Local/Microsoft/Windows/WebCache");
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/WebCacheV01.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("webcache");
    }

    QTemporaryDir FDir;
    QString FProfile;
    TFakeEse FEse;
    std::unique_ptr<TComponent> FComponent;
};
