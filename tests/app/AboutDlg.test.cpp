#include "app/AboutDlg.h"
#include "app/AppImages.h"
#include "app/ClickLabel.h"
#include "app/ShellOpen.h"
#include "support/SystemInfo.h"
#include "tests/GuiTestSupport.h"
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QString kExtra = QStringLiteral("\nBased on Zentu QVT Component Suite.");
}

TEST(AboutDlg, IdentityFromTheVersionInformation)
{
    TdlgAbout dialog(nullptr);
    dialog.Fill(kExtra);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Zentu.UI.AboutDialog"));
    EXPECT_EQ(dialog.size(), QSize(600, 550));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About...."));
    EXPECT_EQ(dialog.lProduct->text(), ProgramVersion.ProductName);
    EXPECT_EQ(dialog.lVer->text(), QStringLiteral("Version ") + ProgramVersion.FileVersion);
    EXPECT_EQ(dialog.lVer->toolTip(), ProgramVersion.BuildTimestamp);
    EXPECT_EQ(dialog.lCR->text(), ProgramVersion.Copyright);
    const QString description = ProgramVersion.Comments.isEmpty() ? ProgramVersion.Description : ProgramVersion.Comments;
    EXPECT_EQ(dialog.lDesc->text(), description);
    EXPECT_EQ(dialog.lEmail->text(), QString::fromLatin1(MakerEmail));
    EXPECT_EQ(dialog.lWWW->text(), QStringLiteral("nevaro.example/")) << "the home page without its scheme";
}

TEST(AboutDlg, UsageLineAndNotice)
{
    TdlgAbout dialog(nullptr);
    dialog.Fill(kExtra);
    EXPECT_EQ(dialog.pLic->text(), QStringLiteral("    ") + QString::fromLatin1(TdlgAbout::UsageTerms));
    EXPECT_FALSE(dialog.pLic->isHidden());
    // The extra text is a further line; it starts with its own line break.
    EXPECT_EQ(dialog.mLic->toPlainText(),
              QString::fromLatin1(TdlgAbout::UsageNotice) + QStringLiteral("\n\nBased on Zentu QVT Component Suite."));
    EXPECT_EQ(dialog.mLic->textCursor().position(), 0);
    EXPECT_EQ(dialog.mLic->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    dialog.Fill(QString());
    EXPECT_EQ(dialog.mLic->toPlainText(), QString::fromLatin1(TdlgAbout::UsageNotice));
    dialog.Fill(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11"));
    EXPECT_EQ(dialog.mLic->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "more than 12 lines";
}

TEST(AboutDlg, LicenceLoadsFromTheResources)
{
    TdlgAbout dialog(nullptr);
    EXPECT_FALSE(dialog.reEULA->isHidden());
    EXPECT_FALSE(dialog.pEULA->isHidden());
    EXPECT_EQ(dialog.pEULA->text(), QStringLiteral("  End-User License Agreement"));
    EXPECT_TRUE(dialog.reEULA->toPlainText().contains(QStringLiteral("End-User License Agreement")));
    EXPECT_TRUE(dialog.reEULA->isReadOnly());
}

TEST(AboutDlg, LinksOpenThroughTheShell)
{
    QStringList opened;
    SetShellOpenHook([&](const QString &AURL) { opened << AURL; });
    TdlgAbout dialog(nullptr);
    dialog.Fill(QString());
    dialog.lEmail->Click();
    dialog.lWWW->Click();
    SetShellOpenHook(nullptr);
    EXPECT_EQ(opened, QStringList({QStringLiteral("mailto:") + QString::fromLatin1(MakerEmail),
                                   QString::fromLatin1(MakerHomePage)}));
}

TEST(AboutDlg, OkClosesTheModalBox)
{
    TdlgAbout dialog(nullptr);
    dialog.Fill(QString());
    EXPECT_TRUE(dialog.bOK->isDefault());
    QTimer::singleShot(0, &dialog, [&] { dialog.bOK->click(); });
    EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    EXPECT_EQ(dialog.exec(), int(QDialog::Rejected)) << "Escape cancels";
}
