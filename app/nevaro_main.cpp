#include "readers/common/StartupCleanup.h"
#include "app/AppImages.h"
#include "app/ErrorDialogs.h"
#include "app/LocaleFormats.h"
#include "app/Main.h"
#include "platform/FileSystem.h"
#include "platform/NativeNames.h"
#include "support/SystemInfo.h"
#include <QApplication>

namespace {
// The last line of defence: a failure that escapes a handler is shown, not fatal.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *AReceiver, QEvent *AEvent) override
    {
        try {
            return QApplication::notify(AReceiver, AEvent);
        } catch (...) {
            HandleException(std::current_exception());
            return false;
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    TApplication app(argc, argv);
    SetupLocaleFormats();
    QApplication::setApplicationName(QStringLiteral("Nevaro"));
    // The installed desktop entry: the desktop shows its name and icon for the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.nevaro.Nevaro"));
    QApplication::setWindowIcon(AppIcon());
    InitSystemInfo();
    RemoveLeftovers();
    // The history files to open, from argv itself: arguments() turns bytes that are not UTF-8 into
    // U+FFFD (the application object has taken its own options out of argv).
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << ArgumentFromNative(argv[i]);
    Twnd_qv_Main main(files);
    SetMainForm(&main);
    main.show();
    return app.exec();
}
