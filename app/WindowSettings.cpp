#include "app/WindowSettings.h"
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVariant>
#include <QWidget>

namespace {
const char kMainGeometry[] = "Window/Geometry";
const char kColumns[] = "Viewer/ColumnWidths";
const char kDetails[] = "Viewer/DetailsHeight";
const char kExportFolder[] = "Export/Folder";

QSettings Settings()
{
    return QSettings(QStringLiteral("Nevaro"), QStringLiteral("Nevaro"));
}
} // namespace

bool RestoreMainGeometry(QWidget *AWindow)
{
    const QByteArray saved = Settings().value(QLatin1String(kMainGeometry)).toByteArray();
    if (saved.isEmpty())
        return false;
    const QRect before = AWindow->geometry();
    if (!AWindow->restoreGeometry(saved))
        return false;
    // A screen unplugged since: a window nowhere in sight goes back to where it was put.
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(AWindow->frameGeometry()))
            return true;
    AWindow->setGeometry(before);
    return false;
}

void SaveMainGeometry(const QWidget *AWindow)
{
    Settings().setValue(QLatin1String(kMainGeometry), AWindow->saveGeometry());
}

QList<int> ViewerColumnWidths()
{
    QList<int> widths;
    for (const QVariant &value : Settings().value(QLatin1String(kColumns)).toList())
        if (const int w = value.toInt(); w > 0)
            widths << w;
    return widths;
}

void SetViewerColumnWidths(const QList<int> &AWidths)
{
    QVariantList values;
    for (int w : AWidths)
        values << w;
    Settings().setValue(QLatin1String(kColumns), values);
}

int ViewerDetailsHeight()
{
    return qMax(0, Settings().value(QLatin1String(kDetails), 0).toInt());
}

void SetViewerDetailsHeight(int AHeight)
{
    Settings().setValue(QLatin1String(kDetails), AHeight);
}

QString LastExportFolder()
{
    const QString folder = Settings().value(QLatin1String(kExportFolder)).toString();
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

void SetLastExportFolder(const QString &AFolder)
{
    Settings().setValue(QLatin1String(kExportFolder), AFolder);
}
