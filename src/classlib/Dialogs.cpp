/*
 * Runs Qt's file, folder, font and text dialogs, message boxes and modal forms behind swappable
 * seams, with scripted replacements for tests. Each convenience call fills a DialogRequest and
 * hands it to CurrentDialogProvider(); the Qt provider builds the dialog and runs it through
 * ExecDialog, which enables it, shows the normal cursor, refits it on growth and gives the focus
 * back to its owner afterwards. QtPrompter and MessageDlg map the platform's prompts and the
 * library's button sets onto QMessageBox. The installed provider and runner are two global
 * pointers; each scripted object installs itself when built and restores the previous one when
 * destroyed, so nested ones must be destroyed in reverse order of creation.
 */
#include "classlib/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"

namespace classlib {

namespace {
// The installed runner and provider; null means the built-in Qt ones. Changed only through
// SetModalRunner and SetDialogProvider.
ModalRunner* g_runner = nullptr;
DialogProvider* g_dialogs = nullptr;

// A dialog parented to a disabled window (a busy main window) starts disabled: every dialog here
// is enabled before it runs.
QWidget* DialogParent() {
  QWidget* w = QApplication::activeWindow();
  if (!w) w = QApplication::activeModalWidget();
  // May be null, and the dialog then has no parent.
  return w;
}

// Where a file or folder dialog starts: the given place when it is there, else the person's home
// folder (a program started from the desktop works in "/"). A relative name is taken in the home
// folder.
QFileInfo StartPlace(const std::string& initial) {
  // Examples: "" gives the home folder; "notes.txt" gives notes.txt in the home folder;
  // "/gone/a.txt", whose folder does not exist, gives a.txt in the home folder. An absolute name
  // ignores the QDir argument.
  if (initial.empty()) return QFileInfo(QDir::homePath());
  QFileInfo info(QDir::home(), QString::fromStdString(initial));
  if (info.isDir()) return info;
  if (!QFileInfo(info.absolutePath()).isDir()) return QFileInfo(QDir::home(), info.fileName());
  return info;
}

// The request's events, fired by the dialog as it runs.
void WireEvents(QFileDialog& dialog, const DialogRequest& request) {
  // The zero-delay timer fires once exec() has started its loop, so onOpened sees the dialog open;
  // with the dialog as context it is dropped if the dialog goes first. The request is captured by
  // reference and outlives the dialog, which is local to Run.
  if (request.onOpened) QTimer::singleShot(0, &dialog, [&request] { request.onOpened(); });
  if (!request.onSelChanged) return;
  const auto changed = [&request](const QString& path) { request.onSelChanged(path.toStdString()); };
  // Highlighting a file and entering a folder both report a path.
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, changed);
  QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, changed);
}

// A box or dialog is used with the normal cursor, also while the program shows the busy one.
class NormalCursor {
 public:
  // Only when an override cursor is already in force is the arrow pushed, and the destructor pops
  // exactly that one, leaving the busy cursor in place.
  NormalCursor() : on_(QGuiApplication::overrideCursor() != nullptr) {
    if (on_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~NormalCursor() {
    if (on_) QGuiApplication::restoreOverrideCursor();
  }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;

 private:
  bool on_;
};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string S(const QString& s) {
  return s.toStdString();
}
}  // namespace

// ---------------------------------------------------------------- modal runs

namespace {

// A dialog that grows while shown (a message box showing its details) is moved back onto the
// screen; a message box whose details would still reach past it lets them scroll in less room.
class RefitOnGrowth : public QObject {
 public:
  // Lives on ExecDialog's stack; Qt removes the filter when this object is destroyed.
  explicit RefitOnGrowth(QDialog& dialog) : dialog_(dialog) { dialog.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A spontaneous resize is the person's own (or the window system's echo of ours).
    if (watched == &dialog_ && event->type() == QEvent::Resize && !event->spontaneous() &&
        dialog_.isVisible() && !pending_) {
      // pending_ folds several resizes in one pass into one Fit.
      pending_ = true;
      // After the dialog's own layout pass, which drops the layout requests a change here posts.
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        Fit();
      });
    }
    // False, so the dialog still handles the resize itself.
    return false;
  }

 private:
  void Fit() {
    // A hidden, minimised or maximised dialog, or one without a screen, is left alone.
    if (!dialog_.isVisible() || dialog_.isMinimized() || dialog_.isMaximized() || !dialog_.screen()) return;
    const QRect area = dialog_.screen()->availableGeometry();
    const QMargins frame = dialog_.windowHandle() ? dialog_.windowHandle()->frameMargins() : QMargins();
    // Example: dialog 700 high, frame 30 + 5, available height 680: overflow is 55.
    const int overflow = dialog_.height() + frame.top() + frame.bottom() - area.height();
    auto* box = qobject_cast<QMessageBox*>(&dialog_);
    if (auto* details = box ? box->findChild<QTextEdit*>() : nullptr;
        overflow > 0 && details && details->isVisible()) {
      // Three text lines plus the frame; line spacing 16 and frame width 1 give 50.
      const int least = details->fontMetrics().lineSpacing() * 3 + 2 * details->frameWidth();
      if (details->height() > least) {
        // The box lays itself out again at its new height and comes back here to be placed.
        details->setFixedHeight(std::max(least, details->height() - overflow));
        return;
      }
    }
    const QRect now = dialog_.geometry();
    const QPoint place = FitOnScreen(now, frame).topLeft();
    // Only the position changes; the size stays, and nothing is set when the place is unchanged.
    if (place != now.topLeft()) dialog_.setGeometry(QRect(place, now.size()));
  }

  QDialog& dialog_;
  bool pending_ = false;
};

