// The start page's last scan and its warning past a browser's horizon.
#include "app/ClickLabel.h"
#include "app/LastScanNote.h"
#include "app/Main.h"
#include "app/Viewer.h"
#include "model/ZStream.h"
#include "tests/HeaderTime.h"
#include "tests/HistoryFixtures.h"
#include "tests/TestBrowser.h"
#include <QSignalSpy>

using fixtures::TestDb;
using fixtures::kChromeSchema;


TEST(LastScanNote, StartPageShowsTheLastScanAndWarnsPastTheHorizon)
{
    fixtures::ScopedHome home;
    ScopedEnv history("NEVARO_HISTORY_DIR", home.Path().toUtf8());
    {
        TestDb db(home.Path(".config/google-chrome/Default/History"));
        db.Exec(kChromeSchema);
    }
    const QString file = Tmdi_qv_Viewer::LocalHistoryFileName();
    WriteThreeRecordHistory(file);
    const TDateTime appended = NowLocal() - 100;
    SetHeaderTime(file, appended);

    Twnd_qv_Main main;
    auto *note = main.findChild<TLastScanNote *>();
    ASSERT_NE(note, nullptr);
    QSignalSpy refreshed(note, &TLastScanNote::Refreshed);
    main.resize(1000, 700);
    main.show();
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_TRUE(note->text().startsWith("Last scan: " + FormatDateTime(appended).left(19) + ", 3 records<br>"))
        << note->text().toStdString();
    EXPECT_TRUE(note->Warns());
    EXPECT_TRUE(note->text().contains("The last scan is 100 days old: Google Chrome keeps visits for 90 days only"))
        << note->text().toStdString();
    EXPECT_TRUE(note->isVisible());
    EXPECT_LT(note->geometry().bottom(), main.pBottom->y());
    EXPECT_GT(note->geometry().top(), main.imgBrowsers->geometry().bottom()) << "it covers nothing";
}

TEST(LastScanNote, SaysWhatTheFileHolds)
{
    QWidget page;
    QWidget below(&page);
    TLastScanNote note(&page, &below, QString());
    const QList<THorizon> chrome = {{bidChrome, 90}};
    struct Case {
        TLastScan Scan;
        QList<THorizon> Found;
        const char *Text;
        bool Warns;
    };
    // 46000.5 is 2025-12-09 12:00, 46090.5 is 2026-03-09 12:00; "now" is 46095.5, 95 days after the first.
    const Case cases[] = {
        {TLastScan{}, chrome, "Last scan: no scan yet", false},
        {TLastScan{true, 46090.5, 1, QString()}, chrome, "Last scan: 2026-03-09 12:00:00, 1 record", false},
        {TLastScan{true, 46000.5, 12, QString()}, {}, "Last scan: 2025-12-09 12:00:00, 12 records", false},
        {TLastScan{true, 0, 0, QStringLiteral("x.qvd: not a history file")}, chrome, "Last scan: x.qvd: not a history file", false},
        {TLastScan{true, 46000.5, 12, QString()}, chrome, "Last scan: 2025-12-09 12:00:00, 12 records<br>", true},
    };
    for (const Case &c : cases) {
        note.Show(c.Scan, c.Found, 46095.5);
        EXPECT_TRUE(note.text().startsWith(QString::fromUtf8(c.Text))) << note.text().toStdString();
        EXPECT_EQ(note.Warns(), c.Warns) << c.Text;
    }
}
