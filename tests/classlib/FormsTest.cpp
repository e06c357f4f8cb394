#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

using namespace classlib;

void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

std::vector<std::string> g_log;

// A component that wraps the form's handlers the way the form component does.
class Wrapper : public TComponent {
 public:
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
  ~Wrapper() override {
    g_log.push_back("wrapper gone");
    OwnerForm()->OnShow = std::move(savedShow_);
    OwnerForm()->OnDestroy = std::move(savedDestroy_);
  }
  void Loaded() override { g_log.push_back("wrapper loaded"); }

 private:
  TNotifyEvent savedShow_, savedDestroy_;
};

class TTestWin : public TForm {
 public:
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
    OnShow = [this](QObject*) { g_log.push_back("form show " + std::to_string(++shows)); };
    OnCloseQuery = [this](QObject*, bool& canClose) {
      g_log.push_back("close query");
      canClose = allowClose;
    };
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

class ClasslibForms : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  testui::ScriptedUi ui;
};

TEST_F(ClasslibForms, ChainRunsWrapperFirstAndDestroyBeforeDestructors) {
  auto* form = new TTestWin;
  form->FinishCreate();
  form->FinishCreate();  // the Loaded pass runs once
  form->Show();
  form->Hide();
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
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(Screen().FindForm("TestWin"), nullptr);
}

TEST_F(ClasslibForms, ComponentsAreFoundByName) {
  FormPtr<TTestWin> form(new TTestWin);
  EXPECT_EQ(form->FindComponent("ok"), form->Ok);
  EXPECT_EQ(form->FindComponent("Wrap"), form->Wrap);
  EXPECT_THROW(form->Wrap->SetName("Ok"), EComponentError);
  EXPECT_EQ(Screen().FindForm("testwin"), form.get());
  EXPECT_EQ(form->Widget()->objectName(), "TestWin");
}

TEST_F(ClasslibForms, CloseAsksCloseQuery) {
  FormPtr<TTestWin> form(new TTestWin);
  form->Show();
  form->allowClose = false;
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(form->Visible());
  form->allowClose = true;
  EXPECT_TRUE(form->Close());
  EXPECT_FALSE(form->Visible());
}

TEST_F(ClasslibForms, ModalResultEndsTheRunThroughCloseQuery) {
  FormPtr<TTestWin> form(new TTestWin);
  form->allowClose = false;
  ui.modals.Expect("TestWin", [&](TCustomForm& f) {
    EXPECT_TRUE(f.Visible());
    form->Ok->click();  // refused: the run goes on
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(f.ModalResult(), mrNone);
    form->allowClose = true;
    form->Ok->click();
    EXPECT_FALSE(f.Visible());
    return mrOk;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(form->shows, 1);
}

TEST_F(ClasslibForms, RealModalLoopEndsOnEscapeThroughCancelButton) {
  SetModalRunner(nullptr);  // the Qt runner for this one
  FormPtr<TTestWin> form(new TTestWin);
  QTimer::singleShot(0, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->Widget(), &esc);
  });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  SetModalRunner(&ui.modals);
}

TEST_F(ClasslibForms, CloseBoxOfModalFormAnswersCancel) {
  SetModalRunner(nullptr);
  FormPtr<TTestWin> form(new TTestWin);
  QTimer::singleShot(0, [&] { form->Widget()->close(); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "close query"), 1);
  SetModalRunner(&ui.modals);
}

TEST_F(ClasslibForms, EscapeWithoutCancelButtonDoesNothing) {
  FormPtr<TForm> form(new TForm);
  form->Show();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form->Widget(), &esc);
  EXPECT_TRUE(form->Visible());
}

TEST_F(ClasslibForms, ReleaseFreesLaterWithDestroyFirst) {
  auto* form = new TTestWin;
  QPointer<QWidget> alive(form);
  form->Show();
  form->Release();
  EXPECT_EQ(g_log.back(), "form destroy, member alive");
  ASSERT_TRUE(alive);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);
}