void AskFocus(QWidget* owner) {
  // Activation is asked only for a visible, non-minimised owner that is not already active.
  if (owner && owner != QApplication::activeWindow() && owner->isVisible() && !owner->isMinimized())
    owner->activateWindow();
}

// The first request may come while the program still takes the closed dialog for the window with
// the focus; a window manager that handles the dialog's going after that request (fluxbox) then
// leaves the focus on no window. Once the program learns the dialog lost the focus, it asks again
// if no window of its own has taken it meanwhile.
class AskAgain : public QObject {
 public:
  // Parented to the owner, so it goes with it; Again runs on whichever comes first, the closed
  // window's destruction or a focus change.
  AskAgain(QWidget* owner, QWindow* closed) : QObject(owner), owner_(owner) {
    connect(closed, &QObject::destroyed, this, &AskAgain::Again);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &AskAgain::Again);
  }

 private:
  void Again() {
    // exchange lets Again act once even when both signals arrive.
    if (std::exchange(asked_, true)) return;
    deleteLater();
    // Not from within the dialog's destruction.
    QTimer::singleShot(0, owner_, [owner = owner_] {
      const QWindow* focus = QGuiApplication::focusWindow();
      // A visible focused window of the program, or another modal widget such as a following
      // dialog, means the focus is settled.
      if ((focus && focus->isVisible()) || QApplication::activeModalWidget()) return;
      AskFocus(owner);
    });
  }

  QWidget* owner_;
  bool asked_ = false;
};

// A window manager gives the focus back to the owner of a modal window that closes while focused.
// One closed while minimised leaves the owner framed as active without telling Qt, which had passed
// that focus on to the modal window; with no window manager, X leaves it on no window at all: the
// owner would take no key until clicked.
void GiveFocusBack(QWidget* owner) {
  if (!owner || owner == QApplication::activeWindow() || !owner->isVisible() || owner->isMinimized()) return;
  // Qt still names the closed, hidden dialog as the focus window, so one retry is arranged once it
  // learns otherwise.
  if (QWindow* closed = QGuiApplication::focusWindow(); closed && !closed->isVisible())
    new AskAgain(owner, closed);
  AskFocus(owner);
}

}  // namespace

// The parent's top-level window, else the window active at construction; the QPointer reads null
// if that window is deleted before the run ends.
ModalFocusReturn::ModalFocusReturn(QWidget& dialog)
    : owner_(dialog.parentWidget() ? dialog.parentWidget()->window() : QApplication::activeWindow()) {}

ModalFocusReturn::~ModalFocusReturn() {
  GiveFocusBack(owner_);
}

int ExecDialog(QDialog& dialog) {
  // Destroyed in reverse once exec returns: the refit filter first, then the focus goes back, then
  // the cursor is restored.
  const NormalCursor normal;
  const ModalFocusReturn focus(dialog);
  const RefitOnGrowth refit(dialog);
  dialog.setEnabled(true);
  return dialog.exec();
}

int QtModalRunner::Run(TCustomForm& form) {
  // The form's widget is enabled for the same reason as a dialog; ExecModal runs its loop and
  // returns its result.
  form.Widget()->setEnabled(true);
  return form.ExecModal();
}

