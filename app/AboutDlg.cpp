#include "app/AboutDlg.h"
#include "app/AppImages.h"
#include "app/ClickLabel.h"
#include "app/ShellOpen.h"
#include "support/SystemInfo.h"
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

const char *const TdlgAbout::UsageTerms = "Free for private and professional use.";
const char *const TdlgAbout::UsageNotice =
    "Nevaro collects the web-browsing history of the logged-on user from every supported browser on "
    "this machine, shows it in one place and keeps it in history files (.qvd) that can be reviewed later, "
    "here or on another machine.\n"
    "Examine only machines and user profiles that you are entitled to examine.";

namespace {
QFrame *Panel(QWidget *AParent, const QColor &AColor)
{
    auto *panel = new QFrame(AParent);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, AColor);
    panel->setPalette(p);
    return panel;
}

void SetTextColor(QWidget *AWidget, const QColor &AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, AColor);
    p.setColor(QPalette::Text, AColor);
    AWidget->setPalette(p);
}

QString WithoutScheme(const QString &AUrl)
{
    QString result = AUrl;
    const int at = int(result.indexOf(QLatin1String("://")));
    if (at >= 0)
        result = result.mid(at + 3);
    return result;
}
} // namespace

TdlgAbout::TdlgAbout(QWidget *AOwner) : QDialog(AOwner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Zentu.UI.AboutDialog"));
    setFixedSize(600, 550);
    QFont base(QStringLiteral("Tahoma"));
    base.setPointSize(8);
    setFont(base);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(1);

    // Header: icon, product, version, legal notice, description, logo.
    FHeader = Panel(this, Qt::white);
    FHeader->setFixedHeight(117);
    imgIcon = new QLabel(FHeader);
    imgIcon->setGeometry(12, 12, 32, 32);
    lProduct = new QLabel(FHeader);
    QFont productFont = base;
    productFont.setPointSize(14);
    productFont.setBold(true);
    lProduct->setFont(productFont);
    lProduct->setGeometry(56, 8, 400, 28);
    lVer = new QLabel(FHeader);
    QFont bold = base;
    bold.setBold(true);
    lVer->setFont(bold);
    lVer->setGeometry(56, 38, 400, 16);
    lCR = new QLabel(FHeader);
    lCR->setGeometry(56, 56, 400, 16);
    lDesc = new QLabel(FHeader);
    lDesc->setWordWrap(true);
    lDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lDesc->setGeometry(56, 76, 400, 36);
    SetTextColor(lDesc, QColor(0x00, 0x00, 0x80));
    imgLogo = new QLabel(FHeader);
    imgLogo->setGeometry(598 - 8 - 120, 8, 120, 59);
    outer->addWidget(FHeader);

    pLic = new QLabel(this);
    pLic->setFixedHeight(24);
    pLic->setFont(bold);
    pLic->setAutoFillBackground(true);
    QPalette yellow = pLic->palette();
    yellow.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x00));
    yellow.setColor(QPalette::WindowText, Qt::black);
    pLic->setPalette(yellow);
    outer->addWidget(pLic);

    QFrame *middle = Panel(this, QColor(0xDD, 0xDD, 0xDD));
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(8, 8, 8, 6);
    middleLayout->setSpacing(6);
    mLic = new QPlainTextEdit(middle);
    mLic->setReadOnly(true);
    mLic->setFrameShape(QFrame::NoFrame);
    mLic->setFixedHeight(mLic->fontMetrics().lineSpacing() * 6 + 8);
    QPalette memo = mLic->palette();
    memo.setColor(QPalette::Base, QColor(0xDD, 0xDD, 0xDD));
    mLic->setPalette(memo);
    middleLayout->addWidget(mLic);
    pEULA = new QLabel(QStringLiteral("  End-User License Agreement"), middle);
    pEULA->setFont(bold);
    pEULA->setFixedHeight(20);
    pEULA->setAutoFillBackground(true);
    QPalette grey = pEULA->palette();
    grey.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA4));
    grey.setColor(QPalette::WindowText, Qt::white);
    pEULA->setPalette(grey);
    pEULA->hide();
    middleLayout->addWidget(pEULA);
    reEULA = new QTextBrowser(middle);
    reEULA->setReadOnly(true);
    reEULA->setOpenLinks(false);
    reEULA->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reEULA->hide();
    middleLayout->addWidget(reEULA, 1);
    middleLayout->addStretch(0);
    auto *links = new QHBoxLayout;
    QFont linkFont(QStringLiteral("Consolas"));
    linkFont.setStyleHint(QFont::Monospace);
    linkFont.setPointSize(8);
    linkFont.setUnderline(true);
    lEmail = new TClickLabel(QStringLiteral("E-mail:"), middle);
    lWWW = new TClickLabel(QStringLiteral("Homepage:"), middle);
    for (TClickLabel *link : {lEmail, lWWW}) {
        link->setFont(linkFont);
        link->setCursor(Qt::PointingHandCursor);
        SetTextColor(link, QColor(0x80, 0x80, 0x80));
    }
    lEmail->SetOnClick([this] { cmEmail(); });
    lWWW->SetOnClick([this] { cmHomepage(); });
    links->addWidget(lEmail);
    links->addStretch(1);
    links->addWidget(lWWW);
    middleLayout->addLayout(links);
    outer->addWidget(middle, 1);

    QFrame *bottom = Panel(this, QColor(0xA0, 0xA0, 0xA4));
    bottom->setFixedHeight(44);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 8, 12, 8);
    bottomLayout->addStretch(1);
    bOK = new QPushButton(QStringLiteral("OK"), bottom);
    bOK->setDefault(true);
    bOK->setAutoDefault(true);
    bOK->setFixedSize(80, 25);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    bottomLayout->addWidget(bOK);
    outer->addWidget(bottom);

    // Pressing on the header drags the dialog, as a title bar would.
    for (QWidget *w : std::initializer_list<QWidget *>{FHeader, imgIcon, lProduct, lVer, lCR, lDesc, imgLogo})
        w->installEventFilter(this);

    FormCreate();
}

