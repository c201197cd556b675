#include "app/AppImages.h"
#include "app/ErrorDialogs.h"
#include "app/LocaleFormats.h"
#include "app/Main.h"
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
    TApplication app(argc, argv);
    SetupLocaleFormats();
    QApplication::setApplicationName(QStringLiteral("Nevaro"));
    QApplication::setWindowIcon(AppIcon());
    InitSystemInfo();
    Twnd_qv_Main main(QApplication::arguments().mid(1));
    SetMainForm(&main);
    main.show();
    return app.exec();
}
