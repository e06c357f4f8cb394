/*
 * Checks the class library's forms on real Qt widgets. It covers the order in which a form's
 * handlers, a component wrapping them and the C++ destructors run, and how a modal run ends and
 * gives the focus back. It also covers names, cursors, closing, and where a form shows. A fixture
 * clears a shared log that the handlers append to, and scripts modal runs and prompts; tests that
 * need Qt's own modal loop set the Qt runner and then put the scripted one back. Place tests pump
 * events until the platform exposes the window and the fit started by a timer has run. The
 * FormPlace rules are also driven directly by event sequences recorded from two window managers,
 * one text line per event, and their actions are compared row by row.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/FormPlace.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

using namespace classlib;

// Lets gtest print a QRect as "x,y wxh" when an expectation on rectangles fails.
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Every form handler and the Wrapper append a line here, and tests compare the lines in order; the
// fixture's SetUp empties it.
std::vector<std::string> g_log;

// A component that wraps the form's handlers the way the form component does.
class Wrapper : public TComponent {
 public:
  // Takes over the form's OnShow and OnDestroy. The saved handlers are moved out and replaced by
  // ones that log first and then call them, so the wrapper's line comes before the form's. The
  // form's own handlers must already be set when this runs, or there is nothing to wrap.
  explicit Wrapper(QObject* owner) : TComponent(owner) {
    TCustomForm* f = OwnerForm();
    savedShow_ = std::move(f->OnShow);
    savedDestroy_ = std::move(f->OnDestroy);
    f->OnShow = [this](QObject* s) {
      g_log.push_back("wrapper show");
      if (savedShow_) savedShow_(s);
    };
    f->OnDestroy = [this](QObject* s) {
      g_log.push_back("wrapper destroy");
      if (savedDestroy_) savedDestroy_(s);
    };
  }
  // Puts the saved handlers back into the form. The chain test expects "wrapper gone" after
  // "derived destructor", so this runs only after the derived form's destructor body has finished.
  ~Wrapper() override {
    g_log.push_back("wrapper gone");
    OwnerForm()->OnShow = std::move(savedShow_);
    OwnerForm()->OnDestroy = std::move(savedDestroy_);
  }
  // Logged so tests can count how many times the Loaded pass reached the wrapper.
  void Loaded() override { g_log.push_back("wrapper loaded"); }

 private:
  TNotifyEvent savedShow_, savedDestroy_;
};

class TTestWin : public TForm {
 public:
  // Builds a form with OK and Cancel buttons that end a modal run with mrOk and mrCancel, makes
  // them the default and cancel buttons, and sets logging handlers. The Wrapper is made last, so
  // it wraps these handlers and not empty ones.
  TTestWin() {
    SetName("TestWin");
    Ok = new QPushButton("OK", this);
    Ok->setObjectName("Ok");
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    SetButtonModalResult(Ok, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(Ok);
    SetCancelButton(CancelBtn);
    // Counts the shows, so the log tells each one apart, and tests can check that a modal run or a
    // change of title-bar buttons counts as one show or none.
    OnShow = [this](QObject*) { g_log.push_back("form show " + std::to_string(++shows)); };
    OnCloseQuery = [this](QObject*, bool& canClose) {
      g_log.push_back("close query");
      // allowClose decides every close query, so a test can refuse a close and then allow it.
      canClose = allowClose;
    };
    // Logs member to show that the destroy handlers run before the destructor body sets it to
    // "gone".
    OnDestroy = [this](QObject*) { g_log.push_back("form destroy, member " + member); };
    Wrap = new Wrapper(this);
    Wrap->SetName("Wrap");
  }
  ~TTestWin() override {
    member = "gone";
    g_log.push_back("derived destructor");
  }
  QPushButton* Ok;
  QPushButton* CancelBtn;
  Wrapper* Wrap;
  int shows = 0;
  bool allowClose = true;
  std::string member = "alive";
};

// The frame the platform draws around a shown form.
QMargins ProbeFrame() {
  // Shown so the platform makes a window and draws its frame; the margins are read before the form
  // is destroyed.
  TTestWin probe;
  probe.Show();
  const QMargins frame = probe.windowHandle()->frameMargins();
  probe.DoDestroy();
  return frame;
}

class ClasslibForms : public ::testing::Test {
 protected:
  // Each fixture test starts with an empty log; ui holds the scripted modal runner and prompter
  // that the tests script, and that some tests set back after using Qt's own.
  void SetUp() override { g_log.clear(); }
  testui::ScriptedUi ui;
};

TEST_F(ClasslibForms, ChainRunsWrapperFirstAndDestroyBeforeDestructors) {
  auto* form = new TTestWin;
  form->FinishCreate();
  form->FinishCreate();  // the Loaded pass runs once
  form->Show();
  form->Hide();
  // Two shows, each logged by the wrapper first and the form next, counted 1 and 2.
  form->Show();
  form->Hide();
  Free(form);
  const std::vector<std::string> expected = {"wrapper loaded",
                                             "wrapper show",
                                             "form show 1",
                                             "wrapper show",
                                             "form show 2",
                                             "wrapper destroy",
                                             "form destroy, member alive",
                                             "derived destructor",
                                             "wrapper gone"};
  // The destroy handlers run while the derived object is still whole, with member "alive", before
  // either destructor; the Wrapper's destructor runs last of all.
  EXPECT_EQ(g_log, expected);
  // A freed form is no longer listed by the screen.
  EXPECT_EQ(Screen().FindForm("TestWin"), nullptr);
}

TEST_F(ClasslibForms, ComponentsAreFoundByName) {
  FormPtr<TTestWin> form(new TTestWin);
  // FindComponent ignores case: "ok" finds the button named Ok.
  EXPECT_EQ(form->FindComponent("ok"), form->Ok);
  EXPECT_EQ(form->FindComponent("Wrap"), form->Wrap);
  // A name already used in the form is refused with EComponentError.
  EXPECT_THROW(form->Wrap->SetName("Ok"), EComponentError);
  // FindForm ignores case as well, and the form's name is also its widget's object name.
  EXPECT_EQ(Screen().FindForm("testwin"), form.get());
  EXPECT_EQ(form->Widget()->objectName(), "TestWin");
}

TEST_F(ClasslibForms, CloseAsksCloseQuery) {
  FormPtr<TTestWin> form(new TTestWin);
  form->Show();
  form->allowClose = false;
  // CloseQuery refuses, so Close returns false and the form stays visible.
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(form->Visible());
  form->allowClose = true;
  EXPECT_TRUE(form->Close());
  EXPECT_FALSE(form->Visible());
}

TEST_F(ClasslibForms, ModalResultEndsTheRunThroughCloseQuery) {
  FormPtr<TTestWin> form(new TTestWin);
  form->allowClose = false;
  // The scripted runner calls this while the form shows modally, and its return value is the
  // result of the run.
  ui.modals.Expect("TestWin", [&](TCustomForm& f) {
    EXPECT_TRUE(f.Visible());
    // Clicking OK asks CloseQuery, which refuses: the form stays visible and ModalResult reads
    // mrNone, so the run goes on.
    form->Ok->click();  // refused: the run goes on
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(f.ModalResult(), mrNone);
    form->allowClose = true;
    // Now the query allows the close, and the click hides the form.
    form->Ok->click();
    EXPECT_FALSE(f.Visible());
    return mrOk;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  // One modal run counts as one show.
  EXPECT_EQ(form->shows, 1);
}

TEST_F(ClasslibForms, RealModalLoopEndsOnEscapeThroughCancelButton) {
  SetModalRunner(nullptr);  // the Qt runner for this one
  FormPtr<TTestWin> form(new TTestWin);
  // The zero-delay timer fires inside the modal loop and sends Escape to the form.
  QTimer::singleShot(0, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->Widget(), &esc);
  });
  // Escape works the cancel button, whose modal result ends the run.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  SetModalRunner(&ui.modals);
}

// A modal run closed in any state gives the keyboard back to the window it was opened over: the
// program's own forms and Qt's own dialogs alike, whether Escape, a button or the window manager
// closed them, also minimised or maximised. Each dialog leaves the focus on no window of the
// program as it goes, as X does with no window manager (and as a window manager does with a window
// closed while minimised); a shortcut of the owner then works at once.
TEST_F(ClasslibForms, AModalFormClosedInAnyStateGivesTheFocusBackToItsOwner) {
  // Real Qt dialogs and prompter, and no scripted modal runner, for this test only.
  QtDialogProvider qtDialogs;
  QtPrompter qtPrompts;
  // Each Set function returns the one it replaced; Restore puts all three back when the test ends,
  // including after a failed ASSERT has returned early.
  struct Restore {
    ModalRunner* runner;
    DialogProvider* dialogs;
    platform::Prompter* prompts;
    ~Restore() {
      SetModalRunner(runner);
      SetDialogProvider(dialogs);
      platform::SetPrompter(prompts);
    }
  } restore{SetModalRunner(nullptr), SetDialogProvider(&qtDialogs), platform::SetPrompter(&qtPrompts)};
  struct Opener {
    const char* what;
    std::function<void(QWidget& owner)> run;
  } openers[] = {
      {"a form of the program",
       [](QWidget& owner) {
         FormPtr<TTestWin> form(new TTestWin);
         // Passing the form's own flags keeps it a window of its own over the owner; setParent
         // with a parent alone would make it a child widget inside the owner.
         form->setParent(&owner, form->windowFlags());
         form->ShowModal();
       }},
      {"Open",
       [](QWidget&) {
         std::string path;
         OpenFileDialog("Open", "Musdex database (*.sdx)|*.sdx", path);
       }},
      {"Save",
       [](QWidget&) {
         std::string path;
         SaveFileDialog("Save as", "Musdex database (*.sdx)|*.sdx", "sdx", path);
       }},
      {"folder",
       [](QWidget&) {
         std::string folder;
         FolderDialog("Scan folder", folder);
       }},
      {"font",
       [](QWidget&) {
         QFont font;
         FontDialog(font);
       }},
      {"Print",
       [](QWidget& owner) {
         QPrinter printer;
         QPrintDialog dialog(&printer, &owner);
         ExecDialog(dialog);
       }},
      {"print preview",
       [](QWidget& owner) {
         QPrinter printer;
         QPrintPreviewDialog dialog(&printer, &owner);
         ExecDialog(dialog);
       }},
      {"message box",
       [](QWidget&) { platform::ShowMessage("Musdex", "Save changes?", platform::Buttons::YesNoCancel); }},
  };
  struct Ending {
    const char* how;
    Qt::WindowState state;
    std::function<void(QDialog& dialog)> end;
  } endings[] = {
      {"Escape", Qt::WindowNoState,
       [](QDialog& dialog) {
         // Escape must go to the window with the focus, and that window must be the dialog.
         QWindow* focus = QGuiApplication::focusWindow();
         ASSERT_EQ(focus, dialog.windowHandle());
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(focus, &escape);
       }},
      {"accepted", Qt::WindowNoState, [](QDialog& dialog) { dialog.done(QDialog::Accepted); }},
      {"closed by the window manager", Qt::WindowNoState, [](QDialog& dialog) { dialog.close(); }},
      {"closed minimised", Qt::WindowMinimized, [](QDialog& dialog) { dialog.close(); }},
      {"closed maximised", Qt::WindowMaximized, [](QDialog& dialog) { dialog.close(); }},
      {"minimised, restored, minimised again and closed", Qt::WindowMinimized,
       [](QDialog& dialog) {
         // Restored and minimised again before the close.
         dialog.setWindowState(Qt::WindowNoState);
         dialog.setWindowState(Qt::WindowMinimized);
         dialog.close();
       }},
  };
  // Eight openers times six endings make 48 runs, each over a fresh owner.
  for (const Opener& opener : openers) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(opener.what) + ", " + ending.how);
      FormPtr<TForm> owner(new TForm);
      // The edit that must have the focus again after each run.
      auto* edit = new QLineEdit(owner.get());
      int shortcuts = 0;
      // Counts the Alt+A presses that reach the owner's shortcut; exactly one is expected, from
      // the key sent after the run.
      QObject::connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_A), owner.get()), &QShortcut::activated,
                       [&] { ++shortcuts; });
      owner->Show();
      owner->activateWindow();
      edit->setFocus();
      // Waits until the edit really has the focus, so the check after the run starts from a known
      // state.
      ASSERT_TRUE(testenv::PumpUntil([&] { return QApplication::focusWidget() == edit; }));
      bool ended = false;
      // The timer fires inside the dialog's own loop once that loop runs.
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(
            testenv::PumpUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }));
        // Once the dialog has gone the focus is on no window of the program, as X leaves it.
        QObject::connect(dialog, &QDialog::finished, [] { QApplication::setActiveWindow(nullptr); });
        // The window state is set before the ending, so a minimised or maximised dialog is closed
        // in that state.
        if (ending.state != Qt::WindowNoState) dialog->setWindowState(ending.state);
        ending.end(*dialog);
        // Read here, before the loop returns and the dialog may be gone.
        ended = !dialog->isVisible();
      });
      // Blocks until the dialog has ended.
      opener.run(*owner);
      ASSERT_TRUE(ended) << "the dialog did not close";
      // Up to ten seconds for the owner to become the active window again.
      const std::chrono::seconds bound(10);
      EXPECT_TRUE(testenv::PumpUntil([&] { return QApplication::activeWindow() == owner.get(); }, bound))
          << "the owner is not the active window";
      EXPECT_EQ(QApplication::focusWidget(), edit);
      // A key as a person types it goes to the window with the focus.
      if (QWindow* focus = QGuiApplication::focusWindow()) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::AltModifier);
        QApplication::sendEvent(focus, &key);
      }
      EXPECT_EQ(shortcuts, 1) << "a shortcut of the owner went nowhere";
    }
  }
}

TEST_F(ClasslibForms, CloseBoxOfModalFormAnswersCancel) {
  SetModalRunner(nullptr);
  FormPtr<TTestWin> form(new TTestWin);
  // Closes the widget the way the close box does, from inside the real modal loop.
  QTimer::singleShot(0, [&] { form->Widget()->close(); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  // The close asks CloseQuery only once, and the run ends with mrCancel.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "close query"), 1);
  SetModalRunner(&ui.modals);
}

TEST_F(ClasslibForms, EscapeWithoutCancelButtonDoesNothing) {
  FormPtr<TForm> form(new TForm);
  form->Show();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form->Widget(), &esc);
  // With no cancel button set, Escape neither closes nor hides the form.
  EXPECT_TRUE(form->Visible());
}

TEST_F(ClasslibForms, ReleaseFreesLaterWithDestroyFirst) {
  auto* form = new TTestWin;
  // The QPointer turns null once the widget is deleted, so it shows when the deletion really
  // happens.
  QPointer<QWidget> alive(form);
  form->Show();
  // Release runs the destroy chain at once, which puts the form's line last in the log, but leaves
  // the deletion to the event loop.
  form->Release();
  EXPECT_EQ(g_log.back(), "form destroy, member alive");
  ASSERT_TRUE(alive);
  // Deletes the objects waiting for a deferred delete, this form among them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);
}

TEST_F(ClasslibForms, ExceptionInHandlerGoesToTheStopBoxAndTheShowGoesOn) {
  FormPtr<TTestWin> form(new TTestWin);
  // Assigning OnShow replaces the wrapper's handler too, so the exception comes straight from
  // OnShow.
  form->OnShow = [](QObject*) { throw Exception("Something broke"); };
  // The report adds a full stop to the exception's message.
  ui.prompts.Expect("Something broke.", platform::mrOk);
  form->Show();
  EXPECT_TRUE(form->Visible());
  // The report is not shown while the show event runs; it waits for the next processing of events.
  EXPECT_TRUE(ui.prompts.Shown().empty());  // never inside the show event
  QCoreApplication::processEvents();
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(ui.prompts.Shown()[0].caption, "Musdex");
  EXPECT_EQ(ui.prompts.Shown()[0].icon, platform::Icon::Error);
  // EAbort is silent.
  form->Hide();
  form->OnShow = [](QObject*) { Abort(); };
  form->Show();
  QCoreApplication::processEvents();
  // Still one prompt: the EAbort raised through Abort is not reported.
  EXPECT_EQ(ui.prompts.Shown().size(), 1u);
}

TEST_F(ClasslibForms, HandleExceptionShowsNonLibraryExceptionsToo) {
  ui.prompts.Expect("bad thing", platform::mrOk);
  // Guarded reports a standard exception the same way: its message with a full stop added.
  Guarded(nullptr, [] { throw std::runtime_error("bad thing"); });
  EXPECT_EQ(ui.prompts.Shown().at(0).text, "bad thing.");
}

TEST_F(ClasslibForms, DestroyFormsGoesLastCreatedFirstMainLast) {
  // The first form made becomes the main form, whatever its class: the TMainForm made third does
  // not take over.
  auto* main = Application().CreateForm<TForm>();
  main->SetName("MainWin");
  main->OnDestroy = [](QObject*) { g_log.push_back("main"); };
  auto* second = Application().CreateForm<TForm>();
  second->OnDestroy = [](QObject*) { g_log.push_back("second"); };
  auto* third = Application().CreateForm<TMainForm>();
  third->OnDestroy = [](QObject*) { g_log.push_back("third"); };
  EXPECT_EQ(Application().MainForm(), main);
  // Frees the forms newest first, so the main form, made first here, goes last.
  Application().DestroyForms();
  EXPECT_EQ(g_log, (std::vector<std::string>{"third", "second", "main"}));
  EXPECT_EQ(Screen().FormCount(), 0);
}

// A dialog parented to a window goes with it, and still through its own destroy chain.
TEST_F(ClasslibForms, FormsParentedToAFreedFormRunTheirDestroyChainFirst) {
  auto* owner = new TForm;
  owner->OnDestroy = [](QObject*) { g_log.push_back("owner"); };
  auto* first = new TTestWin;
  // Its own flags are kept, so it stays a window of its own while being parented to owner.
  first->setParent(owner, first->windowFlags());
  auto* second = new TForm(owner);
  second->OnDestroy = [](QObject*) { g_log.push_back("second"); };
  // Freeing the owner runs its destroy chain first, then the chains of the forms parented to it,
  // the later one first, each before any of their destructors.
  Free(owner);
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"owner", "second", "wrapper destroy", "form destroy, member alive",
                                      "derived destructor", "wrapper gone"}));
  EXPECT_EQ(Screen().FormCount(), 0);
}

// A handler that replaces its own slot (a component letting go of the form) goes on running safely.
TEST_F(ClasslibForms, AHandlerMayReplaceItsOwnSlot) {
  auto* form = new TForm;
  const std::string text = "seen after the slot changed";
  std::string seen;
  // The handler captures text by value, so text lives in the closure that the handler drops when
  // it clears the slot.
  form->OnShow = [form, &seen, text](QObject*) {
    // Clearing the slot drops the closure that is running; the test expects text to be readable
    // after this all the same.
    form->OnShow = nullptr;
    seen = text;
  };
  form->OnDestroy = [form, &seen, text](QObject*) {
    form->OnDestroy = nullptr;
    seen += ", " + text;
  };
  form->Show();
  Free(form);
  // Both handlers ran to the end after clearing their own slots.
  EXPECT_EQ(seen, text + ", " + text);
}

// A dialog parented to a window keeps its controls: the window neither finds nor loads them.
TEST_F(ClasslibForms, ComponentsStopAtAFormParentedToTheForm) {
  FormPtr<TForm> owner(new TForm);
  auto* own = new QLabel("Own", owner.get());
  own->setObjectName("Own");
  auto* dialog = new TTestWin;
  // Parented with its own flags, the dialog stays a separate form inside the owner's object tree.
  dialog->setParent(owner.get(), dialog->windowFlags());
  // The owner's Loaded pass stops at the dialog, so the Wrapper's Loaded line is never logged.
  owner->FinishCreate();
  EXPECT_EQ(owner->FindComponent("Own"), own);
  // The owner finds its own label, but not the dialog's buttons or its Wrapper.
  EXPECT_EQ(owner->FindComponent("Ok"), nullptr);
  EXPECT_EQ(owner->FindComponent("Wrap"), nullptr);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "wrapper loaded"), 0);
  EXPECT_EQ(dialog->FindComponent("Ok"), dialog->Ok);
}

// What the form storage asks of a form: its window handle, title-bar buttons and focused control,
// and properties under the class library's names.
TEST_F(ClasslibForms, HandleBorderIconsActiveControlAndPublishedChecked) {
  FormPtr<TTestWin> form(new TTestWin);
  // No window handle exists until the form is first shown.
  EXPECT_FALSE(form->HandleAllocated());
  form->Show();
  EXPECT_TRUE(form->HandleAllocated());
  // Border icons form a bit set, with one bit for each TCustomForm icon value.
  const unsigned icons = (1u << TCustomForm::biSystemMenu) | (1u << TCustomForm::biMaximize);
  form->SetBorderIcons(icons);
  EXPECT_EQ(form->BorderIcons(), icons);
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->shows, 1);  // changing the buttons is no new show
  form->SetBorderIcons(1u << TCustomForm::biSystemMenu);
  // Clearing the maximise bit leaves it cleared.
  EXPECT_EQ(form->BorderIcons() & (1u << TCustomForm::biMaximize), 0u);
  form->activateWindow();
  form->SetActiveControl(form->CancelBtn);
  EXPECT_EQ(form->ActiveControl(), form->CancelBtn);

  TCheckBox box;
  box.setObjectName("Album");
  // Qt's setProperty returns true only for a declared property, so Checked is a real property of
  // TCheckBox, read and written as isChecked.
  EXPECT_TRUE(box.setProperty("Checked", true));
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(box.property("Checked"), QVariant(true));
}

TEST_F(ClasslibForms, ClosingTheMainFormEndsTheProgramWithoutFreeingIt) {
  auto* main = Application().CreateForm<TMainForm>();
  auto* other = Application().CreateForm<TForm>();
  QPointer<QWidget> alive(main->Widget());
  TCloseAction offered = caNone;
  // Records the close action the handler is offered, leaving it unchanged.
  main->OnClose = [&](QObject*, TCloseAction& action) { offered = action; };
  main->Show();
  EXPECT_TRUE(main->Close());
  // The main form is offered caHide rather than being freed, and closing it ends the program.
  EXPECT_EQ(offered, caHide);
  EXPECT_TRUE(Application().Terminated());
  // Even after the deferred deletes have run, the main form's widget is still alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive);
  EXPECT_FALSE(main->Visible());
  // Both forms stay registered until DestroyForms frees them.
  EXPECT_EQ(Screen().FormCount(), 2);
  (void)other;
  Application().DestroyForms();
  EXPECT_FALSE(alive);
}

TEST_F(ClasslibForms, ScreenCursorNestsThroughScopes) {
  EXPECT_EQ(Screen().Cursor(), crDefault);
  {
    // The scope sets the busy cursor as Qt's override cursor.
    CursorScope busy(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { CursorScope inner(crHourGlass); }
    // An inner scope for the same cursor leaves the outer one in place when it ends.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(Screen().Cursor(), crDefault);
  // Once every scope is gone, no override cursor is left.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // This cursor number has no shape until SetCursors gives it one.
  EXPECT_FALSE(Screen().CursorDefined(14000));
  Screen().SetCursors(14000, QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(Screen().Cursors(14000).shape(), Qt::PointingHandCursor);
  EXPECT_GT(Screen().PixelsPerInch(), 0);
}

// A modal form shows the normal cursor during a busy state; the busy cursor comes back after it
// unless the form's code set a cursor itself.
TEST_F(ClasslibForms, ModalFormRunsWithTheNormalCursor) {
  // Busy for the whole test, so both modal runs start inside the busy state.
  CursorScope busy(crHourGlass);
  FormPtr<TTestWin> form(new TTestWin);
  TCursor during = crNone;
  // Two scripted runs, answered in order by the two ShowModal calls below.
  ui.modals.Expect("TestWin", [&](TCustomForm&) {
    during = Screen().Cursor();
    return mrOk;
  });
  ui.modals.Expect("TestWin", [&](TCustomForm&) {
    // The form's own code sets cursors, ending on the I-beam.
    Screen().SetCursor(crHourGlass);
    Screen().SetCursor(crIBeam);
    return mrOk;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  // During the first run the screen showed the default cursor.
  EXPECT_EQ(during, crDefault);
  // After a run that set no cursor, the busy cursor is back.
  EXPECT_EQ(Screen().Cursor(), crHourGlass);
  EXPECT_EQ(form->ShowModal(), mrOk);
  // After the run that set cursors, the screen shows the default cursor: neither the busy one nor
  // the I-beam.
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(ClasslibForms, HandlerScopeRestoresASuspendedHandler) {
  FormPtr<TTestWin> form(new TTestWin);
  {
    // OnShow here holds the Wrapper's handler; the scope sets it to nullptr for the scope's
    // lifetime and puts it back at the end.
    HandlerScope<TNotifyEvent> off(form->OnShow, nullptr);
    form->Show();
  }
  // Nothing is logged by the suspended show: the log is empty or ends with the Loaded line.
  EXPECT_TRUE(g_log.empty() || g_log.back() == "wrapper loaded");
  form->Hide();
  form->Show();
  // The first show ran no handler, so the counter reaches only 1 on the second.
  EXPECT_EQ(g_log.back(), "form show 1");
}

TEST_F(ClasslibForms, MainFormBaseRunsTheSameChain) {
  auto* form = new TMainForm;
  form->OnShow = [](QObject*) { g_log.push_back("show"); };
  form->OnCloseQuery = [](QObject*, bool& ok) {
    g_log.push_back("query");
    ok = true;
  };
  form->OnDestroy = [](QObject*) { g_log.push_back("destroy"); };
  form->Show();
  form->Close();
  Free(form);
  // Show, close query and destroy are each logged once, in that order.
  EXPECT_EQ(g_log, (std::vector<std::string>{"show", "query", "destroy"}));
}

// While a window manager reparents a window, Qt may report it elsewhere (at 0,0) for a moment. The
// fit once the frame is known takes the rectangle that was asked for: one on the screen is not
// moved at all, one whose title bar would be off the screen is moved down by its own frame.
TEST_F(ClasslibForms, FitOnceFramedTakesTheRectangleAskedForNotAPassingReport) {
  // The available area of the primary screen, and the frame this platform draws.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QMargins frame = ProbeFrame();
  // With no frame there would be nothing to fit, and the two rows could not be told apart.
  ASSERT_FALSE(frame.isNull()) << "the platform draws no frame";
  // The offscreen platform keeps a window out of the top-left corner itself: the passing report
  // here lies partly past the right edge, where a fit of it would show.
  const QRect passing(area.right() - 100, area.top() + 300, 300, 200);
  // asked is the rectangle set before showing; shown is where the form must be once the fit has
  // run.
  struct Row {
    const char* what;
    QRect asked;
    QRect shown;
  } rows[] = {
      {"on the screen", QRect(area.left() + 150, area.top() + 120, 300, 200), passing},
      {"title bar above the screen", QRect(area.left() + 200, area.top(), 300, 200),
       QRect(area.left() + 200, area.top() + frame.top(), 300, 200)},
  };
  for (const Row& row : rows) {
    TTestWin form;
    // First asked for, then told another rectangle by Qt, as a window manager's reparenting may
    // report one.
    form.SetNormalBounds(row.asked);
    form.setGeometry(passing);
    form.Show();
    // Pumps events for up to five seconds until the platform has exposed the window.
    for (QDeadlineTimer limit(5000); !form.windowHandle()->isExposed() && !limit.hasExpired();)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(form.windowHandle()->isExposed()) << row.what;
    // The fit runs from a timer started by the exposure.
    QCoreApplication::processEvents();
    // The on-screen row stays where Qt last put it; the other is moved down by the frame's top so
    // its title bar shows.
    EXPECT_EQ(form.geometry(), row.shown) << row.what;
    form.DoDestroy();
  }
}

// A place the program sets as the form shows wins over the one it asked for before, which was still
// waiting for the frame to be fitted.
TEST_F(ClasslibForms, APlaceSetAsTheFormShowsWinsOverOneAskedBefore) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  FormPtr<TForm> form(new TForm);
  // The title bar above the screen: fitted once the frame is known.
  form->SetNormalBounds(QRect(area.left() + 200, area.top(), 300, 200));
  // OnShow sets a place as the form shows, while the earlier request is still waiting for the
  // frame.
  form->OnShow = [&](QObject*) {
    form->SetLeft(area.left() + 60);
    form->SetTop(area.top() + 70);
  };
  form->Show();
  QCoreApplication::processEvents();
  // The place set in OnShow holds after the fit's timer has run.
  EXPECT_EQ(QPoint(form->Left(), form->Top()), QPoint(area.left() + 60, area.top() + 70));
}

// A window whose frame is not known (frameless here, as where no window manager runs yet) waits for
// it to fit the place it asked for. Moved and closed meanwhile, and shown again once it has a frame,
// it comes back where it was left, and does not jump back to the place asked for at first.
TEST_F(ClasslibForms, AFormWaitingForItsFrameComesBackWhereItWasLeft) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  FormPtr<TForm> form(new TForm);
  // Frameless, the form shows with no frame known to the platform, as before a window manager
  // runs.
  form->setWindowFlag(Qt::FramelessWindowHint);
  // The title bar would be above the screen once framed.
  const QRect asked(area.left() + 200, area.top(), 300, 200);
  // Where the form is moved to during its first showing.
  const QRect left(area.left() + 320, area.top() + 240, 300, 200);
  form->SetNormalBounds(asked);
  // Three showings: the first frameless, the next two with a frame.
  for (int showing = 1; showing <= 3; ++showing) {
    SCOPED_TRACE("showing " + std::to_string(showing));
    form->Show();
    ASSERT_TRUE(testenv::PumpUntil([&] { return form->windowHandle()->isExposed(); }));
    // A fit waits for a timer started by the exposure.
    QCoreApplication::processEvents();
    // The first showing takes the place asked for; every later one comes back where the form was
    // left.
    EXPECT_EQ(form->geometry(), showing == 1 ? asked : left);
    // Moved during the first showing only.
    if (showing == 1) form->setGeometry(left);
    // Lets the form see the move before it is hidden.
    QCoreApplication::processEvents();
    form->Hide();
    // A frame from the next showing on: the platform window is made anew with it.
    form->setWindowFlag(Qt::FramelessWindowHint, false);
    form->windowHandle()->destroy();
  }
}

// A place or size the program sets while a window is hidden (closed) is the one it shows with,
// and what it does not set stays where the window was left: also where Qt's own idea of the hidden
// window's place changed meanwhile, as for one minimised before it was closed.
TEST_F(ClasslibForms, WhatTheProgramSetsWhileTheFormIsHiddenHoldsWhenItShows) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QMargins frame = ProbeFrame();
  // left is where the form is left; elsewhere is where Qt puts a minimised form meanwhile; bounds
  // is a whole normal rectangle.
  const QRect left(area.left() + 120, area.top() + 130, 300, 200);
  const QRect elsewhere(area.left() + 307, area.top() + 202, 300, 200);
  const QRect bounds(area.left() + 50, area.top() + 60, 310, 210);
  struct Row {
    // Each row sets one thing while the form is hidden; shown is the client rectangle expected
    // after the next show.
    const char* what;
    std::function<void(TCustomForm&)> set;
    QRect shown;  // the client rectangle
  } rows[] = {
      {"SetLeft", [&](TCustomForm& f) { f.SetLeft(area.left() + 60); },
       QRect(area.left() + 60 + frame.left(), left.y(), 300, 200)},
      {"SetTop", [&](TCustomForm& f) { f.SetTop(area.top() + 70); },
       QRect(left.x(), area.top() + 70 + frame.top(), 300, 200)},
      {"SetWidth", [](TCustomForm& f) { f.SetWidth(400); },
       QRect(left.x(), left.y(), 400 - frame.left() - frame.right(), 200)},
      {"SetHeight", [](TCustomForm& f) { f.SetHeight(250); },
       QRect(left.x(), left.y(), 300, 250 - frame.top() - frame.bottom())},
      {"SetClientSize", [](TCustomForm& f) { f.SetClientSize(350, 220); },
       QRect(left.topLeft(), QSize(350, 220))},
      {"SetNormalBounds", [&](TCustomForm& f) { f.SetNormalBounds(bounds); }, bounds},
  };
  for (const Row& row : rows) {
    // Each row runs once for a form closed from the normal state and once for a form closed while
    // minimised.
    for (const bool minimised : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (minimised ? ", closed while minimised" : ", closed"));
      TTestWin form;
      form.Show();
      // Moved after showing, so left is where the form was left.
      form.setGeometry(left);
      QCoreApplication::processEvents();
      if (minimised) {
        form.setWindowState(Qt::WindowMinimized);
        // While minimised, Qt's idea of the place changes; the form must still come back at left.
        form.setGeometry(elsewhere);
      }
      form.Hide();
      // Left and Top place the frame, so the client lies frame.left() or frame.top() further in.
      // Width and Height size the frame: with a frame 4 wide on each side, SetWidth(400) leaves a
      // client 392 wide.
      row.set(form);
      form.Show();
      // A size that waits for the frame is set from a timer started by the exposure.
      testenv::PumpUntil([&] { return form.geometry() == row.shown; });
      EXPECT_EQ(form.geometry(), row.shown);
      // A form closed while minimised shows again in the normal state.
      EXPECT_FALSE(form.isMinimized());
      form.DoDestroy();
    }
  }
}

// ---------------------------------------------------------------- the form's remembered place

// One line of a recorded sequence, as the forms logged what they saw under Xvfb:
//   "<Move|Resize|State|Hide|Show> <ms> spont=<0|1> vis=<0|1> state=<Qt states> old=<states>
//    fixed=<0|1> geo=x,y,w,h" (fixed=1: the window's minimum and maximum sizes are equal),
// a person's press or release of a button or key anywhere, as the X server told it: "Input <ms>",
// and what the program did: "Bounds <ms> geo=..." (a normal rectangle), "Place <ms>" (Left, Top,
// Width or Height), "Size <ms> geo=0,0,w,h" (a client size). "normal x,y,w,h" checks the normal
// rectangle the form would store at that point. The times are for the reader: the rules go by the
// order of the lines.
FormEvent ParseSeen(const std::string& line, const QRect& area) {
  // Reads the kind word and the time, then any number of name=value fields.
  std::istringstream in(line);
  std::string kind, field;
  FormEvent e;
  in >> kind >> e.at;
  // Resize and Move both become Move, and so does any word not listed.
  e.kind = kind == "State"    ? FormEvent::State
           : kind == "Hide"   ? FormEvent::Hide
           : kind == "Show"   ? FormEvent::Show
           : kind == "Bounds" ? FormEvent::ProgramBounds
           : kind == "Place"  ? FormEvent::ProgramPlace
           : kind == "Size"   ? FormEvent::ProgramSize
           : kind == "Input"  ? FormEvent::Input
                              : FormEvent::Move;
  // A word other than Move or Resize that became Move is an unknown kind, and is reported.
  EXPECT_TRUE(kind == "Move" || kind == "Resize" || e.kind != FormEvent::Move) << line;
  // The screen rectangle from the caller goes into every event.
  e.area = area;
  while (in >> field) {
    const size_t eq = field.find('=');
    const std::string name = field.substr(0, eq), value = field.substr(eq + 1);
    int x = 0, y = 0, w = 0, h = 0;
    if (name == "spont") e.spontaneous = value == "1";
    if (name == "vis") e.visible = value == "1";
    // state and old are Qt::WindowStates flag values: 0 normal, 1 minimised, 2 maximised, 3 both.
    if (name == "state") e.state = Qt::WindowStates(std::stoi(value));
    if (name == "old") e.old = Qt::WindowStates(std::stoi(value));
    if (name == "fixed") e.fixed = value == "1";
    // geo sets the client rectangle only when all four numbers are read; otherwise the client
    // keeps FormEvent's own value.
    if (name == "geo" && std::sscanf(value.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) == 4)
      e.client = QRect(x, y, w, h);
  }
  return e;
}

// Writes a rectangle as "x,y,w,h", the format the rows use, so expected and actual rectangles
// compare as strings.
std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
         std::to_string(r.height());
}

// The rules of the form's place, over the sequences of events that openbox and fluxbox really sent
// (recorded once from the program's forms under Xvfb; the screen 1024 x 768, the maximised client
// below a title bar of 19), and over what the program itself does. Each row: the events, and what
// the form is told to do at which of them ("<index> place x,y,w,h", "<index> unminimise").
TEST(FormPlaceRules, RecordedSequencesTable) {
  // The screen of the recordings, given to every parsed event as its area; the rows' maximised
  // rectangles lie below a title bar 19 high.
  const QRect screen(0, 0, 1024, 768);
  // fluxbox maximising the fixed-size tag tools window: the height first, then the width.
  const std::vector<std::string> fixedMaximised = {
      "Move 250 spont=0 vis=1 state=0 geo=195,156,410,249",
      "Show 250 spont=0 vis=1 state=0 geo=195,156,410,249",
      "Resize 360 spont=1 vis=1 state=0 geo=195,156,410,727",
      "Move 366 spont=1 vis=1 state=0 geo=195,20,410,727",
      "Resize 367 spont=1 vis=1 state=0 geo=195,20,1024,729",
      "Move 374 spont=1 vis=1 state=0 geo=0,19,1024,729",
      "State 374 spont=1 vis=1 state=2 old=0 fixed=1 geo=0,19,1024,729"};
  // Joins two sequences; in the joined row, the second one's indices count on from the end of the
  // first.
  const auto Then = [](std::vector<std::string> events, const std::vector<std::string>& more) {
    events.insert(events.end(), more.begin(), more.end());
    return events;
  };
  // A person's drags of the main window by its title bar (XTest under Xvfb, the window manager
  // grabbing the pointer: the program sees the person's press and release only as the X server's
  // raw input), each followed by a maximise that a pager asks for, with no input, and a restore.
  // Openbox moves the window once, after the button is let go; fluxbox moves an outline and the
  // window after the button is let go, short of the place, so the person drags once more. (Of
  // Qt's Move and Resize for one change, one line is kept.)
  const std::vector<std::string> openboxTop = {"Show 160 spont=0 vis=1 state=0 geo=186,107,607,384",
                                               "Bounds 161 geo=150,140,520,360",
                                               "Move 161 spont=0 vis=1 state=0 geo=150,140,520,360",
                                               "Input 2271",
                                               "Input 3093",
                                               "Move 3095 spont=1 vis=1 state=0 geo=401,20,520,360",
                                               "State 3216 spont=1 vis=1 state=2 old=0 geo=401,20,520,360",
                                               "Move 3224 spont=1 vis=1 state=2 geo=401,20,1024,749",
                                               "Move 3235 spont=1 vis=1 state=2 geo=0,19,1024,749",
                                               "normal 401,20,520,360",
                                               "State 3571 spont=1 vis=1 state=0 old=2 geo=0,19,1024,749",
                                               "Move 3571 spont=0 vis=1 state=0 geo=401,20,520,360",
                                               "normal 401,20,520,360"};
  // Another drag, by the left edge. Joined after the 13 lines of the first drag, its restore at
  // index 7 becomes action index 20.
  const std::vector<std::string> openboxLeft = {"Input 4066",
                                                "Input 4902",
                                                "Move 4920 spont=1 vis=1 state=0 geo=1,170,520,360",
                                                "State 5035 spont=1 vis=1 state=2 old=0 geo=1,170,520,360",
                                                "Move 5036 spont=1 vis=1 state=2 geo=1,170,1024,749",
                                                "Move 5063 spont=1 vis=1 state=2 geo=0,19,1024,749",
                                                "normal 1,170,520,360",
                                                "State 5201 spont=1 vis=1 state=0 old=2 geo=0,19,1024,749",
                                                "Move 5201 spont=0 vis=1 state=0 geo=1,170,520,360",
                                                "normal 1,170,520,360"};
  // A drag into the corner. Joined after the 23 lines of the two drags before it, its restore at
  // index 7 becomes index 30.
  const std::vector<std::string> openboxCorner = {"Input 5741",
                                                  "Input 6586",
                                                  "Move 6593 spont=1 vis=1 state=0 geo=1,20,520,360",
                                                  "State 6796 spont=1 vis=1 state=2 old=0 geo=1,20,520,360",
                                                  "Move 6803 spont=1 vis=1 state=2 geo=1,20,1024,749",
                                                  "Move 6823 spont=1 vis=1 state=2 geo=0,19,1024,749",
                                                  "normal 1,20,520,360",
                                                  "State 7050 spont=1 vis=1 state=0 old=2 geo=0,19,1024,749",
                                                  "Move 7050 spont=0 vis=1 state=0 geo=1,20,520,360",
                                                  "Hide 7478 spont=0 vis=0 state=0 geo=1,20,520,360",
                                                  "normal 1,20,520,360"};
  // The window ends up short of where the button was let go, so the person drags again; the
  // restore is at index 15.
  const std::vector<std::string> fluxboxTop = {"Show 275 spont=0 vis=1 state=0 geo=186,107,607,384",
                                               "Bounds 276 geo=150,140,520,360",
                                               "Move 277 spont=0 vis=1 state=0 geo=150,140,520,360",
                                               "Input 540",
                                               "Input 2367",
                                               "Move 2369 spont=1 vis=1 state=0 geo=385,20,520,360",
                                               "Input 2981",
                                               "Input 3792",
                                               "Move 3792 spont=1 vis=1 state=0 geo=401,20,520,360",
                                               "Resize 3898 spont=1 vis=1 state=0 geo=401,20,520,724",
                                               "State 3919 spont=1 vis=1 state=2 old=0 geo=401,20,520,724",
                                               "Resize 3925 spont=1 vis=1 state=2 geo=401,20,1024,726",
                                               "Move 3941 spont=1 vis=1 state=2 geo=0,19,1024,726",
                                               "Move 4023 spont=1 vis=1 state=2 geo=1,20,1024,726",
                                               "normal 401,20,520,360",
                                               "State 4024 spont=1 vis=1 state=0 old=2 geo=1,20,1024,726",
                                               "Move 4024 spont=0 vis=1 state=0 geo=401,20,520,360",
                                               "normal 401,20,520,360"};
  // Joined after the 18 lines of the first drag, its restore at index 13 becomes action index 31.
  const std::vector<std::string> fluxboxLeft = {"Input 4484",
                                                "Input 6311",
                                                "Move 6311 spont=1 vis=1 state=0 geo=17,170,520,360",
                                                "Input 6931",
                                                "Input 7765",
                                                "Move 7767 spont=1 vis=1 state=0 geo=1,170,520,360",
                                                "Resize 7870 spont=1 vis=1 state=0 geo=1,170,520,724",
                                                "Move 7893 spont=1 vis=1 state=0 geo=1,20,520,724",
                                                "State 7893 spont=1 vis=1 state=2 old=0 geo=1,20,520,724",
                                                "Resize 7894 spont=1 vis=1 state=2 geo=1,20,1024,726",
                                                "Move 7914 spont=1 vis=1 state=2 geo=0,19,1024,726",
                                                "Move 8020 spont=1 vis=1 state=2 geo=1,20,1024,726",
                                                "normal 1,170,520,360",
                                                "State 8021 spont=1 vis=1 state=0 old=2 geo=1,20,1024,726",
                                                "Move 8021 spont=0 vis=1 state=0 geo=1,170,520,360",
                                                "normal 1,170,520,360"};
  // Also joined straight after the first drag's 18 lines, so its restore at index 13 is action 31
  // as well.
  const std::vector<std::string> fluxboxCorner = {"Input 8539",
                                                  "Input 10400",
                                                  "Move 10401 spont=1 vis=1 state=0 geo=-15,20,520,360",
                                                  "Input 11038",
                                                  "Input 11897",
                                                  "Move 11901 spont=1 vis=1 state=0 geo=1,20,520,360",
                                                  "Resize 12063 spont=1 vis=1 state=0 geo=1,20,520,724",
                                                  "Resize 12094 spont=1 vis=1 state=0 geo=1,20,1024,726",
                                                  "Move 12126 spont=1 vis=1 state=0 geo=0,19,1024,726",
                                                  "State 12127 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726",
                                                  "Move 12225 spont=1 vis=1 state=2 geo=1,20,1024,726",
                                                  "Resize 12227 spont=1 vis=1 state=2 geo=1,20,1022,360",
                                                  "normal 1,20,520,360",
                                                  "State 12262 spont=1 vis=1 state=0 old=2 geo=1,20,1022,360",
                                                  "Move 12262 spont=0 vis=1 state=0 geo=1,20,520,360",
                                                  "Hide 12708 spont=0 vis=0 state=0 geo=1,20,520,360",
                                                  "normal 1,20,520,360"};
  struct Row {
    const char* what;
    // Each row's events are the recorded lines in order. Lines beginning "normal" are checks, yet
    // they still count toward the indices the actions use.
    std::vector<std::string> events;
    // Expected as "<index> place x,y,w,h" or "<index> unminimise". The rows expect a place back to
    // the normal rectangle on a restore from maximised, and an unminimise plus a place when a form
    // closed while minimised is shown again; an empty list means the form must be told nothing.
    std::vector<std::string> actions;
  } rows[] = {
      {"openbox: the program maximises at the start, the window manager restores: back to the program's "
       "rectangle",
       {"Move 0 spont=0 vis=0 state=0 geo=186,107,607,384",
        "Resize 0 spont=0 vis=0 state=0 geo=186,107,607,384",
        "Show 1 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 3 geo=150,140,520,360",
        "Move 8 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 9 spont=0 vis=1 state=0 geo=150,140,520,360",
        "State 9 spont=0 vis=1 state=2 old=0 geo=150,140,520,360",
        "Resize 24 spont=1 vis=1 state=2 geo=150,140,1024,749",
        "Move 24 spont=1 vis=1 state=2 geo=0,19,1024,749", "normal 150,140,520,360",
        "State 174 spont=1 vis=1 state=0 old=2 geo=0,19,1024,749",
        "Move 174 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 174 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Hide 276 spont=0 vis=0 state=0 geo=150,140,520,360", "normal 150,140,520,360"},
       {"10 place 150,140,520,360"}},
      {"openbox: maximised by the window manager, telling the state first, and quit",
       {"Show 2 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 4 geo=150,140,520,360",
        "Move 6 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 6 spont=0 vis=1 state=0 geo=150,140,520,360",
        "State 378 spont=1 vis=1 state=2 old=0 geo=150,140,520,360",
        "Resize 383 spont=1 vis=1 state=2 geo=150,140,1024,749",
        "Move 394 spont=1 vis=1 state=2 geo=0,19,1024,749",
        "Hide 490 spont=0 vis=0 state=2 geo=0,19,1024,749", "normal 150,140,520,360"},
       {}},
      {"fluxbox: grown in one step before it tells the state",
       {"Show 1 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 2 geo=150,140,520,360",
        "Move 3 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 3 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 11 spont=1 vis=1 state=0 geo=150,139,520,360",
        "Move 30 spont=1 vis=1 state=0 geo=150,140,520,360",
        "Resize 476 spont=1 vis=1 state=0 geo=150,140,1024,726",
        "Move 485 spont=1 vis=1 state=0 geo=0,19,1024,726",
        "State 485 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726",
        "Hide 632 spont=0 vis=0 state=2 geo=0,19,1024,726", "normal 150,140,520,360"},
       {}},
      {"fluxbox: grown one dimension at a time before it tells the state",
       {"Show 3 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 7 geo=150,140,520,360",
        "Move 8 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 11 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 568 spont=1 vis=1 state=0 geo=150,140,520,724",
        "Move 583 spont=1 vis=1 state=0 geo=149,19,520,724",
        "Resize 585 spont=1 vis=1 state=0 geo=149,19,1024,726",
        "Move 595 spont=1 vis=1 state=0 geo=0,19,1024,726",
        "State 595 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726", "normal 150,140,520,360",
        "Hide 647 spont=0 vis=0 state=2 geo=0,19,1024,726", "normal 150,140,520,360"},
       {}},
      {"fluxbox: the same, its steps seen seconds before the state, late under load",
       {"Show 3 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 7 geo=150,140,520,360",
        "Move 8 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 11 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 568 spont=1 vis=1 state=0 geo=150,140,520,724",
        "Move 583 spont=1 vis=1 state=0 geo=149,19,520,724",
        "Resize 1585 spont=1 vis=1 state=0 geo=149,19,1024,726",
        "Move 2595 spont=1 vis=1 state=0 geo=0,19,1024,726",
        "State 5595 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726", "normal 150,140,520,360",
        "State 5700 spont=1 vis=1 state=0 old=2 geo=0,19,1024,726"},
       {"10 place 150,140,520,360"}},
      {"fluxbox under load: grown in height, the state told, then grown in width",
       {"Show 1 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 2 geo=150,140,520,360",
        "Move 3 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 900 spont=1 vis=1 state=0 geo=150,140,520,724",
        "Move 2100 spont=1 vis=1 state=0 geo=150,20,520,724",
        "State 3700 spont=1 vis=1 state=2 old=0 geo=150,20,520,724",
        "Resize 3710 spont=1 vis=1 state=2 geo=150,20,1024,724",
        "Move 3720 spont=1 vis=1 state=2 geo=0,20,1024,724", "normal 150,140,520,360"},
       {}},
      {"a person's window as tall as the screen, grown in both sizes, is no step",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 600 spont=1 vis=1 state=0 geo=100,20,600,724",
        "State 700 spont=1 vis=1 state=2 old=0 geo=100,20,600,724", "normal 100,20,600,724"},
       {}},
      {"fluxbox: the program maximises at the start, the window manager restores",
       {"Show 1 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 2 geo=150,140,520,360",
        "Move 3 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 3 spont=0 vis=1 state=0 geo=150,140,520,360",
        "State 4 spont=0 vis=1 state=2 old=0 geo=150,140,520,360",
        "Resize 27 spont=1 vis=1 state=2 geo=150,140,1024,726",
        "Move 27 spont=1 vis=1 state=2 geo=0,19,1024,726", "Move 152 spont=1 vis=1 state=2 geo=1,20,1024,726",
        "State 152 spont=1 vis=1 state=0 old=2 geo=1,20,1024,726",
        "Move 152 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Resize 153 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Hide 231 spont=0 vis=0 state=0 geo=150,140,520,360", "normal 150,140,520,360"},
       {"8 place 150,140,520,360"}},
      {"a rectangle the program gave is no step, even one as large as the screen, maximised at once",
       {"Show 1 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 2 geo=10,30,1000,700",
        "Move 3 spont=0 vis=1 state=0 geo=10,30,1000,700",
        "State 4 spont=0 vis=1 state=2 old=0 geo=10,30,1000,700",
        "Resize 27 spont=1 vis=1 state=2 geo=10,30,1024,726",
        "Move 27 spont=1 vis=1 state=2 geo=0,19,1024,726", "normal 10,30,1000,700",
        "State 300 spont=1 vis=1 state=0 old=2 geo=0,19,1024,726"},
       {"7 place 10,30,1000,700"}},
      {"a person's window as wide as the screen, maximised with the state told first",
       {"Show 1 spont=0 vis=1 state=0 geo=186,107,607,384",
        "Move 100 spont=1 vis=1 state=0 geo=0,100,1020,300",
        "State 500 spont=1 vis=1 state=2 old=0 geo=0,100,1020,300",
        "Resize 510 spont=1 vis=1 state=2 geo=0,100,1024,749", "normal 0,100,1020,300"},
       {}},
      {"a single full-screen rectangle just before the state is a step",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 500 spont=1 vis=1 state=0 geo=0,19,1024,726",
        "State 510 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726", "normal 150,140,520,360"},
       {}},
      {"a single full-screen rectangle a person left, an input before the state, is kept",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 500 spont=1 vis=1 state=0 geo=5,25,1010,710", "Input 3990",
        "State 4000 spont=1 vis=1 state=2 old=0 geo=5,25,1010,710",
        "Resize 4010 spont=1 vis=1 state=2 geo=0,19,1024,749", "normal 5,25,1010,710"},
       {}},
      {"openbox: a kept window minimised and closed by the window manager, shown again",
       {"Move 288 spont=0 vis=0 state=0 geo=0,0,411,364", "Resize 288 spont=0 vis=0 state=0 geo=0,0,411,364",
        "Move 289 spont=0 vis=1 state=0 geo=306,182,411,364",
        "Show 289 spont=0 vis=1 state=0 geo=306,182,411,364",
        "Move 466 spont=1 vis=1 state=0 geo=135,68,411,364",
        "Hide 571 spont=1 vis=1 state=1 geo=135,68,411,364",
        "State 571 spont=1 vis=1 state=1 old=0 geo=135,68,411,364", "normal 135,68,411,364",
        "Hide 905 spont=0 vis=0 state=1 geo=135,68,411,364", "normal 135,68,411,364",
        "Move 1102 spont=0 vis=1 state=1 geo=307,202,411,364", "normal 135,68,411,364",
        "Show 1102 spont=0 vis=1 state=1 geo=307,202,411,364"},
       {"12 unminimise", "12 place 135,68,411,364"}},
      {"fluxbox: a kept window minimised and closed by the window manager, shown again",
       {"Move 357 spont=0 vis=1 state=0 geo=306,172,411,364",
        "Show 357 spont=0 vis=1 state=0 geo=306,172,411,364",
        "Resize 532 spont=1 vis=1 state=0 geo=306,172,411,386",
        "Move 538 spont=1 vis=1 state=0 geo=135,68,411,386",
        "Hide 619 spont=1 vis=1 state=1 geo=135,68,411,386",
        "State 621 spont=1 vis=1 state=1 old=0 geo=135,68,411,386",
        "Hide 734 spont=0 vis=0 state=1 geo=135,68,411,386", "normal 135,68,411,386",
        "Move 951 spont=0 vis=1 state=1 geo=307,181,411,386",
        "Show 951 spont=0 vis=1 state=1 geo=307,181,411,386"},
       {"9 unminimise", "9 place 135,68,411,386"}},
      {"a window minimised from maximised and closed comes back maximised over its normal rectangle",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "State 100 spont=1 vis=1 state=2 old=0 "
        "geo=150,140,520,360",
        "Move 110 spont=1 vis=1 state=2 geo=0,19,1024,749",
        "State 300 spont=1 vis=1 state=3 old=2 geo=0,19,1024,749",
        "Hide 400 spont=0 vis=0 state=3 geo=0,19,1024,749", "normal 150,140,520,360",
        "Show 500 spont=0 vis=1 state=3 geo=0,19,1024,749",
        "State 600 spont=1 vis=1 state=0 old=2 geo=0,19,1024,749"},
       {"7 unminimise", "8 place 150,140,520,360"}},
      {"a size the program sets while the window is hidden is the size it comes back with",
       {"Show 0 spont=0 vis=1 state=0 geo=100,100,300,200",
        "Move 1 spont=1 vis=1 state=0 geo=120,110,300,200",
        "Hide 50 spont=0 vis=0 state=0 geo=120,110,300,200", "Size 60 geo=0,0,500,400",
        "normal 120,110,500,400", "Show 70 spont=0 vis=1 state=0 geo=120,110,500,400"},
       {"5 place 120,110,500,400"}},
      {"a place the program sets while the window is hidden is set where the window was left",
       {"Show 0 spont=0 vis=1 state=0 geo=100,100,300,200",
        "Hide 50 spont=0 vis=0 state=0 geo=100,100,300,200", "Place 60",
        "Show 70 spont=0 vis=1 state=0 geo=40,100,300,200"},
       {"2 place 100,100,300,200"}},
      {"a person's window as wide as the screen a minute before the window manager maximises it",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 1000 spont=1 vis=1 state=0 geo=0,140,1020,360", "Input 1010",
        "Resize 61000 spont=1 vis=1 state=0 geo=0,140,1020,724",
        "Move 61010 spont=1 vis=1 state=0 geo=0,19,1024,726",
        "State 61010 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726", "normal 0,140,1020,360",
        "State 62000 spont=1 vis=1 state=0 old=2 geo=0,19,1024,726"},
       {"8 place 0,140,1020,360"}},
      {"a person's window as tall as the screen a minute before, maximised with the state told first",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 1000 spont=1 vis=1 state=0 geo=150,20,520,724", "Input 1010",
        "State 61000 spont=1 vis=1 state=2 old=0 geo=150,20,520,724",
        "Resize 61010 spont=1 vis=1 state=2 geo=0,19,1024,726", "normal 150,20,520,724"},
       {}},
      {"fluxbox: a fixed-size window maximised, closed maximised, shown again maximised and restored",
       Then(fixedMaximised,
            {"Hide 445 spont=0 vis=0 state=2 geo=0,19,1024,729", "normal 195,156,410,249",
             "Move 674 spont=0 vis=1 state=0 geo=0,19,410,249",
             "Resize 674 spont=0 vis=1 state=0 geo=0,19,410,249",
             "State 674 spont=0 vis=1 state=2 old=0 geo=0,19,410,249",
             "Show 674 spont=0 vis=1 state=2 geo=0,19,410,249",
             "Resize 693 spont=1 vis=1 state=2 geo=0,19,1024,729", "normal 195,156,410,249",
             "Move 61054 spont=1 vis=1 state=2 geo=1,20,1024,729",
             "Resize 61058 spont=1 vis=1 state=2 geo=1,20,1022,249",
             "Move 61070 spont=1 vis=1 state=2 geo=1,19,1022,249",
             "State 61070 spont=1 vis=1 state=0 old=2 geo=1,19,1022,249",
             "Move 61070 spont=0 vis=1 state=0 geo=195,156,410,249",
             "Hide 61390 spont=0 vis=0 state=0 geo=195,156,410,249", "normal 195,156,410,249"}),
       {"18 place 195,156,410,249"}},
      {"the same shown again with Qt's rectangle and the state after the show",
       Then(fixedMaximised, {"Hide 445 spont=0 vis=0 state=2 geo=0,19,1024,729",
                             "Show 674 spont=0 vis=1 state=2 geo=0,19,410,249",
                             "Move 674 spont=0 vis=1 state=0 geo=0,19,410,249",
                             "State 680 spont=0 vis=1 state=2 old=0 geo=0,19,410,249",
                             "Resize 693 spont=1 vis=1 state=2 geo=0,19,1024,729", "normal 195,156,410,249",
                             "State 61070 spont=1 vis=1 state=0 old=2 geo=1,19,1022,249"}),
       {"13 place 195,156,410,249"}},
      {"the same shown again in the normal state",
       Then(fixedMaximised, {"Hide 445 spont=0 vis=0 state=2 geo=0,19,1024,729",
                             "Move 674 spont=0 vis=1 state=0 geo=0,19,410,249",
                             "Show 674 spont=0 vis=1 state=0 geo=0,19,410,249"}),
       {"9 place 195,156,410,249"}},
      {"a window minimised from normal, taken to the icon place and closed keeps its normal rectangle",
       {"Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 100 spont=1 vis=1 state=0 geo=200,150,520,360",
        "Hide 200 spont=1 vis=1 state=1 geo=200,150,520,360",
        "State 200 spont=1 vis=1 state=1 old=0 geo=200,150,520,360",
        "Move 210 spont=1 vis=1 state=1 geo=-32000,-32000,520,360", "normal 200,150,520,360",
        "Hide 300 spont=0 vis=0 state=1 geo=-32000,-32000,520,360", "normal 200,150,520,360",
        "Show 400 spont=0 vis=1 state=1 geo=-32000,-32000,520,360"},
       {"8 unminimise", "8 place 200,150,520,360"}},
      {"fluxbox: the fixed-size tag tools window only moved to the top by the maximise, restored, closed, "
       "reopened, minimised and restored, minimised and closed while minimised",
       {"Move 266 spont=0 vis=1 state=0 geo=357,204,410,249",
        "Show 266 spont=0 vis=1 state=0 geo=357,204,410,249",
        "Move 380 spont=1 vis=1 state=0 geo=357,20,410,249",
        "State 381 spont=1 vis=1 state=2 old=0 fixed=1 geo=357,20,410,249", "normal 357,204,410,249",
        "Move 548 spont=1 vis=1 state=2 geo=357,204,410,249",
        "State 557 spont=1 vis=1 state=0 old=2 geo=357,204,410,249", "normal 357,204,410,249",
        "Hide 706 spont=0 vis=0 state=0 geo=357,204,410,249",
        "Show 893 spont=0 vis=1 state=0 geo=357,204,410,249",
        "Hide 1108 spont=1 vis=0 state=1 geo=357,204,410,249",
        "State 1112 spont=1 vis=1 state=1 old=0 geo=357,204,410,249",
        "State 1283 spont=1 vis=1 state=0 old=1 geo=357,204,410,249",
        "Hide 1484 spont=1 vis=0 state=1 geo=357,204,410,249",
        "State 1488 spont=1 vis=1 state=1 old=0 geo=357,204,410,249",
        "Hide 1657 spont=0 vis=0 state=1 geo=357,204,410,249", "normal 357,204,410,249",
        "Show 2039 spont=0 vis=1 state=1 geo=357,204,410,249"},
       {"9 place 357,204,410,249", "17 unminimise", "17 place 357,204,410,249"}},
      {"fluxbox at 1920 x 1080: Selection maximised, closed maximised, reopened and restored, its height "
       "taken back by the window manager after it told the state",
       {"Move 504 spont=0 vis=1 state=0 geo=648,276,1056,540",
        "Show 505 spont=0 vis=1 state=0 geo=648,276,1056,540",
        "Resize 757 spont=1 vis=1 state=0 geo=648,276,1056,1036",
        "Move 763 spont=1 vis=1 state=0 geo=648,20,1056,1036",
        "Resize 765 spont=1 vis=1 state=0 geo=648,20,1920,1038",
        "Move 773 spont=1 vis=1 state=0 geo=0,19,1920,1038",
        "State 773 spont=1 vis=1 state=2 old=0 geo=0,19,1920,1038", "normal 648,276,1056,540",
        "Hide 917 spont=0 vis=0 state=2 geo=0,19,1920,1038", "normal 648,276,1056,540",
        "Show 1276 spont=0 vis=1 state=2 geo=0,19,1920,1038",
        "Move 1489 spont=1 vis=1 state=2 geo=1,20,1918,1038",
        "State 1498 spont=1 vis=1 state=0 old=2 geo=1,20,1918,1038",
        "Move 1498 spont=0 vis=1 state=0 geo=648,276,1056,540",
        "Resize 1505 spont=1 vis=1 state=0 geo=648,20,1056,1036",
        "Move 1520 spont=0 vis=1 state=0 geo=648,276,1056,540", "normal 648,276,1056,540",
        "Hide 1666 spont=0 vis=0 state=0 geo=648,276,1056,540", "normal 648,276,1056,540"},
       {"12 place 648,276,1056,540", "14 place 648,276,1056,540"}},
      {"a window put back from maximised keeps a size a person gives it later",
       {"Move 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Show 1 spont=0 vis=1 state=0 geo=150,140,520,360",
        "Move 500 spont=1 vis=1 state=0 geo=0,19,1024,726",
        "State 510 spont=1 vis=1 state=2 old=0 geo=0,19,1024,726",
        "State 900 spont=1 vis=1 state=0 old=2 geo=0,19,1024,726",
        "Move 900 spont=0 vis=1 state=0 geo=150,140,520,360", "Input 3800",
        "Move 3900 spont=1 vis=1 state=0 geo=150,20,520,724", "normal 150,20,520,724"},
       {"4 place 150,140,520,360"}},
      {"fluxbox: the fixed-size tag tools window placed in the corner by the window manager, maximised, "
       "closed maximised, shown again maximised without the window manager telling, closed",
       {"Move 1331 spont=0 vis=1 state=0 geo=204,176,410,249",
        "Show 1332 spont=0 vis=1 state=0 geo=204,176,410,249",
        "Move 1500 spont=1 vis=1 state=0 geo=0,19,410,249", "normal 0,19,410,249",
        "Resize 2300 spont=1 vis=1 state=0 geo=0,19,410,727",
        "Resize 2310 spont=1 vis=1 state=0 geo=0,19,1024,729",
        "State 2310 spont=1 vis=1 state=2 old=0 fixed=1 geo=0,19,1024,729", "normal 0,19,410,249",
        "Hide 2700 spont=0 vis=0 state=2 geo=0,19,1024,729", "normal 0,19,410,249",
        "Move 3000 spont=0 vis=1 state=0 geo=0,19,410,249",
        "State 3000 spont=0 vis=1 state=2 old=0 fixed=1 geo=0,19,410,249",
        "Show 3000 spont=0 vis=1 state=2 geo=0,19,410,249",
        "Hide 4000 spont=0 vis=0 state=2 geo=0,19,410,249", "normal 0,19,410,249"},
       {}},
      {"a person's fixed-size window moved to the top, an input before the window manager maximises it",
       {"Move 1 spont=0 vis=1 state=0 geo=357,204,410,249",
        "Show 1 spont=0 vis=1 state=0 geo=357,204,410,249",
        "Move 500 spont=1 vis=1 state=0 geo=357,20,410,249", "Input 510",
        "State 61000 spont=1 vis=1 state=2 old=0 fixed=1 geo=357,20,410,249", "normal 357,20,410,249"},
       {}},
      {"openbox: a person's drag to the top edge, then maximised and restored",
       openboxTop,
       {"10 place 401,20,520,360"}},
      {"openbox: the same, then a drag to the left edge",
       Then(openboxTop, openboxLeft),
       {"10 place 401,20,520,360", "20 place 1,170,520,360"}},
      {"openbox: the same, then a drag to the top-left corner",
       Then(Then(openboxTop, openboxLeft), openboxCorner),
       {"10 place 401,20,520,360", "20 place 1,170,520,360", "30 place 1,20,520,360"}},
      {"fluxbox: a person's drag to the top edge, then maximised and restored",
       fluxboxTop,
       {"15 place 401,20,520,360"}},
      {"fluxbox: the same, then a drag to the left edge",
       Then(fluxboxTop, fluxboxLeft),
       {"15 place 401,20,520,360", "31 place 1,170,520,360"}},
      {"fluxbox: the same, then a drag to the top-left corner",
       Then(fluxboxTop, fluxboxCorner),
       {"15 place 401,20,520,360", "31 place 1,20,520,360"}},
      {"openbox: a window as wide as the screen, maximised, restored and dragged down at once",
       {"Show 210 spont=0 vis=1 state=0 geo=186,107,607,384", "Bounds 211 geo=20,100,980,300",
        "Move 211 spont=0 vis=1 state=0 geo=20,100,980,300",
        "State 642 spont=1 vis=1 state=2 old=0 geo=20,100,980,300",
        "Resize 648 spont=1 vis=1 state=2 geo=20,100,1024,749",
        "Move 660 spont=1 vis=1 state=2 geo=0,19,1024,749",
        "State 961 spont=1 vis=1 state=0 old=2 geo=0,19,1024,749",
        "Move 961 spont=0 vis=1 state=0 geo=20,100,980,300", "Input 1581", "Input 2419",
        "Move 2426 spont=1 vis=1 state=0 geo=20,270,980,300", "normal 20,270,980,300",
        "Hide 3077 spont=0 vis=0 state=0 geo=20,270,980,300", "normal 20,270,980,300"},
       {"6 place 20,100,980,300"}},
      {"fluxbox: a window as wide as the screen, grown in height, maximised, restored and dragged down at "
       "once",
       {"Show 134 spont=0 vis=1 state=0 geo=186,107,607,384",
        "Bounds 135 geo=20,100,980,300",
        "Move 135 spont=0 vis=1 state=0 geo=20,100,980,300",
        "Resize 267 spont=1 vis=1 state=0 geo=20,100,980,724",
        "Move 289 spont=1 vis=1 state=0 geo=20,20,980,724",
        "State 289 spont=1 vis=1 state=2 old=0 geo=20,20,980,724",
        "Resize 290 spont=1 vis=1 state=2 geo=20,20,1024,726",
        "Move 302 spont=1 vis=1 state=2 geo=0,19,1024,726",
        "Move 386 spont=1 vis=1 state=2 geo=1,20,1024,726",
        "State 386 spont=1 vis=1 state=0 old=2 geo=1,20,1024,726",
        "Move 386 spont=0 vis=1 state=0 geo=20,100,980,300",
        "Input 838",
        "Input 2676",
        "Move 2677 spont=1 vis=1 state=0 geo=1,270,980,300",
        "Input 3301",
        "Input 5176",
        "Move 5177 spont=1 vis=1 state=0 geo=23,270,980,300",
        "Input 5814",
        "Input 6637",
        "Move 6640 spont=1 vis=1 state=0 geo=20,270,980,300",
        "normal 20,270,980,300",
        "Hide 7128 spont=0 vis=0 state=0 geo=20,270,980,300",
        "normal 20,270,980,300"},
       {"9 place 20,100,980,300"}},
      {"a window shown for the first time asks for no place",
       {"Move 0 spont=0 vis=0 state=0 geo=0,0,411,364", "Show 1 spont=0 vis=1 state=0 geo=306,182,411,364",
        "normal 306,182,411,364"},
       {}},
  };
  // Each row starts from a new FormPlace, so the rows share no state.
  for (const Row& row : rows) {
    FormPlace place;
    std::vector<std::string> actions;
    // The last parsed event; a "normal" line asks for the normal rectangle as of that event.
    FormEvent last;
    for (size_t i = 0; i < row.events.size(); ++i) {
      const std::string& line = row.events[i];
      // rfind at position 0 tests the prefix: lines starting "normal " are checks, not events.
      if (line.rfind("normal ", 0) == 0) {
        // Normal is given the last event's client rectangle and state, and its answer must match
        // the line.
        EXPECT_EQ(Text(place.Normal(last.client, last.state, last.client)), line.substr(7))
            << row.what << ", at line " << i;
        continue;
      }
      last = ParseSeen(line, screen);
      // Each event goes to Saw in order; the rules go by that order, not by the times.
      const FormAction action = place.Saw(last);
      // On a line with both actions, the unminimise is recorded before the place, the order in
      // which the rows list them.
      if (action.unminimise) actions.push_back(std::to_string(i) + " unminimise");
      if (action.place) actions.push_back(std::to_string(i) + " place " + Text(*action.place));
    }
    EXPECT_EQ(actions, row.actions) << row.what;
  }
}

// The same rules on a real form: the window manager's steps seen, then the state told seconds later,
// as on a loaded machine, with no input of a person between: restored, the window goes back to its
// own rectangle. The same rectangles with a person's input after them (a person's resize ends with
// the button let go) are the window's own.
TEST_F(ClasslibForms, TheStepsOfAWindowManagerSeenLateAreNoPlaceOfTheForm) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Runs once with no input and once with a person's input after the last rectangle.
  for (const bool person : {false, true}) {
    SCOPED_TRACE(person ? "a person's input after the rectangles" : "no input");
    FormPtr<TTestWin> form(new TTestWin);
    form->Show();
    const QRect own(area.left() + 150, area.top() + 140, 320, 240);
    // Set while shown; the pump lets it reach the window before the check.
    form->SetNormalBounds(own);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->geometry(), own);
    // One dimension at a time, as fluxbox grows a window.
    form->setGeometry(own.x(), area.top() + 20, own.width(), area.height() - 40);
    QCoreApplication::processEvents();
    // Then nearly the full width: two pixels in from each side and twenty from the top and bottom,
    // close to the maximised size.
    const QRect wide(area.left() + 2, area.top() + 20, area.width() - 4, area.height() - 40);
    form->setGeometry(wide);
    QCoreApplication::processEvents();
    // Told of an input after the rectangles, the form takes them as the person's own.
    if (person) TellFormsOfInput(1000);
    // The maximise arrives after the steps, as a late report of the state would.
    form->SetMaximized(true);
    QCoreApplication::processEvents();
    // With no input the steps do not count, and the normal rectangle stays the one set; with input
    // it is the last rectangle seen.
    const QRect normal = person ? wide : own;
    EXPECT_EQ(form->NormalBounds(), normal);
    form->SetMaximized(false);
    QCoreApplication::processEvents();
    // Restored, the form goes back to that normal rectangle.
    EXPECT_EQ(form->geometry(), normal);
    EXPECT_EQ(form->NormalBounds(), normal);
  }
}

}  // namespace
