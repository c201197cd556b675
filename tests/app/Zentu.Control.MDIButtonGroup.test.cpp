/*
 * Checks a window bar that keeps one button for each child of an MDI frame. Children are bound
 * with AddButton; from then on activating, minimizing or destroying a child shows in the bar, and
 * clicking a button acts on its child. The bar reports each step through OnChange, which the
 * fixture writes to a list of action names. Many checks depend on when something happens, so
 * whether events are processed before them is part of what they state.
 */
#include "app/controls/Zentu.Control.MDIButtonGroup.h"
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include "tests/GuiTestSupport.h"

namespace {
const char *ActionName(TMDIAction AAction)
{
    // Indexed directly by the action's value, so the names must stay in the order of TMDIAction.
    // There is no range check: a new action needs a name here too.
    static const char *const names[] = {"none", "add", "open", "activate", "close"};
    return names[AAction];
}

// An MDI frame with its window bar, as the main window builds it.
class MDIButtonGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = std::make_unique<QMainWindow>();
        auto *central = new QWidget(frame.get());
        auto *layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QMdiArea(central);
        frame->setCentralWidget(central);
        // The area is already inside the frame at this point. The bar inspects its owner when it
        // is constructed and throws if that is not an MDI form.
        bar = new TMDIButtonGroup(frame.get());
        layout->addWidget(bar);
        layout->addWidget(area);
        bar->SetButtonWidth(150);
        bar->SetAutoSize(true);
        // Runs inside the bar's own handling of a change, so the number of children is the one at
        // that very moment, not after events have settled.
        bar->SetOnChange([this](QObject *, TMDIAction AAction) {
            actions << QString::fromLatin1(ActionName(AAction));
            childrenAtReport << int(area->subWindowList().size());
        });
        frame->resize(792, 608);
        frame->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // A test that deletes the bar itself sets the pointer to null, and this check then skips
        // it. OnChange is cleared first because destroying the children reports further actions,
        // and a handler could reach what the test has already left behind.
        if (bar) {
            bar->SetOnChange(nullptr);
            bar->DestroyAll();
        }
        frame.reset();
    }
    TMDIChildForm *AddChild(const QString &ACaption)
    {
        auto *child = new TMDIChildForm;
        // The title has to be set before AddButton, which copies it into the button once. The
        // child must also be in the area by then, so that it has its subwindow.
        child->setWindowTitle(ACaption);
        QMdiSubWindow *sub = area->addSubWindow(child);
        sub->show();
        bar->AddButton(child, 5, QStringLiteral("hint ") + ACaption);
        // Lets the activation caused by showing the child finish, so that a test starts with the
        // newest child active and its button selected.
        QApplication::processEvents();
        return child;
    }
    std::unique_ptr<QMainWindow> frame;
    QMdiArea *area = nullptr;
    TMDIButtonGroup *bar = nullptr;
    QStringList actions;
    QList<int> childrenAtReport;
    // Handlers that the children keep may run until TearDown.
    QStringList log;
};
} // namespace

