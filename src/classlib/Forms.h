#pragma once
// The class library's component model over Qt Widgets: components owned by a form, the form's
// event chain (OnShow, OnCloseQuery, OnClose, OnDestroy) with replaceable handlers, modal result,
// default and cancel buttons, and one destroy protocol. Also the application and screen objects.
//
// Building a form, in the order the class library streams one:
//   1. the form's constructor makes its widgets (objectName = the component's Name) and assigns its
//      own handlers (OnShow = ..., OnDestroy = ...);
//   2. then it creates its non-visual components (a component may wrap the handlers it finds);
//   3. FinishCreate() runs the Loaded pass (Application().CreateForm and the first show call it too).
// Freeing a form: Free(form), or a FormPtr. OnDestroy runs before any C++ destructor of the form.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "classlib/FormPlace.h"

class QCloseEvent;
class QCursor;
class QEventLoop;
class QKeyEvent;
class QHideEvent;
class QShowEvent;

namespace classlib {

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(QObject* Sender, TCloseAction& Action)>;

// The class library's modal results (the platform prompter's answers use the same numbers).
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7, mrAll = 8;

class FormEnums {
  Q_GADGET
 public:
  enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
  Q_ENUM(TBorderStyle)
  enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
  };
  Q_ENUM(TPosition)
};
using TBorderStyle = FormEnums::TBorderStyle;
using TPosition = FormEnums::TPosition;

// Anything of a form that wants the Loaded pass (non-visual components, and kit widgets).
class TLoadable {
 public:
  virtual ~TLoadable() = default;
  virtual void Loaded() {}
};

class TCustomForm;

// A non-visual component. Its owner is its QObject parent; when the owner is a form, the component
// joins the form's component list and is destroyed by the form before the form's own parts go.
class TComponent : public QObject, public TLoadable {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)
 public:
  explicit TComponent(QObject* owner);
  ~TComponent() override;
  QObject* Owner() const { return parent(); }
  // The owner when it is a form, else null (the class library's "owner is a TCustomForm" test).
  TCustomForm* OwnerForm() const { return ownerForm_; }
  QString Name() const { return objectName(); }
  // Raises EComponentError when another component of the owner form has the name.
  void SetName(const QString& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

 private:
  friend class TCustomForm;
  TCustomForm* ownerForm_ = nullptr;
  int tag_ = 0;
};

class TCustomForm {
 public:
  virtual ~TCustomForm();
  TCustomForm(const TCustomForm&) = delete;
  TCustomForm& operator=(const TCustomForm&) = delete;

  // The form's events. Components replace them, keeping the previous handler to call it.
  TNotifyEvent OnShow;            // each non-spontaneous show
  TCloseQueryEvent OnCloseQuery;  // before a close or the end of a modal run
  TCloseEvent OnClose;            // after a granted close; Action defaults to caHide
  TNotifyEvent OnDestroy;         // from Free(), before C++ destruction

