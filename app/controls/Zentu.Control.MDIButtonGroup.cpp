#include "app/controls/Zentu.Control.MDIButtonGroup.h"
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

TMDIChildForm::TMDIChildForm(QWidget *AParent) : QWidget(AParent)
{
}

TMDIChildForm::~TMDIChildForm()
{
    DoDestroy();
}

QMdiSubWindow *TMDIChildForm::SubWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

bool TMDIChildForm::IsMinimized() const
{
    QMdiSubWindow *sub = SubWindow();
    return sub ? sub->isMinimized() : isMinimized();
}

void TMDIChildForm::SetWindowState(Qt::WindowState AState)
{
    QWidget *window = SubWindow() ? static_cast<QWidget *>(SubWindow()) : this;
    switch (AState) {
    case Qt::WindowMinimized: window->showMinimized(); break;
    case Qt::WindowMaximized: window->showMaximized(); break;
    default: window->showNormal(); break;
    }
}

void TMDIChildForm::DoDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // The handler may be the last thing that refers to its owner; keep it alive while it runs.
    const TNotifyEvent handler = FOnDestroy;
    if (handler)
        handler(this);
}

void TMDIChildForm::closeEvent(QCloseEvent *AEvent)
{
    TCloseAction action = caFree;
    if (FOnClose)
        FOnClose(this, action);
    QMdiSubWindow *sub = SubWindow();
    switch (action) {
    case caNone:
        AEvent->ignore();
        return;
    case caHide:
        AEvent->ignore();
        if (sub)
            sub->hide();
        else
            hide();
        return;
    case caMinimize:
        AEvent->ignore();
        SetWindowState(Qt::WindowMinimized);
        return;
    case caFree:
        break;
    }
    DoDestroy();
    AEvent->accept();
    if (sub)
        sub->deleteLater();
    else
        deleteLater();
}

bool TMDIChildForm::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ParentChange)
        WatchSubWindow();
    return QWidget::event(AEvent);
}

void TMDIChildForm::WatchSubWindow()
{
    QMdiSubWindow *sub = SubWindow();
    if (sub == FWatched)
        return;
    if (FWatched)
        disconnect(FWatched, nullptr, this, nullptr);
    FWatched = sub;
    if (!sub)
        return;
    connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates AOld, Qt::WindowStates ANew) {
        if ((ANew & Qt::WindowActive) && !(AOld & Qt::WindowActive) && FOnActivate) {
            const TNotifyEvent handler = FOnActivate;
            handler(this);
        }
    });
    connect(sub, &QObject::destroyed, this, [this] { FWatched = nullptr; });
}

namespace {
QWidget *CheckedOwner(QObject *AOwner)
{
    auto *form = qobject_cast<QWidget *>(AOwner);
    if (!form || !form->isWindow())
        throw EComponentError(QStringLiteral("MDIButtonGroup can be put only on Form."));
    if (!form->findChild<QMdiArea *>())
        throw EComponentError(QStringLiteral("MDIButtonGroup can be put only on MDIForm."));
    if (form->findChild<TMDIButtonGroup *>())
        throw EComponentError(QStringLiteral("Only one MDIButtonGroup can be put on MDIForm."));
    return form;
}
} // namespace

TMDIButtonGroup::TMDIButtonGroup(QObject *AOwner) : TButtonGroupEx(CheckedOwner(AOwner))
{
    FForm = parentWidget();
    FMdiArea = FForm->findChild<QMdiArea *>();
    FHotButtonColor = QColor(0xC6, 0xD3, 0xEF);
    FSelectedButtonColor = palette().color(QPalette::ToolTipBase);
    FRegularButtonColor = ColorAdjustLightness(palette().color(QPalette::Button), 15);
    SetBorderStyle(bsNone);
    SetButtonOptions(gboGroupStyle | gboShowCaptions);
    SetButtonWidth(100);
    SetButtonHeight(22);
    SetShowHint(true);
    DoResize();
}

QList<QMdiSubWindow *> TMDIButtonGroup::FrameChildren() const
{
    return FMdiArea ? FMdiArea->subWindowList(QMdiArea::CreationOrder) : QList<QMdiSubWindow *>();
}

void TMDIButtonGroup::DoResize()
{
    if (AutoSize()) {
        TButtonGroupEx::DoResize();
        return;
    }
    ApplyHeight(ExtraHeight() + ButtonHeight());
    TButtonGroup::DoResize();
}

void TMDIButtonGroup::Report(TMDIAction AAction)
{
    if (FOnChange)
        FOnChange(this, AAction);
}

void TMDIButtonGroup::AddButton(TMDIChildForm *AChild, int AImageIndex, const QString &AHint)
{
    if (!AChild || GetChildIndex(AChild) >= 0)
        return;
    TGrpButtonItem item;
    item.Caption = AChild->windowTitle();
    item.Hint = AHint;
    item.ImageIndex = AImageIndex;
    item.Data = AChild;
    AddItem(item);
    FActivateList.append(AChild->OnActivate());
    FDestroyList.append(AChild->OnDestroy());
    AChild->SetHint(AHint);
    // A child may outlive the bar; then its events reach nobody.
    QPointer<TMDIButtonGroup> self(this);
    AChild->SetOnActivate([self](QObject *ASender) {
        if (self)
            self->ChildActivated(ASender);
    });
    AChild->SetOnDestroy([self](QObject *ASender) {
        if (self)
            self->ChildDestroyed(ASender);
    });
    SetItemIndex(ButtonCount() - 1);
    viewport()->update();
    ScrollIntoView(ButtonCount() - 1);
    Report(mdiAdd);
}

