#pragma once
#include "platform/FileSystem.h"
#include <QDateTime>
#include <QFrame>
#include <QString>
#include <functional>

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTimer;

// A viewer's bar, at its top, that offers to reload the history file it shows once another
// program (the daily scan) has written it: Reload, or dismiss until the next change. It watches
// the file and its folder, since a write replaces the file by a rename.
class TFileChangeBar : public QFrame {
    Q_OBJECT
public:
    // The bar of AViewer (made the first time, at the top of its layout), watching AFilename as
    // it is now; AReload reads it again.
    static TFileChangeBar *Watch(QWidget *AViewer, const QString &AFilename, std::function<void()> AReload);

    // True once the file differs from what was read (the bar then shows).
    bool Changed() const { return FChanged; }
    QPushButton *ReloadButton() const { return bReload; }
    QPushButton *DismissButton() const { return bDismiss; }

private:
    explicit TFileChangeBar(QWidget *AViewer);
    void Rewatch();
    void Check();

    // What tells one version of the file from the next: its identity (a rename gives a new one),
    // size and time of change.
    struct TVersion {
        bool Exists = false;
        TFileIdentity Identity;
        qint64 Size = 0;
        QDateTime Modified;
        bool operator==(const TVersion &A) const
        {
            return Exists == A.Exists && Identity == A.Identity && Size == A.Size && Modified == A.Modified;
        }
    };
    static TVersion VersionOf(const QString &AFilename);

    QString FFilename;
    TVersion FRead;
    bool FChanged = false;
    std::function<void()> FReload;
    QFileSystemWatcher *FWatcher;
    QTimer *FSettle;
    QLabel *lText;
    QPushButton *bReload;
    QPushButton *bDismiss;
};