TEST_F(ClasslibForms, ExceptionInHandlerGoesToTheStopBoxAndTheShowGoesOn) {
  FormPtr<TTestWin> form(new TTestWin);
  form->OnShow = [](QObject*) { throw Exception("Something broke"); };
  ui.prompts.Expect("Something broke.", platform::mrOk);
  form->Show();
  EXPECT_TRUE(form->Visible());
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
  EXPECT_EQ(ui.prompts.Shown().size(), 1u);
}

TEST_F(ClasslibForms, HandleExceptionShowsNonLibraryExceptionsToo) {
  ui.prompts.Expect("bad thing", platform::mrOk);
  Guarded(nullptr, [] { throw std::runtime_error("bad thing"); });
  EXPECT_EQ(ui.prompts.Shown().at(0).text, "bad thing.");
}

TEST_F(ClasslibForms, DestroyFormsGoesLastCreatedFirstMainLast) {
  auto* main = Application().CreateForm<TForm>();
  main->SetName("MainWin");
  main->OnDestroy = [](QObject*) { g_log.push_back("main"); };
  auto* second = Application().CreateForm<TForm>();
  second->OnDestroy = [](QObject*) { g_log.push_back("second"); };
  auto* third = Application().CreateForm<TMainForm>();
  third->OnDestroy = [](QObject*) { g_log.push_back("third"); };
  EXPECT_EQ(Application().MainForm(), main);
  Application().DestroyForms();
  EXPECT_EQ(g_log, (std::vector<std::string>{"third", "second", "main"}));
  EXPECT_EQ(Screen().FormCount(), 0);
}

// A dialog parented to a window goes with it, and still through its own destroy chain.
TEST_F(ClasslibForms, FormsParentedToAFreedFormRunTheirDestroyChainFirst) {
  auto* owner = new TForm;
  owner->OnDestroy = [](QObject*) { g_log.push_back("owner"); };
  auto* first = new TTestWin;
  first->setParent(owner, first->windowFlags());
  auto* second = new TForm(owner);
  second->OnDestroy = [](QObject*) { g_log.push_back("second"); };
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
  form->OnShow = [form, &seen, text](QObject*) {
    form->OnShow = nullptr;
    seen = text;
  };
  form->OnDestroy = [form, &seen, text](QObject*) {
    form->OnDestroy = nullptr;
    seen += ", " + text;
  };
  form->Show();
  Free(form);
  EXPECT_EQ(seen, text + ", " + text);
}

// A dialog parented to a window keeps its controls: the window neither finds nor loads them.
TEST_F(ClasslibForms, ComponentsStopAtAFormParentedToTheForm) {
  FormPtr<TForm> owner(new TForm);
  auto* own = new QLabel("Own", owner.get());
  own->setObjectName("Own");
  auto* dialog = new TTestWin;
  dialog->setParent(owner.get(), dialog->windowFlags());
  owner->FinishCreate();
  EXPECT_EQ(owner->FindComponent("Own"), own);
  EXPECT_EQ(owner->FindComponent("Ok"), nullptr);
  EXPECT_EQ(owner->FindComponent("Wrap"), nullptr);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "wrapper loaded"), 0);
  EXPECT_EQ(dialog->FindComponent("Ok"), dialog->Ok);
}

// What the form storage asks of a form: its window handle, title-bar buttons and focused control,
// and properties under the class library's names.
TEST_F(ClasslibForms, HandleBorderIconsActiveControlAndPublishedChecked) {
  FormPtr<TTestWin> form(new TTestWin);
  EXPECT_FALSE(form->HandleAllocated());
  form->Show();
  EXPECT_TRUE(form->HandleAllocated());
  const unsigned icons = (1u << TCustomForm::biSystemMenu) | (1u << TCustomForm::biMaximize);
  form->SetBorderIcons(icons);
  EXPECT_EQ(form->BorderIcons(), icons);
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->shows, 1);  // changing the buttons is no new show
  form->SetBorderIcons(1u << TCustomForm::biSystemMenu);
  EXPECT_EQ(form->BorderIcons() & (1u << TCustomForm::biMaximize), 0u);
  form->activateWindow();
  form->SetActiveControl(form->CancelBtn);
  EXPECT_EQ(form->ActiveControl(), form->CancelBtn);

  TCheckBox box;
  box.setObjectName("Album");
  EXPECT_TRUE(box.setProperty("Checked", true));
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(box.property("Checked"), QVariant(true));
}