  QWidget* Widget() const { return self_; }
  QString Name() const;
  void SetName(const QString& name);  // the window's objectName
  QString Caption() const;
  void SetCaption(const QString& caption);

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle style);
  bool FixedBorder() const {
    return borderStyle_ == TBorderStyle::bsSingle || borderStyle_ == TBorderStyle::bsDialog;
  }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  // The title-bar buttons, a set of bits (1 << TBorderIcon) over the window's flags.
  enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
  unsigned BorderIcons() const;
  void SetBorderIcons(unsigned icons);
  // True once the window exists in the windowing system (the class library's window handle).
  bool HandleAllocated() const;
  // The control that has the focus within the form, or null.
  QWidget* ActiveControl() const;
  void SetActiveControl(QWidget* control);

  // Outer bounds as the class library counts them (frame included).
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int value);
  void SetTop(int value);
  void SetWidth(int value);
  void SetHeight(int value);
  void SetClientSize(int width, int height);

  // What placement storage keeps is the client rectangle of the window's normal state (also while
  // it is maximised): unlike the frame it is known before a window manager has framed the window,
  // so the rectangle stored is the one that comes back.
  QRect NormalBounds() const;
  bool Maximized() const;
  // Gives the window that normal client rectangle, fitted onto the available screen (FitOnScreen).
  // Where the frame is not known yet, the fit is checked again once the window manager has framed
  // the window, so that its title bar can be reached. A window being shown is fitted again at the
  // end of the show, at the size it shows with.
  void SetNormalBounds(const QRect& bounds);
  void SetMaximized(bool maximized);

  TModalResult ModalResult() const { return modalResult_; }
  // A result other than mrNone ends a running modal show (through OnCloseQuery and OnClose).
  void SetModalResult(TModalResult result);
  bool InModal() const { return inModal_; }

  QPushButton* DefaultButton() const { return defaultButton_; }
  void SetDefaultButton(QPushButton* button);
  QAbstractButton* CancelButton() const { return cancelButton_; }
  void SetCancelButton(QAbstractButton* button);  // Escape clicks it
  // Clicking the button sets the form's ModalResult (connect this before the button's own click).
  void SetButtonModalResult(QAbstractButton* button, TModalResult result);

  // Named widgets and actions of the form (tree order), then its non-visual components.
  std::vector<QObject*> Components() const;
  QObject* FindComponent(const QString& name) const;
  // The Loaded pass over the components; runs once.
  void FinishCreate();

  void Show();
  void Hide();
  bool Visible() const;
  // Asks OnCloseQuery and OnClose; false when the form stays.
  bool Close();
  // Runs the form modally through the installed modal runner; returns ModalResult.
  TModalResult ShowModal();
  // OnCloseQuery alone, guarded; true when the form may close.
  bool CloseQuery();
  // Frees the form once control returns to the event loop (OnDestroy runs now).
  void Release();
  // Runs OnDestroy once, guarded. Free() and Release() call it; nothing else needs to.
  void DoDestroy();
  bool DestroyRan() const { return destroyed_; }

  // For modal runners: the blocking run proper, and the end of a run with a result.
  virtual TModalResult ExecModal() = 0;
  virtual void EndModal(TModalResult result) = 0;

 protected:
  explicit TCustomForm(QWidget* self);
  // Called from the Qt event overrides of the two form bases.
  void HandleShow(QShowEvent* event);
  void HandleHide(QHideEvent* event);
  void HandleClose(QCloseEvent* event);
  // Closing a running modal show: OnCloseQuery, OnClose, then EndModal. False when refused.
  bool CloseModal(TModalResult result);
  bool HandleKey(QKeyEvent* event);
  void ClickCancel();
  // Called on every move and resize: once the frame is known, applies an outer place or size that
  // was set before the window manager had framed the window, and fits a restored window onto the
  // screen.
  void HandleFrameKnown();
  // Called on every move, resize and window state change: keeps the normal rectangles the window
  // had, so that a maximised window restores to the one it had before, as the program saw it.
  void TrackNormal(QEvent* event);
  // Tells place_ what the form saw, with the screen area, and does what it decides.
  void See(FormEvent event);

 private:
  friend class TComponent;
  friend void TellFormsOfInput(qint64 time);
  void Register(TComponent* component);
  void Unregister(TComponent* component);
  bool AllowClose(TCloseAction& action);
  void PlaceFirstTime();
  // Fits the window onto the screen at the end of a show, at the size it shows with.
  void FitShown();
  // The frame the window manager put around the client; false while it is not known.
  bool KnownFrame(QMargins& frame) const;
  // Runs HandleFrameKnown when the window is exposed, while a size or a fit waits for the frame.
  void WatchExpose();
  // A place, a size or a fit waits for the frame.
  bool WaitsForFrame() const {
    return fitPending_ || pendingWidth_ >= 0 || pendingHeight_ >= 0 || pendingLeft_ || pendingTop_;
  }

  QWidget* self_;
  std::vector<TComponent*> components_;
  TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
  TPosition position_ = TPosition::poDesigned;
  TModalResult modalResult_ = mrNone;
  bool inModal_ = false;
  bool loaded_ = false;
  bool placed_ = false;
  bool destroyed_ = false;
  bool releasing_ = false;
  bool reshowing_ = false;
  // Outer width and height asked for while the frame was still unknown (-1: none).
  int pendingWidth_ = -1;
  int pendingHeight_ = -1;
  // Left and Top (the frame's place) asked for while the frame was still unknown: Qt asks the window
  // manager to put the client there, and corrects that for the frame only now and then.
  std::optional<int> pendingLeft_;
  std::optional<int> pendingTop_;
  // A restored rectangle was fitted without the frame; fit it again once the frame is known.
  bool fitPending_ = false;
  // The frame of the last fit, while the window manager may still change it (none: no fit to check).
  std::optional<QMargins> fitFrame_;
  // The client rectangle given to the window while its frame was unknown.
  QRect asked_;
  // What the form saw of its window, and where it keeps and puts it back.
  FormPlace place_;
  QPointer<QObject> exposeWatcher_;
  QPointer<QObject> watched_;
  QPointer<QPushButton> defaultButton_;
  QPointer<QAbstractButton> cancelButton_;
};

