#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class TClickLabel;

// The about box: the program's identity, a usage notice, the licence and the maker's links.
class TdlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit TdlgAbout(QWidget *AOwner);

    // Creates the box over AOwner, fills it, shows it modally and destroys it.
    static void ShowAbout(QWidget *AOwner, const QString &AExtraText);
    void Fill(const QString &AExtraText);

    void cmEmail();
    void cmHomepage();

    QLabel *imgIcon;
    QLabel *lProduct;
    QLabel *lVer;
    QLabel *lCR;
    QLabel *lDesc;
    QLabel *imgLogo;
    QLabel *pLic;
    QPlainTextEdit *mLic;
    QLabel *pEULA;
    QTextBrowser *reEULA;
    TClickLabel *lEmail;
    TClickLabel *lWWW;
    QPushButton *bOK;

    static const char *const UsageTerms;
    static const char *const UsageNotice;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FormCreate();
    void FormMouseDown(QMouseEvent *AEvent);

    QFrame *FHeader;
    QPoint FDragOffset;
    bool FDragging = false;
};