ModalRunner& CurrentModalRunner() {
  static QtModalRunner builtin;
  // The built-in runner is created on first call and used whenever none is installed.
  return g_runner ? *g_runner : builtin;
}

ModalRunner* SetModalRunner(ModalRunner* runner) {
  // Returns the previous pointer, null when the built-in was in use, so passing it back restores
  // that state.
  return std::exchange(g_runner, runner);
}

// ---------------------------------------------------------------- common dialogs

std::string QtFilterOf(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on '|', keeping empty parts; "A (*.a)|*.a|B|*.b" gives four parts. A trailing '|' adds
  // an empty last part.
  while (start <= filter.size()) {
    const size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  // Parts pair as name then patterns; an odd last part without patterns is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    // Qt separates patterns with spaces: "*.jpg;*.png" becomes "*.jpg *.png".
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    std::string name = parts[i];
    // Qt takes the patterns from the parentheses; put the real ones there.
    const size_t paren = name.find('(');
    // "Images (*.jpg)" with patterns "*.jpg;*.png" becomes "Images (*.jpg *.png)".
    if (paren != std::string::npos) name = name.substr(0, paren);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out += name + " (" + patterns + ")";
  }
  return out;
}

DialogAnswer QtDialogProvider::Run(const DialogRequest& request) {
  DialogAnswer answer;
  QWidget* parent = DialogParent();
  switch (request.kind) {
    case DialogKind::OpenFile:
    case DialogKind::SaveFile: {
      QFileDialog dialog(parent, Q(request.title));
      const QStringList filters =
          Q(QtFilterOf(request.filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
      if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The 1-based index is clamped, then made 0-based: with three filters, 0 selects the first
        // and 5 the third.
        const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
      }
      if (request.kind == DialogKind::SaveFile) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The program asks its own overwrite question where it wants one.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
        if (!request.defaultExt.empty()) dialog.setDefaultSuffix(Q(request.defaultExt));
      } else {
        dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      }
      const QFileInfo start = StartPlace(request.initial);
      // A folder opens as is; a file name is preselected within its folder.
      if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
      } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
      }
      WireEvents(dialog, request);
      // A cancelled dialog returns the default, unaccepted answer.
      if (ExecDialog(dialog) != QDialog::Accepted) return answer;
      for (const QString& f : dialog.selectedFiles()) answer.paths.push_back(S(f));
      // indexOf gives -1 for a filter not in the list, which becomes 0.
      answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
      // Accepted only with at least one path.
      answer.accepted = !answer.paths.empty();
      return answer;
    }
    case DialogKind::Folder: {
      const QFileInfo start = StartPlace(request.initial);
      QFileDialog dialog(parent, Q(request.title),
                         start.isDir() ? start.absoluteFilePath() : QDir::homePath());
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      WireEvents(dialog, request);
      // An accepted run with nothing selected also counts as cancelled.
      if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
      answer.paths.push_back(S(dialog.selectedFiles().front()));
      answer.accepted = true;
      return answer;
    }
    case DialogKind::Font: {
      // Starts on the request's font; the title is replaced only when one is given.
      QFontDialog dialog(request.font, parent);
      if (!request.title.empty()) dialog.setWindowTitle(Q(request.title));
      if (ExecDialog(dialog) != QDialog::Accepted) return answer;
      answer.accepted = true;
      answer.font = dialog.selectedFont();
      return answer;
    }
    case DialogKind::InputQuery: {
      QInputDialog dialog(parent);
      dialog.setWindowTitle(Q(request.title));
      dialog.setLabelText(Q(request.prompt));
      dialog.setInputMode(QInputDialog::TextInput);
      dialog.setTextValue(Q(request.initial));
      if (ExecDialog(dialog) != QDialog::Accepted) return answer;
      answer.accepted = true;
      answer.text = S(dialog.textValue());
      return answer;
    }
  }
  // Reached only by a kind outside the enum: unaccepted.
  return answer;
}

DialogProvider& CurrentDialogProvider() {
  static QtDialogProvider builtin;
  // As for the runner: the built-in serves while nothing is installed.
  return g_dialogs ? *g_dialogs : builtin;
}

DialogProvider* SetDialogProvider(DialogProvider* provider) {
  return std::exchange(g_dialogs, provider);
}

