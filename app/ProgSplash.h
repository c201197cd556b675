#pragma once
#include <QWidget>
#include <functional>

class QLabel;

// The busy window shown while a scan or a file open runs: the program's icon twice, its name,
// "Collecting information...please wait" and a line of progress. At most one exists.
class Twnd_tm_Splash : public QWidget {
    Q_OBJECT
public:
    explicit Twnd_tm_Splash(QWidget *AOwner = nullptr);
    void SetProgressText(const QString &AText);
    QString ProgressText() const;

    QLabel *imgLeft;
    QLabel *imgRight;
    QLabel *lTitle;
    QLabel *lText;
    QLabel *lProgress;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
};

// The process-wide busy window, or none.
Twnd_tm_Splash *Splash();
// Hourglass cursor; creates the busy window when there is none, shows it and paints it at once.
void ShowSplash();
// Clears the reference, destroys the window and gives the normal cursor back.
void HideSplash();
// The progress line of the busy window, when one is shown.
void SetSplashProgress(const QString &AText);
// Sees every progress line as it is set (tests).
void SetSplashProgressObserver(const std::function<void(const QString &)> &AObserver);
