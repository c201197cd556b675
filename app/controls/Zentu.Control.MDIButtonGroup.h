#pragma once
#include "app/controls/Zentu.Control.ButtonGroup.h"
#include <QWidget>
#include <stdexcept>

class QMdiArea;
class QMdiSubWindow;

// A control put where it cannot live.
class EComponentError : public std::runtime_error {
public:
    explicit EComponentError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}
    QString Message() const { return FMessage; }
private:
    QString FMessage;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TCloseEvent = std::function<void(QObject *Sender, TCloseAction &Action)>;

// A window shown inside an MDI frame, with the form events that others chain into: it is
// activated when its frame window becomes the active one, and destroyed when it closes with
// caFree (the default) or is deleted. OnDestroy runs while the frame still lists the window.
class TMDIChildForm : public QWidget {
    Q_OBJECT
public:
    explicit TMDIChildForm(QWidget *AParent = nullptr);
    ~TMDIChildForm() override;

    const TNotifyEvent &OnActivate() const { return FOnActivate; }
    void SetOnActivate(const TNotifyEvent &AHandler) { FOnActivate = AHandler; }
    const TNotifyEvent &OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(const TNotifyEvent &AHandler) { FOnDestroy = AHandler; }
    const TCloseEvent &OnClose() const { return FOnClose; }
    void SetOnClose(const TCloseEvent &AHandler) { FOnClose = AHandler; }
    QString Hint() const { return FHint; }
    void SetHint(const QString &AValue) { FHint = AValue; }

    // The frame window around this form, or none while it stands alone.
    QMdiSubWindow *SubWindow() const;
    bool IsMinimized() const;
    void SetWindowState(Qt::WindowState AState);
    // Runs OnDestroy once; later calls and the destructor do nothing more.
    void DoDestroy();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void WatchSubWindow();

    TNotifyEvent FOnActivate;
    TNotifyEvent FOnDestroy;
    TCloseEvent FOnClose;
    QString FHint;
    QMdiSubWindow *FWatched = nullptr;
    bool FDestroyed = false;
};

enum TMDIAction { mdiNone, mdiAdd, mdiOpen, mdiActivate, mdiClose };

using TMDIChangeEvent = std::function<void(QObject *Sender, TMDIAction Action)>;
using TMDIBeforeChangeEvent = std::function<void(QObject *Sender, int &Index, TMDIAction &Action)>;

// The window bar of an MDI frame: one button per child window, the active child's button
// selected; clicking a button activates its child. The bar follows the children's activation
// and destruction by chaining itself into their handlers.
class TMDIButtonGroup : public TButtonGroupEx {
    Q_OBJECT
public:
    // AOwner must be a top-level window holding an MDI area, and hold no other window bar.
    explicit TMDIButtonGroup(QObject *AOwner);

    void AddButton(TMDIChildForm *AChild, int AImageIndex, const QString &AHint);
    void CloseAll();
    void MinimizeAll();
    void DestroyAll();

    TMDIChildForm *GetChild(int AIndex) const;
    int GetChildIndex(const QObject *AChild) const;
    QString GetCaption(int AIndex) const;
    void SetCaption(int AIndex, const QString &AValue);
    int GetGlyph(int AIndex) const;
    void SetGlyph(int AIndex, int AValue);
    QString GetHint(int AIndex) const;
    void SetHint(int AIndex, const QString &AValue);
    TMDIChildForm *ActiveMDIChild() const;
    int MDIChildCount() const;
    int MinimizedCount() const;

    QWidget *Form() const { return FForm; }
    QMdiArea *MdiArea() const { return FMdiArea; }
    // The frame's child windows in the order they were created.
    QList<QMdiSubWindow *> FrameChildren() const;

    void SetOnChange(const TMDIChangeEvent &AHandler) { FOnChange = AHandler; }
    void SetOnBeforeChange(const TMDIBeforeChangeEvent &AHandler) { FOnBeforeChange = AHandler; }

    void DoClick(int AIndex) override;

protected:
    void DoResize() override;

private:
    void ChildActivated(QObject *ASender);
    void ChildDestroyed(QObject *ASender);
    void Report(TMDIAction AAction);

    QWidget *FForm;
    QMdiArea *FMdiArea;
    QList<TNotifyEvent> FActivateList;
    QList<TNotifyEvent> FDestroyList;
    TMDIChangeEvent FOnChange;
    TMDIBeforeChangeEvent FOnBeforeChange;
};