// Form base for dialogs and tool windows.
class TForm : public QDialog, public TCustomForm {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;
  TModalResult ExecModal() override;
  void EndModal(TModalResult result) override;
  // Ends a modal run through the form's close chain (a refusal keeps it open).
  void done(int result) override;
  // Escape: the cancel button's click, or nothing.
  void reject() override;
  void accept() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

// Form base for windows with menu, tool and status bars.
class TMainForm : public QMainWindow, public TCustomForm {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;
  TModalResult ExecModal() override;
  void EndModal(TModalResult result) override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QEventLoop* loop_ = nullptr;
};

// Tells every form of a person's press or release of a button or key at the display, at the
// server's time `time` (ms); the X server's input source calls it, tests may.
void TellFormsOfInput(qint64 time);

// True for a stored client rectangle that can be a window: a width and a height above 0, every
// edge far from the limits of int.
bool BoundsInRange(int64_t left, int64_t top, int64_t width, int64_t height);
// True for a stored client rectangle worth restoring: in range, and some part on a screen.
bool PlausibleBounds(int64_t left, int64_t top, int64_t width, int64_t height);
// The client rectangle moved, and shrunk where it is larger, so that it lies with its frame on the
// available area of the screen it overlaps most (the nearest screen when it overlaps none).
QRect FitOnScreen(const QRect& client, const QMargins& frame);

// The destroy protocol: OnDestroy, then C++ destruction. Null is allowed.
void Free(TCustomForm* form);
struct FormDeleter {
  void operator()(TCustomForm* form) const { Free(form); }
};
template <class T>
using FormPtr = std::unique_ptr<T, FormDeleter>;

// The class library's application object.
class TApplication {
 public:
  QString Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }

  // Inside a catch: EAbort is dropped; anything else goes to OnException, or to the stop box with
  // the application title. Never throws.
  void HandleException(QObject* sender = nullptr);
  void ShowException(const std::string& message);
  std::function<void(QObject* sender, std::exception_ptr error)> OnException;

  // Runs every pending event (repaints and clicks included).
  void ProcessMessages();
  // Ends the event loop (closing the main form does this).
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Creates a form the application keeps until DestroyForms; the first one is the main form.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    T* form = new T(std::forward<Args>(args)...);
    form->FinishCreate();
    AddCreated(form);
    return form;
  }
  TCustomForm* MainForm() const { return created_.empty() ? nullptr : created_.front(); }
  // Frees the created forms, the last created first and the main form last.
  void DestroyForms();
  void Forget(TCustomForm* form);

 private:
  void AddCreated(TCustomForm* form) { created_.push_back(form); }
  QString title_ = QStringLiteral("Musdex");
  bool terminated_ = false;
  std::vector<TCustomForm*> created_;
};
TApplication& Application();

// The program's QApplication: an exception that a slot or event handler lets escape is shown by
// HandleException here instead of crossing Qt's event loop.
class TQtApplication : public QApplication {
  Q_OBJECT
 public:
  TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs a handler; an exception goes to Application().HandleException and stops there.
template <class F>
void Guarded(QObject* sender, F&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    Application().HandleException(sender);
  }
}

using TCursor = int;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                         crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                         crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                         crHandPoint = -21, crSizeAll = -22, crSize = -22;

// The class library's screen object.
class TScreen {
 public:
  TScreen();
  ~TScreen();
  // The application-wide cursor; crDefault lets every widget show its own.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  // How many times SetCursor was called: tells whether code changed the cursor meanwhile.
  unsigned CursorCount() const { return cursorCount_; }
  // The cursor table; an index never set gives the default cursor.
  QCursor Cursors(TCursor index) const;
  void SetCursors(TCursor index, const QCursor& cursor);
  bool CursorDefined(TCursor index) const;

  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int index) const;
  TCustomForm* FindForm(const QString& name) const;
  TCustomForm* ActiveForm() const;
  int PixelsPerInch() const;
  int Width() const;
  int Height() const;

 private:
  friend class TCustomForm;
  TCursor cursor_ = crDefault;
  unsigned cursorCount_ = 0;
  std::map<TCursor, QCursor>* custom_;
  std::vector<TCustomForm*> forms_;
};
TScreen& Screen();

// Sets Screen's cursor for a scope and puts the previous one back.
class CursorScope {
 public:
  explicit CursorScope(TCursor cursor) : saved_(Screen().Cursor()) { Screen().SetCursor(cursor); }
  ~CursorScope() { Screen().SetCursor(saved_); }
  CursorScope(const CursorScope&) = delete;
  CursorScope& operator=(const CursorScope&) = delete;

 private:
  TCursor saved_;
};

// Replaces a form handler for a scope and restores it (handlers suspended while code runs).
template <class Handler>
class HandlerScope {
 public:
  HandlerScope(Handler& slot, Handler replacement) : slot_(slot), saved_(std::move(slot)) {
    slot_ = std::move(replacement);
  }
  ~HandlerScope() { slot_ = std::move(saved_); }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  Handler& slot_;
  Handler saved_;
};

}  // namespace classlib
