#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QWidget;

// Dialog kinds: 0 warning, 1 error, 2 information, 3 confirmation, 4 custom.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// The application's main window, which dialogs centre on; none until the program sets it.
QWidget *MainForm();
void SetMainForm(QWidget *AForm);
// The active window, else the main window.
QWidget *ActiveOrMainForm();

// What a message dialog was asked to show.
struct TMessageDialogRequest {
    QString Caption;
    QString Text;
    TMsgDlgType Kind = mtInformation;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
    QStringList ButtonCaptions;
};
// Answers dialogs instead of showing them (tests); returns the button that closed it.
using TMessageDialogHook = std::function<QMessageBox::StandardButton(const TMessageDialogRequest &ARequest)>;
void SetMessageDialogHook(const TMessageDialogHook &AHook);

// The platform's message dialog, centred on the main window, owned by ActiveOrMainForm; its
// caption and text as plain text, control characters escaped (EscapeMessage, line breaks kept);
// ACaptions name the buttons in the order of ButtonCaptions' standard-button values.
QMessageBox::StandardButton ShowMessageDialog(const QString &ACaption, const QString &AText, TMsgDlgType AKind,
                                              QMessageBox::StandardButtons AButtons,
                                              QMessageBox::StandardButton ADefault, const QStringList &ACaptions);
// Until the next key press, key releases reach no control: a message box closed by a key
// press leaves its release behind. Every message dialog calls it as it closes.
void SwallowStrayKeyRelease();
// An error box with one "OK": the title ACaption, or "Error" when it is empty. True when closed with OK.
bool ShowErrorMessage(const QString &AText, const QString &ACaption = QString());

// The application's general error handler: the silent abort is swallowed; any other failure is
// shown with its text in a message box titled with the application's name.
void HandleException(std::exception_ptr AFailure);
// The text a failure carries.
QString ExceptionText(std::exception_ptr AFailure);
// Runs AStep and hands a failure to HandleException, so that none reaches the event loop.
void Guarded(const std::function<void()> &AStep);
