#include "app/ShellOpen.h"
#include <QDesktopServices>
#include <QUrl>

namespace {
TShellOpenHook GHook;
} // namespace

void SetShellOpenHook(const TShellOpenHook &AHook)
{
    GHook = AHook;
}

void ShellOpen(const QString &AURL)
{
    if (GHook) {
        GHook(AURL);
        return;
    }
    QDesktopServices::openUrl(QUrl(AURL));
}