TEST(MDIButtonGroupCreation, OwnerMustBeAnMdiFrame)
{
    QObject plain;
    QWidget window;
    QWidget inner(&window);
    QMainWindow mdiFrame;
    // Being a child of the main window is enough to make it an MDI frame for the bar; the area
    // need not be the central widget.
    new QMdiArea(&mdiFrame);
    struct OwnerCase { QObject *owner; const char *message; };
    // One owner for each way to fail: an object that is no widget, a widget that is not a window,
    // and a window without an MDI area.
    const OwnerCase cases[] = {
        {&plain, "MDIButtonGroup can be put only on Form."},
        {&inner, "MDIButtonGroup can be put only on Form."},
        {&window, "MDIButtonGroup can be put only on MDIForm."},
    };
    for (const OwnerCase &c : cases) {
        try {
            TMDIButtonGroup bar(c.owner);
            // Reached only if the constructor did not throw, so it records the missing refusal and
            // the loop goes on.
            ADD_FAILURE() << "created on " << c.message;
        } catch (const EComponentError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
    // Created on the heap because the frame, as its parent, deletes it.
    auto *first = new TMDIButtonGroup(&mdiFrame);
    EXPECT_EQ(first->parentWidget(), &mdiFrame);
    try {
        TMDIButtonGroup second(&mdiFrame);
        ADD_FAILURE() << "a second bar was created";
    } catch (const EComponentError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Only one MDIButtonGroup can be put on MDIForm."));
    }
    // The refused bar must not remain among the frame's children: when a constructor throws, its
    // finished base classes are destroyed and Qt detaches it from the parent.
    EXPECT_EQ(mdiFrame.findChildren<TMDIButtonGroup *>().size(), 1);
}

TEST(MDIButtonGroupCreation, Defaults)
{
    QMainWindow frame;
    new QMdiArea(&frame);
    // Declared after the frame and so destroyed before it. The other way round, the frame would
    // delete a child that lives on the stack.
    TMDIButtonGroup bar(&frame);
    EXPECT_EQ(bar.ButtonWidth(), 100);
    EXPECT_EQ(bar.ButtonHeight(), 22);
    EXPECT_EQ(bar.ButtonOptions(), TGrpButtonOptions(gboGroupStyle | gboShowCaptions));
    EXPECT_EQ(bar.BorderStyle(), bsNone);
    EXPECT_EQ(bar.HotButtonColor(), QColor(0xC6, 0xD3, 0xEF));
    EXPECT_TRUE(bar.ShowHint());
    EXPECT_EQ(bar.height(), 2 + 22) << "without AutoSize: b + button height";
}

TEST_F(MDIButtonGroupTest, AddingTheSameChildTwiceLeavesOneButton)
{
    TMDIChildForm *child = AddChild(QStringLiteral("one"));
    // A child that is already bound keeps its button as it is; the new hint is dropped as well. A
    // null child, as in the next call, is ignored.
    bar->AddButton(child, 5, QStringLiteral("again"));
    bar->AddButton(nullptr, 5, QString());
    EXPECT_EQ(bar->ButtonCount(), 1);
    EXPECT_EQ(bar->GetHint(0), QStringLiteral("hint one"));
    EXPECT_EQ(child->Hint(), QStringLiteral("hint one"));
    EXPECT_EQ(bar->GetGlyph(0), 5);
    EXPECT_EQ(bar->ItemIndex(), 0);
    EXPECT_EQ(actions.first(), QStringLiteral("add"));
}

TEST_F(MDIButtonGroupTest, CaptionIsTakenOnceAtBinding)
{
    TMDIChildForm *child = AddChild(QStringLiteral("before"));
    // The bar does not follow later changes of the title. A button is renamed through SetCaption.
    child->setWindowTitle(QStringLiteral("after"));
    EXPECT_EQ(bar->GetCaption(0), QStringLiteral("before"));
}

TEST_F(MDIButtonGroupTest, ActivationSelectsTheButtonAndChains)
{
    QStringList &activated = log;
    auto *first = new TMDIChildForm;
    first->setWindowTitle(QStringLiteral("first"));
    // Set before AddButton on purpose: the bar hooks into the same event when it binds the child
    // and has to go on calling the handler it found there.
    first->SetOnActivate([&](QObject *) { activated << QStringLiteral("first"); });
    area->addSubWindow(first)->show();
    bar->AddButton(first, 5, QString());
    TMDIChildForm *second = AddChild(QStringLiteral("second"));
    ASSERT_EQ(bar->ItemIndex(), 1);
    // Showing and adding both children has already filled the lists, so they are emptied to leave
    // just the switch back to the first.
    actions.clear();
    activated.clear();
    area->setActiveSubWindow(first->SubWindow());
    QApplication::processEvents();
    EXPECT_EQ(bar->ItemIndex(), 0);
    EXPECT_EQ(bar->ActiveMDIChild(), first);
    EXPECT_EQ(activated, QStringList({QStringLiteral("first")}));
    EXPECT_TRUE(actions.contains(QStringLiteral("open")));
    area->setActiveSubWindow(second->SubWindow());
    // Checked without processing events: the bar follows within the call that activates the
    // subwindow.
    EXPECT_EQ(bar->ItemIndex(), 1);
}

TEST_F(MDIButtonGroupTest, DestroyingTheOnlyChild)
{
    QStringList &order = log;
    auto *child = new TMDIChildForm;
    child->setWindowTitle(QStringLiteral("only"));
    child->SetOnDestroy([&](QObject *) { order << QStringLiteral("own handler, buttons %1").arg(bar->ButtonCount()); });
    area->addSubWindow(child)->show();
    bar->AddButton(child, 5, QString());
    // Takes the place of the fixture's handler, so the close report and the child's own handler
    // write to one list and their order can be compared.
    bar->SetOnChange([&](QObject *, TMDIAction AAction) {
        if (AAction == mdiClose)
            order << QStringLiteral("close, buttons %1, children %2").arg(bar->ButtonCount()).arg(area->subWindowList().size());
    });
    child->SubWindow()->close();
    QApplication::processEvents();
    // The child's own handler runs first and still finds its button. The bar then removes the
    // button and reports the close while the area still lists the subwindow. A handler of mdiClose
    // must therefore not take the area's count as the number left.
    EXPECT_EQ(order, QStringList({QStringLiteral("own handler, buttons 1"), QStringLiteral("close, buttons 0, children 1")}));
    EXPECT_EQ(bar->ButtonCount(), 0);
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

TEST_F(MDIButtonGroupTest, DeletingAChildAlsoRemovesItsButton)
{
    TMDIChildForm *one = AddChild(QStringLiteral("one"));
    AddChild(QStringLiteral("two"));
    // Deleting goes past the close handling, so the bar has to learn of it from the destruction
    // alone. No events are processed before the checks, so the button must be gone at once.
    delete one->SubWindow();
    EXPECT_EQ(bar->ButtonCount(), 1);
    EXPECT_EQ(bar->GetCaption(0), QStringLiteral("two"));
    EXPECT_EQ(actions.last(), QStringLiteral("close"));
}

TEST_F(MDIButtonGroupTest, ClickingAMinimizedChildRestoresIt)
{
    TMDIChildForm *one = AddChild(QStringLiteral("one"));
    AddChild(QStringLiteral("two"));
    one->SubWindow()->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(one->SubWindow()->isMinimized());
    EXPECT_EQ(bar->MinimizedCount(), 1);
    actions.clear();
    // The first child is both minimized and inactive here. The click has to restore it and make it
    // active, and the report for that is "activate".
    bar->DoClick(0);
    QApplication::processEvents();
    EXPECT_FALSE(one->SubWindow()->isMinimized());
    EXPECT_EQ(area->activeSubWindow(), one->SubWindow());
    EXPECT_EQ(bar->ItemIndex(), 0);
    EXPECT_EQ(actions.last(), QStringLiteral("activate"));
}

TEST_F(MDIButtonGroupTest, BeforeChangeCanRefuse)
{
    TMDIChildForm *one = AddChild(QStringLiteral("one"));
    TMDIChildForm *two = AddChild(QStringLiteral("two"));
    area->setActiveSubWindow(two->SubWindow());
    int askedFor = -1;
    bar->SetOnBeforeChange([&](QObject *, int &AIndex, TMDIAction &AAction) {
        askedFor = AIndex;
        // Index and action arrive by reference. Setting the action to mdiNone cancels the change:
        // the selection and the active child stay, and OnChange is not called.
        AAction = mdiNone;
    });
    actions.clear();
    bar->DoClick(0);
    QApplication::processEvents();
    EXPECT_EQ(askedFor, 0);
    EXPECT_EQ(bar->ItemIndex(), 1);
    EXPECT_EQ(area->activeSubWindow(), two->SubWindow());
    EXPECT_TRUE(actions.isEmpty());
    (void)one;
}

TEST_F(MDIButtonGroupTest, PressWithoutAButtonLeavesNoHotButton)
{
    AddChild(QStringLiteral("one"));
    // The single button ends at x = 149, so 600 is on the empty part of the bar and 20 is on
    // button 0.
    const QPoint empty(600, 10);
    QMouseEvent press(QEvent::MouseButtonPress, empty, bar->viewport()->mapToGlobal(empty), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(bar->viewport(), &press);
    EXPECT_EQ(bar->HotButtonIndex(), -1);
    const QPoint onButton(20, 10);
    QMouseEvent press2(QEvent::MouseButtonPress, onButton, bar->viewport()->mapToGlobal(onButton), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(bar->viewport(), &press2);
    EXPECT_EQ(bar->HotButtonIndex(), 0);
}

TEST_F(MDIButtonGroupTest, CloseAllGoesFromTheLast)
{
    QStringList &closed = log;
    for (const char *name : {"a", "b", "c"}) {
        TMDIChildForm *child = AddChild(QString::fromLatin1(name));
        // The name is captured by value because the loop variable changes; it points to a string
        // literal, which lives on. The list is the fixture's member, not a local.
        child->SetOnClose([&closed, name](QObject *, TCloseAction &) { closed << QString::fromLatin1(name); });
    }
    bar->CloseAll();
    QApplication::processEvents();
    // Going from the last to the first means that removing a button does not shift the indexes of
    // those still to be closed.
    EXPECT_EQ(closed, QStringList({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(bar->ButtonCount(), 0);
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

TEST_F(MDIButtonGroupTest, MinimizeAllAndDestroyAll)
{
    QList<TCloseAction> given;
    for (const char *name : {"a", "b"}) {
        TMDIChildForm *child = AddChild(QString::fromLatin1(name));
        // Notes the action that each handler is handed, without changing it. A local list is
        // enough here, since DestroyAll below leaves no child for TearDown.
        child->SetOnClose([&given](QObject *, TCloseAction &AAction) { given << AAction; });
    }
    for (QMdiSubWindow *sub : area->subWindowList())
        sub->showMaximized();
    QApplication::processEvents();
    bar->MinimizeAll();
    QApplication::processEvents();
    EXPECT_EQ(bar->MinimizedCount(), 2) << "maximized ones too";
    bar->DestroyAll();
    // Both children are offered caFree. The checks follow with no event processing, so DestroyAll
    // must have removed the buttons and the subwindows by the time it returns.
    EXPECT_EQ(given, QList<TCloseAction>({caFree, caFree}));
    EXPECT_EQ(bar->ButtonCount(), 0);
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

TEST_F(MDIButtonGroupTest, ByIndexAccessorsIgnoreBadIndexes)
{
    AddChild(QStringLiteral("one"));
    // With one button, -1 is below the range, 1 is the first index past it and 99 is far outside.
    // Getters answer with null, an empty string or -1, and setters do nothing.
    for (int index : {-1, 1, 99}) {
        EXPECT_EQ(bar->GetChild(index), nullptr);
        EXPECT_EQ(bar->GetCaption(index), QString());
        EXPECT_EQ(bar->GetGlyph(index), -1);
        EXPECT_EQ(bar->GetHint(index), QString());
        bar->SetCaption(index, QStringLiteral("x"));
        bar->SetGlyph(index, 3);
        bar->SetHint(index, QStringLiteral("x"));
    }
    EXPECT_EQ(bar->GetChildIndex(nullptr), -1);
    EXPECT_EQ(bar->MDIChildCount(), 1);
    bar->SetCaption(0, QStringLiteral("renamed"));
    EXPECT_EQ(bar->GetCaption(0), QStringLiteral("renamed"));
}

TEST_F(MDIButtonGroupTest, AutoSizeFollowsTheButtons)
{
    EXPECT_EQ(bar->height(), 2) << "empty: b high";
    for (int i = 0; i < 5; ++i)
        AddChild(QStringLiteral("w%1").arg(i));
    // 792 / 150 gives five columns, so five buttons take one row: 2 + 22 = 24. The sixth opens a
    // second row: 2 + 2 * 22 = 46.
    EXPECT_EQ(bar->height(), 24);
    AddChild(QStringLiteral("w5"));
    EXPECT_EQ(bar->height(), 46);
}

TEST_F(MDIButtonGroupTest, ChildOutlivingTheBarIsHarmless)
{
    TMDIChildForm *child = AddChild(QStringLiteral("one"));
    // A guarded pointer: if deleting the bar had taken the subwindow with it, this would turn null
    // and the later delete would do nothing.
    QPointer<QMdiSubWindow> sub = child->SubWindow();
    delete bar;
    // Tells TearDown that there is no bar left to clear.
    bar = nullptr;
    // Destroys the child after its bar. The child must no longer call into the deleted bar, and
    // reaching the next line without a crash is the result being checked.
    delete sub.data();
    SUCCEED();
}