namespace {

// Open and save dialogs that answer with one path and the filter chosen.
bool RunForOnePath(DialogRequest& r, std::string& path, int* filterIndex) {
  // filterIndex is in and out; on cancel neither path nor filterIndex is changed.
  if (filterIndex) r.filterIndex = *filterIndex;
  DialogAnswer a = CurrentDialogProvider().Run(r);
  if (!a.accepted || a.paths.empty()) return false;
  path = a.paths.front();
  if (filterIndex) *filterIndex = a.filterIndex;
  return true;
}

}  // namespace

bool OpenFileDialog(const std::string& title, const std::string& filter, std::string& path,
                    int* filterIndex) {
  DialogRequest r;
  r.kind = DialogKind::OpenFile;
  r.title = title;
  r.filter = filter;
  // The path passed in is where the dialog starts.
  r.initial = path;
  return RunForOnePath(r, path, filterIndex);
}

bool OpenFilesDialog(const std::string& title, const std::string& filter, const std::string& initialDir,
                     std::vector<std::string>& paths) {
  DialogRequest r;
  r.kind = DialogKind::OpenFile;
  r.title = title;
  r.filter = filter;
  r.initial = initialDir;
  r.multiSelect = true;
  DialogAnswer a = CurrentDialogProvider().Run(r);
  if (!a.accepted || a.paths.empty()) return false;
  // Replaces the whole vector only on acceptance.
  paths = a.paths;
  return true;
}

bool SaveFileDialog(const std::string& title, const std::string& filter, const std::string& defaultExt,
                    std::string& path, int* filterIndex) {
  DialogRequest r;
  r.kind = DialogKind::SaveFile;
  r.title = title;
  r.filter = filter;
  r.defaultExt = defaultExt;
  r.initial = path;
  return RunForOnePath(r, path, filterIndex);
}

bool FolderDialog(const std::string& title, std::string& folder) {
  DialogRequest r;
  r.kind = DialogKind::Folder;
  r.title = title;
  r.initial = folder;
  DialogAnswer a = CurrentDialogProvider().Run(r);
  if (!a.accepted || a.paths.empty()) return false;
  folder = a.paths.front();
  return true;
}

bool FontDialog(QFont& font) {
  DialogRequest r;
  r.kind = DialogKind::Font;
  // The current font is the one shown first and is replaced only on OK.
  r.font = font;
  DialogAnswer a = CurrentDialogProvider().Run(r);
  if (!a.accepted) return false;
  font = a.font;
  return true;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  DialogRequest r;
  r.kind = DialogKind::InputQuery;
  r.title = caption;
  r.prompt = prompt;
  r.initial = value;
  DialogAnswer a = CurrentDialogProvider().Run(r);
  if (!a.accepted) return false;
  value = a.text;
  return true;
}

// ---------------------------------------------------------------- message boxes

QString BreakableText(const QString& text, const QFontMetrics& metrics, int width) {
  // Lines split on newlines and words on spaces; only a word wider than width changes, and all
  // others come back as they were.
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
      if (metrics.horizontalAdvance(word) <= width) continue;
      QString broken;
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
      qsizetype from = 0;
      // Breaks fall between grapheme clusters, so a letter and its combining marks stay together;
      // toNextBoundary returns -1 at the end, which ends the loop, and from > 0 keeps a break off
      // the word's start.
      for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        if (from > 0) broken += QChar(0x200B);
        broken += word.mid(from, to - from);
        from = to;
      }
      word = broken;
    }
    line = words.join(QLatin1Char(' '));
  }
  return lines.join(QLatin1Char('\n'));
}

