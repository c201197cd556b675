#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

class QWidget;

// What the desktop program's windows remember between runs: the main window's place, size and
// state, the viewer's column and details sizes, and the folder of the last export.

// Puts AWindow where it was at its last close; false when nothing was saved (or the saved place
// is off every screen), and the window stays as it is.
bool RestoreMainGeometry(QWidget *AWindow);
void SaveMainGeometry(const QWidget *AWindow);

// The viewer's saved sizes; an empty list or 0 when none were saved.
QList<int> ViewerColumnWidths();
void SetViewerColumnWidths(const QList<int> &AWidths);
int ViewerDetailsHeight();
void SetViewerDetailsHeight(int AHeight);

// The folder of the last export; the home folder before the first.
QString LastExportFolder();
void SetLastExportFolder(const QString &AFolder);
