#pragma once
#include "model/LastScan.h"
#include "readers/HistoryHorizon.h"
#include <QLabel>
#include <QString>

class QThread;

// The start page's lines on this user's history file: when it was last appended to and how many
// records it holds, and, when that is longer ago than a browser found here keeps visits, a
// warning that names those browsers. It places itself across its parent just above ABelow (a
// child of the same parent), and reads the file again, on a thread of its own, whenever it is shown.
class TLastScanNote : public QLabel {
    Q_OBJECT
public:
    TLastScanNote(QWidget *AParent, QWidget *ABelow, const QString &AFilename);
    ~TLastScanNote() override;

    // Reads the file and looks for the browsers, then shows what they say.
    void Refresh();
    // Shows AScan, warned of against AFound at ANow.
    void Show(const TLastScan &AScan, const QList<THorizon> &AFound, TDateTime ANow);
    bool Warns() const { return FWarns; }

Q_SIGNALS:
    // A Refresh has shown its result.
    void Refreshed();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void Place();
    QString FFilename;
    QWidget *FBelow;
    QThread *FThread = nullptr;
    bool FAgain = false;
    bool FWarns = false;
};