platform::Answer QtPrompter::Ask(const platform::Prompt& prompt) {
  using platform::Buttons;
  QMessageBox box(DialogParent());
  box.setWindowTitle(Q(prompt.caption));
  // Narrower than any box: a long file name wraps instead of being clipped.
  constexpr int kNarrowest = 360;
  box.setText(BreakableText(Q(prompt.text), box.fontMetrics(), kNarrowest));
  // Shown in the box's details area; RefitOnGrowth handles the box when the details open.
  if (!prompt.detail.empty()) box.setDetailedText(Q(prompt.detail));
  switch (prompt.icon) {
    case platform::Icon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case platform::Icon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case platform::Icon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case platform::Icon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case platform::Icon::None:
      break;
  }
  struct B {
    QMessageBox::StandardButton button;
    platform::Answer answer;
  };
  std::vector<B> buttons;
  switch (prompt.buttons) {
    case Buttons::Ok:
      buttons = {{QMessageBox::Ok, platform::mrOk}};
      break;
    case Buttons::OkCancel:
      buttons = {{QMessageBox::Ok, platform::mrOk}, {QMessageBox::Cancel, platform::mrCancel}};
      break;
    case Buttons::YesNo:
      buttons = {{QMessageBox::Yes, platform::mrYes}, {QMessageBox::No, platform::mrNo}};
      break;
    case Buttons::YesNoCancel:
      buttons = {{QMessageBox::Yes, platform::mrYes},
                 {QMessageBox::No, platform::mrNo},
                 {QMessageBox::Cancel, platform::mrCancel}};
      break;
    case Buttons::RetryCancel:
      buttons = {{QMessageBox::Retry, platform::mrRetry}, {QMessageBox::Cancel, platform::mrCancel}};
      break;
    case Buttons::AbortRetryIgnore:
      buttons = {{QMessageBox::Abort, platform::mrAbort},
                 {QMessageBox::Retry, platform::mrRetry},
                 {QMessageBox::Ignore, platform::mrIgnore}};
      break;
  }
  QMessageBox::StandardButtons set;
  // The listed buttons combined into Qt's flag set.
  for (const B& b : buttons) set |= b.button;
  box.setStandardButtons(set);
  const platform::Answer preferred = platform::DefaultAnswerOf(prompt);
  // The button matching DefaultAnswerOf becomes the default; when none matches, Qt chooses.
  for (const B& b : buttons)
    if (b.answer == preferred) box.setDefaultButton(b.button);
  const int clicked = ExecDialog(box);
  // exec() returns the clicked StandardButton's value.
  for (const B& b : buttons)
    if (b.button == clicked) return b.answer;
  // Closed without a button: what Escape would give.
  for (const B& b : buttons)
    if (b.answer == platform::mrCancel || b.answer == platform::mrNo) return b.answer;
  return buttons.front().answer;
}

void InstallQtPrompter() {
  // Static, so the pointer handed over stays valid for the program's run.
  static QtPrompter prompter;
  platform::SetPrompter(&prompter);
}

void ShowMessage(const std::string& text) {
  platform::ShowMessage(Application().Title().toStdString(), text, platform::Buttons::Ok,
                        platform::Icon::None);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  // helpContext is ignored; the text goes through the list form with nothing else filled in.
  return MessageDlg(platform::ListMessage{text, {}}, type, buttons);
}

int MessageDlg(const platform::ListMessage& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  using platform::Buttons;
  struct Set {
    TMsgDlgButtons set;
    Buttons buttons;
  };
  static const Set sets[] = {
      {MsgDlgButtons({mbOK}), Buttons::Ok},
      {MsgDlgButtons({mbOK, mbCancel}), Buttons::OkCancel},
      {MsgDlgButtons({mbYes, mbNo}), Buttons::YesNo},
      {MsgDlgButtons({mbYes, mbNo, mbCancel}), Buttons::YesNoCancel},
      {MsgDlgButtons({mbRetry, mbCancel}), Buttons::RetryCancel},
      {MsgDlgButtons({mbAbort, mbRetry, mbIgnore}), Buttons::AbortRetryIgnore},
  };
  // Help is dropped, then the set must match exactly: {mbYes, mbNo, mbHelp} gives YesNo, while
  // {mbOK, mbNo} matches nothing and throws.
  const TMsgDlgButtons wanted = buttons & ~MsgDlgButtons({mbHelp});
  const Set* found = nullptr;
  // The sets differ from one another, so at most one matches.
  for (const Set& s : sets)
    if (s.set == wanted) found = &s;
  if (!found) throw EInvalidOperation("Unsupported message dialog buttons");
  std::string caption;
  platform::Icon icon = platform::Icon::None;
  switch (type) {
    case mtWarning:
      caption = "Warning";
      icon = platform::Icon::Warning;
      break;
    case mtError:
      caption = "Error";
      icon = platform::Icon::Error;
      break;
    case mtInformation:
      caption = "Information";
      icon = platform::Icon::Information;
      break;
    case mtConfirmation:
      caption = "Confirm";
      icon = platform::Icon::Question;
      break;
    case mtCustom:
      caption = Application().Title().toStdString();
      break;
  }
  // AbortRetryIgnore and RetryCancel both fall to Retry.
  const platform::Answer preferred = (wanted & MsgDlgButtons({mbOK}))    ? platform::mrOk
                                     : (wanted & MsgDlgButtons({mbYes})) ? platform::mrYes
                                                                         : platform::mrRetry;
  return platform::ShowListMessage(caption, message, found->buttons, icon, preferred);
}

