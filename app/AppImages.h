#pragma once
#include "app/controls/Zentu.Control.ImageList.h"
#include <QIcon>
#include <QPixmap>
#include <QString>

// The pictures the windows share, drawn for this program and kept in its resources.

// The maker's addresses, which the about box and the start page open.
extern const char *const MakerHomePage;
extern const char *const MakerEmail;

// Registers the program's resources (icons, the licence text); later calls do nothing.
void InitAppResources();
QIcon AppIcon();
// The maker's logo, 120 x 59.
QPixmap MakerLogo();
QIcon ResourceIcon(const QString &AName);

// 0 open, 1 exit, 2 tile vertically, 3 tile horizontally, 4 cascade, 5 local machine, 6 refresh.
const TImageList &ToolbarImages();
// 0 window title, 1 restore, 2 minimize, 3 maximize, 4 close, 5 viewer window, 6 history symbol.
const TImageList &WindowImages();
// Image n is the mark of the browser whose identifier is n, 16 x 16 and 32 x 32.
const TImageList &BrowserImages16();
const TImageList &BrowserImages32();
// The supported browsers with their marks and names, 432 x 246.
QPixmap SupportedBrowsersPicture();
