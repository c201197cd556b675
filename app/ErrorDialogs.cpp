#include "app/ErrorDialogs.h"
#include "app/controls/Zentu.Control.MDIButtonGroup.h"
#include "platform/Errors.h"
#include "platform/TerminalText.h"
#include <QCoreApplication>
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {
QPointer<QWidget> GMainForm;
TMessageDialogHook GHook;

QMessageBox::Icon IconOf(TMsgDlgType AKind)
{
    switch (AKind) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// Eats key releases until the next key press: the release of the key that closed a message box
// arrives at whatever control has the focus next, and must not act there.
class TStrayReleaseFilter : public QObject {
public:
    using QObject::QObject;
protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyRelease && !FPressed)
            return true;
        if (AEvent->type() == QEvent::KeyPress && !FPressed) {
            FPressed = true;
            deleteLater();
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
private:
    bool FPressed = false;
};
} // namespace

void SwallowStrayKeyRelease()
{
    if (!qApp)
        return;
    // One filter at a time: a second box closed before any key press needs no second one.
    static QPointer<TStrayReleaseFilter> filter;
    if (filter)
        return;
    filter = new TStrayReleaseFilter(qApp);
    qApp->installEventFilter(filter);
}

QWidget *MainForm()
{
    return GMainForm.data();
}

void SetMainForm(QWidget *AForm)
{
    GMainForm = AForm;
}

QWidget *ActiveOrMainForm()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return MainForm();
}

void SetMessageDialogHook(const TMessageDialogHook &AHook)
{
    GHook = AHook;
}

QMessageBox::StandardButton ShowMessageDialog(const QString &ACaption, const QString &AText, TMsgDlgType AKind,
                                              QMessageBox::StandardButtons AButtons,
                                              QMessageBox::StandardButton ADefault, const QStringList &ACaptions)
{
    // Paths and stored texts in a message are shown as they are, never as markup or control
    // characters: plain text, with every control character but the message's own line breaks escaped.
    const QString caption = EscapeMessage(ACaption);
    const QString text = EscapeMessage(AText, true);
    if (GHook) {
        TMessageDialogRequest request{caption, text, AKind, AButtons, ADefault, ACaptions};
        return GHook(request);
    }
    QMessageBox box(IconOf(AKind), caption, text, AButtons, ActiveOrMainForm());
    box.setTextFormat(Qt::PlainText);
    if (ADefault != QMessageBox::NoButton)
        box.setDefaultButton(ADefault);
    // Captions go to the buttons in the order of their standard values.
    int next = 0;
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton && next < ACaptions.size(); bit <<= 1) {
        if (!(AButtons & bit))
            continue;
        if (QAbstractButton *button = box.button(QMessageBox::StandardButton(bit)))
            button->setText(ACaptions[next]);
        ++next;
    }
    box.adjustSize();
    if (QWidget *main = MainForm()) {
        QRect r = box.frameGeometry();
        r.moveCenter(main->frameGeometry().center());
        box.move(r.topLeft());
    }
    const auto result = QMessageBox::StandardButton(box.exec());
    SwallowStrayKeyRelease();
    return result;
}

bool ShowErrorMessage(const QString &AText, const QString &ACaption)
{
    const QString caption = ACaption.isEmpty() ? QStringLiteral("Error") : ACaption;
    return ShowMessageDialog(caption, AText, mtError, QMessageBox::Ok, QMessageBox::Ok, {QStringLiteral("OK")}) ==
           QMessageBox::Ok;
}

QString ExceptionText(std::exception_ptr AFailure)
{
    try {
        std::rethrow_exception(AFailure);
    } catch (const EPlatformError &e) {
        return e.Message();
    } catch (const EComponentError &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

void HandleException(std::exception_ptr AFailure)
{
    if (!AFailure)
        return;
    try {
        std::rethrow_exception(AFailure);
    } catch (const EAbort &) {
        return;
    } catch (...) {
        // Every other failure is shown below, with the text ExceptionText finds for it.
    }
    const QString title = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Nevaro")
                                                                         : QCoreApplication::applicationName();
    ShowMessageDialog(title, ExceptionText(AFailure), mtError, QMessageBox::Ok, QMessageBox::Ok, {QStringLiteral("OK")});
}

void Guarded(const std::function<void()> &AStep)
{
    try {
        AStep();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