// ---------------------------------------------------------------- scripted versions

namespace {
// Only used to word the reports of unexpected requests.
const char* KindName(DialogKind k) {
  switch (k) {
    case DialogKind::OpenFile:
      return "open-file dialog";
    case DialogKind::SaveFile:
      return "save-file dialog";
    case DialogKind::Folder:
      return "folder dialog";
    case DialogKind::Font:
      return "font dialog";
    case DialogKind::InputQuery:
      return "text prompt";
  }
  return "dialog";
}
}  // namespace

ScriptedDialogs::ScriptedDialogs(UnexpectedHandler onUnexpected)
    : onUnexpected_(std::move(onUnexpected)), previous_(SetDialogProvider(this)) {}

ScriptedDialogs::~ScriptedDialogs() {
  SetDialogProvider(previous_);
}

void ScriptedDialogs::Expect(DialogKind kind, DialogAnswer answer) {
  queue_.push_back({kind, std::move(answer)});
}

void ScriptedDialogs::ExpectPath(DialogKind kind, const std::string& path) {
  // One accepted path; filterIndex stays at its default of 1.
  DialogAnswer a;
  a.accepted = true;
  a.paths = {path};
  Expect(kind, a);
}

DialogAnswer ScriptedDialogs::Run(const DialogRequest& request) {
  // Every request is recorded, unexpected ones too.
  requests_.push_back(request);
  // On a mismatch the queue is left as it is; the report reads, for example, unexpected save-file
  // dialog "Save" (expected a open-file dialog).
  if (queue_.empty() || queue_.front().kind != request.kind) {
    ++unexpected_;
    std::string what = std::string("unexpected ") + KindName(request.kind) + " \"" + request.title + "\"";
    if (!queue_.empty()) what += std::string(" (expected a ") + KindName(queue_.front().kind) + ")";
    if (onUnexpected_) onUnexpected_(what);
    return DialogAnswer{};
  }
  DialogAnswer a = queue_.front().answer;
  queue_.pop_front();
  // As a person would: the dialog opens, the answer is highlighted, then chosen.
  if (request.onOpened) request.onOpened();
  if (a.accepted && request.onSelChanged)
    for (const std::string& path : a.paths) request.onSelChanged(path);
  return a;
}

ScriptedModalRunner::ScriptedModalRunner(UnexpectedHandler onUnexpected)
    : onUnexpected_(std::move(onUnexpected)), previous_(SetModalRunner(this)) {}

ScriptedModalRunner::~ScriptedModalRunner() {
  SetModalRunner(previous_);
}

void ScriptedModalRunner::Expect(const std::string& formName, Script script) {
  queue_.emplace_back(formName, std::move(script));
}

int ScriptedModalRunner::Run(TCustomForm& form) {
  const std::string name = form.Name().toStdString();
  shown_.push_back(name);
  // Entries match by form Name; a mismatch returns mrCancel without showing the form.
  if (queue_.empty() || queue_.front().first != name) {
    ++unexpected_;
    std::string what = "unexpected modal form \"" + name + "\"";
    if (!queue_.empty()) what += " (expected \"" + queue_.front().first + "\")";
    if (onUnexpected_) onUnexpected_(what);
    return mrCancel;
  }
  // Taken off the queue before the script runs, so a modal run started inside the script sees the
  // next entry.
  Script script = std::move(queue_.front().second);
  queue_.pop_front();
  form.Widget()->setEnabled(true);
  form.Widget()->show();
  // Pending events run so the form's show handling is done before the script acts.
  Application().ProcessMessages();
  // A null script counts as Cancel.
  const int result = script ? script(form) : mrCancel;
  if (form.Visible()) {
    // Still visible means the script did not end the run; mrNone becomes mrCancel, and setting the
    // result goes through the form's close chain.
    form.SetModalResult(result == mrNone ? mrCancel : result);
    // A close query that refused leaves the form up; a modal run cannot stay open without a loop.
    if (form.Visible()) {
      if (onUnexpected_) onUnexpected_("modal form \"" + name + "\" refused to close");
      ++unexpected_;
      // The refusal is reported and counted, EndModal is called with mrCancel, and mrCancel is
      // returned.
      form.EndModal(mrCancel);
      return mrCancel;
    }
  }
  // The form's own ModalResult, set by the script or by the close above.
  return form.ModalResult();
}

}  // namespace classlib