void TdlgAbout::FormCreate()
{
    imgIcon->setPixmap(AppIcon().pixmap(32, 32));
    imgLogo->setPixmap(MakerLogo());
    InitAppResources();
    QFile eula(QStringLiteral(":/EULA"));
    if (eula.open(QIODevice::ReadOnly)) {
        reEULA->setHtml(QString::fromUtf8(eula.readAll()));
        reEULA->show();
        pEULA->show();
    }
}

void TdlgAbout::Fill(const QString &AExtraText)
{
    const TVersionInfo &version = ProgramVersion;
    lProduct->setText(version.ProductName);
    lVer->setText(QStringLiteral("%1 %2 %3").arg(QStringLiteral("Version"), version.FileVersion, QString()).trimmed());
    lVer->setToolTip(version.BuildTimestamp);
    lEmail->setText(QString::fromLatin1(MakerEmail));
    lWWW->setText(WithoutScheme(QString::fromLatin1(MakerHomePage)));
    lCR->setText(version.Copyright);
    lDesc->setText(version.Comments.isEmpty() ? version.Description : version.Comments);
    setWindowTitle(QStringLiteral("%1....").arg(QStringLiteral("About")));
    pLic->setText(QStringLiteral("    ") + QString::fromLatin1(UsageTerms));
    pLic->setVisible(!pLic->text().trimmed().isEmpty());
    QString notice = QString::fromLatin1(UsageNotice);
    if (!AExtraText.isEmpty())
        notice += QLatin1Char('\n') + AExtraText;
    mLic->setPlainText(notice);
    mLic->moveCursor(QTextCursor::Start);
    mLic->setVerticalScrollBarPolicy(notice.count(QLatin1Char('\n')) + 1 > 12 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TdlgAbout::ShowAbout(QWidget *AOwner, const QString &AExtraText)
{
    TdlgAbout dialog(AOwner);
    dialog.Fill(AExtraText);
    if (AOwner) {
        QRect r = dialog.frameGeometry();
        r.moveCenter(AOwner->frameGeometry().center());
        dialog.move(r.topLeft());
    }
    dialog.exec();
}

void TdlgAbout::cmEmail()
{
    ShellOpen(QStringLiteral("mailto:") + QString::fromLatin1(MakerEmail));
}

void TdlgAbout::cmHomepage()
{
    ShellOpen(QString::fromLatin1(MakerHomePage));
}

void TdlgAbout::FormMouseDown(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    // The window manager moves the window where it can; elsewhere we follow the mouse.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    FDragging = true;
    FDragOffset = AEvent->globalPosition().toPoint() - frameGeometry().topLeft();
}

bool TdlgAbout::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
        FormMouseDown(static_cast<QMouseEvent *>(AEvent));
        return true;
    case QEvent::MouseMove:
        if (FDragging) {
            move(static_cast<QMouseEvent *>(AEvent)->globalPosition().toPoint() - FDragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        FDragging = false;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}