TEST_F(ClasslibForms, ClosingTheMainFormEndsTheProgramWithoutFreeingIt) {
  auto* main = Application().CreateForm<TMainForm>();
  auto* other = Application().CreateForm<TForm>();
  QPointer<QWidget> alive(main->Widget());
  TCloseAction offered = caNone;
  main->OnClose = [&](QObject*, TCloseAction& action) { offered = action; };
  main->Show();
  EXPECT_TRUE(main->Close());
  EXPECT_EQ(offered, caHide);
  EXPECT_TRUE(Application().Terminated());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive);
  EXPECT_FALSE(main->Visible());
  EXPECT_EQ(Screen().FormCount(), 2);
  (void)other;
  Application().DestroyForms();
  EXPECT_FALSE(alive);
}

TEST_F(ClasslibForms, ScreenCursorNestsThroughScopes) {
  EXPECT_EQ(Screen().Cursor(), crDefault);
  {
    CursorScope busy(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { CursorScope inner(crHourGlass); }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Screen().CursorDefined(14000));
  Screen().SetCursors(14000, QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(Screen().Cursors(14000).shape(), Qt::PointingHandCursor);
  EXPECT_GT(Screen().PixelsPerInch(), 0);
}

// A modal form shows the normal cursor during a busy state; the busy cursor comes back after it
// unless the form's code set a cursor itself.
TEST_F(ClasslibForms, ModalFormRunsWithTheNormalCursor) {
  CursorScope busy(crHourGlass);
  FormPtr<TTestWin> form(new TTestWin);
  TCursor during = crNone;
  ui.modals.Expect("TestWin", [&](TCustomForm&) {
    during = Screen().Cursor();
    return mrOk;
  });
  ui.modals.Expect("TestWin", [&](TCustomForm&) {
    Screen().SetCursor(crHourGlass);
    Screen().SetCursor(crIBeam);
    return mrOk;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(during, crDefault);
  EXPECT_EQ(Screen().Cursor(), crHourGlass);
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(ClasslibForms, HandlerScopeRestoresASuspendedHandler) {
  FormPtr<TTestWin> form(new TTestWin);
  {
    HandlerScope<TNotifyEvent> off(form->OnShow, nullptr);
    form->Show();
  }
  EXPECT_TRUE(g_log.empty() || g_log.back() == "wrapper loaded");
  form->Hide();
  form->Show();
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
  EXPECT_EQ(g_log, (std::vector<std::string>{"show", "query", "destroy"}));
}

// While a window manager reparents a window, Qt may report it elsewhere (at 0,0) for a moment. The
// fit once the frame is known takes the rectangle that was asked for: one on the screen is not
// moved at all, one whose title bar would be off the screen is moved down by its own frame.
TEST_F(ClasslibForms, FitOnceFramedTakesTheRectangleAskedForNotAPassingReport) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QMargins frame;
  {
    TTestWin probe;
    probe.Show();
    frame = probe.windowHandle()->frameMargins();
    probe.DoDestroy();
  }
  ASSERT_FALSE(frame.isNull()) << "the platform draws no frame";
  // The offscreen platform keeps a window out of the top-left corner itself: the passing report
  // here lies partly past the right edge, where a fit of it would show.
  const QRect passing(area.right() - 100, area.top() + 300, 300, 200);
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
    form.SetNormalBounds(row.asked);
    form.setGeometry(passing);
    form.Show();
    for (QDeadlineTimer limit(5000); !form.windowHandle()->isExposed() && !limit.hasExpired();)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(form.windowHandle()->isExposed()) << row.what;
    // The fit runs from a timer started by the exposure.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.geometry(), row.shown) << row.what;
    form.DoDestroy();
  }
}

}  // namespace