void TMDIButtonGroup::ChildActivated(QObject *ASender)
{
    SetItemIndex(GetChildIndex(ASender));
    const int index = ItemIndex();
    if (index < 0)
        return;
    const TNotifyEvent handler = FActivateList.value(index);
    if (handler)
        handler(ASender);
    ScrollIntoView(index);
    Report(mdiOpen);
}

void TMDIButtonGroup::ChildDestroyed(QObject *ASender)
{
    try {
        const int index = qobject_cast<TMDIChildForm *>(ASender) ? GetChildIndex(ASender) : -1;
        if (index >= 0) {
            const TNotifyEvent handler = FDestroyList.value(index);
            if (handler)
                handler(ASender);
            // The handler may have changed the buttons; look again.
            const int now = GetChildIndex(ASender);
            if (now >= 0) {
                FActivateList.removeAt(now);
                FDestroyList.removeAt(now);
                RemoveItem(now);
            }
        }
        if (!FrameChildren().isEmpty()) {
            QMdiSubWindow *active = FMdiArea->activeSubWindow();
            SetItemIndex(active ? GetChildIndex(active->widget()) : -1);
        }
        Report(mdiClose);
    } catch (...) {
        // A window is going away; its handler's failure must not stop the others' cleanup.
    }
}

void TMDIButtonGroup::DoClick(int AIndex)
{
    int index = AIndex;
    TMDIAction action = mdiActivate;
    if (FOnBeforeChange) {
        FOnBeforeChange(this, index, action);
        if (action == mdiNone)
            return;
    }
    SetItemIndex(index);
    if (TMDIChildForm *child = GetChild(ItemIndex())) {
        if (QMdiSubWindow *sub = child->SubWindow()) {
            FMdiArea->setActiveSubWindow(sub);
            child->setFocus(Qt::OtherFocusReason);
            sub->raise();
            if (sub->isMinimized())
                sub->showNormal();
        } else {
            child->activateWindow();
            child->setFocus(Qt::OtherFocusReason);
            child->raise();
            if (child->isMinimized())
                child->showNormal();
        }
    }
    TButtonGroupEx::DoClick(index);
    viewport()->update();
    Report(mdiActivate);
}

void TMDIButtonGroup::CloseAll()
{
    const QList<QMdiSubWindow *> children = FrameChildren();
    for (int i = int(children.size()) - 1; i >= 0; --i)
        children[i]->close();
}

void TMDIButtonGroup::MinimizeAll()
{
    // The area maximizes whichever child it activates after a maximized one; here that would
    // undo the minimizing of the one before.
    const bool keep = FMdiArea->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    FMdiArea->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    const QList<QMdiSubWindow *> children = FrameChildren();
    for (int i = int(children.size()) - 1; i >= 0; --i)
        children[i]->showMinimized();
    FMdiArea->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, keep);
    // Activating a window that is already minimized does not always say so: follow the area.
    if (QMdiSubWindow *active = FMdiArea->activeSubWindow())
        SetItemIndex(GetChildIndex(active->widget()));
}

void TMDIButtonGroup::DestroyAll()
{
    const QList<QMdiSubWindow *> children = FrameChildren();
    for (int i = int(children.size()) - 1; i >= 0; --i) {
        QPointer<QMdiSubWindow> sub(children[i]);
        if (auto *child = qobject_cast<TMDIChildForm *>(sub->widget())) {
            TCloseAction action = caFree;
            if (child->OnClose())
                child->OnClose()(child, action);
            child->DoDestroy();
        }
        delete sub.data();
    }
}

TMDIChildForm *TMDIButtonGroup::GetChild(int AIndex) const
{
    return IsValidIndex(AIndex) ? qobject_cast<TMDIChildForm *>(Item(AIndex).Data) : nullptr;
}

int TMDIButtonGroup::GetChildIndex(const QObject *AChild) const
{
    if (!AChild)
        return -1;
    for (int i = 0; i < ButtonCount(); ++i)
        if (Item(i).Data == AChild)
            return i;
    return -1;
}

QString TMDIButtonGroup::GetCaption(int AIndex) const
{
    return IsValidIndex(AIndex) ? Item(AIndex).Caption : QString();
}

void TMDIButtonGroup::SetCaption(int AIndex, const QString &AValue)
{
    if (!IsValidIndex(AIndex))
        return;
    Item(AIndex).Caption = AValue;
    viewport()->update();
}

int TMDIButtonGroup::GetGlyph(int AIndex) const
{
    return IsValidIndex(AIndex) ? Item(AIndex).ImageIndex : -1;
}

void TMDIButtonGroup::SetGlyph(int AIndex, int AValue)
{
    if (!IsValidIndex(AIndex))
        return;
    Item(AIndex).ImageIndex = AValue;
    viewport()->update();
}

QString TMDIButtonGroup::GetHint(int AIndex) const
{
    return IsValidIndex(AIndex) ? Item(AIndex).Hint : QString();
}

void TMDIButtonGroup::SetHint(int AIndex, const QString &AValue)
{
    if (!IsValidIndex(AIndex))
        return;
    Item(AIndex).Hint = AValue;
}

TMDIChildForm *TMDIButtonGroup::ActiveMDIChild() const
{
    return GetChild(ItemIndex());
}

int TMDIButtonGroup::MDIChildCount() const
{
    int result = 0;
    for (int i = 0; i < ButtonCount(); ++i)
        if (qobject_cast<TMDIChildForm *>(Item(i).Data))
            ++result;
    return result;
}

int TMDIButtonGroup::MinimizedCount() const
{
    int result = 0;
    for (QMdiSubWindow *sub : FrameChildren())
        if (sub->isMinimized())
            ++result;
    return result;
}
