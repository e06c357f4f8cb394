#pragma once
// The seams behind every modal thing a window does: the message-box prompter (interface in
// platform/Prompts.h), the common dialogs and the modal run of a form. The Qt versions are the
// defaults; tests install the scripted ones, which answer from a queue and report anything
// unexpected instead of waiting for a person.
#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Prompts.h"

class QDialog;
class QWidget;

namespace classlib {

class TCustomForm;

// ---------------------------------------------------------------- modal runs

class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  // Runs the form modally and returns its ModalResult.
  virtual int Run(TCustomForm& form) = 0;
};

// Enables the form (Qt disables a window whose parent is disabled) and runs its event loop.
class QtModalRunner : public ModalRunner {
 public:
  int Run(TCustomForm& form) override;
};

// The rule every modal run ends by, the program's forms and Qt's own dialogs alike: the window it
// was opened over has the keyboard again, however the run ended (Escape, a button, closed while
// minimised, closed by the window manager). A window manager hands the focus back only to the owner
// of a dialog that closes while focused; with none, X leaves it on no window of the program.
class ModalFocusReturn {
 public:
  // The owner is the dialog's parent window, or the window active when the run starts.
  explicit ModalFocusReturn(QWidget& dialog);
  ~ModalFocusReturn();
  ModalFocusReturn(const ModalFocusReturn&) = delete;
  ModalFocusReturn& operator=(const ModalFocusReturn&) = delete;

 private:
  QPointer<QWidget> owner_;
};

// Runs one of Qt's own dialogs (file, font, print, message box) by the modal runner's rules: enabled
// (Qt disables a dialog whose parent is disabled), used with the normal cursor, fitted onto the
// screen again when it grows while shown, and the focus given back as above. Returns exec()'s result.
int ExecDialog(QDialog& dialog);

ModalRunner& CurrentModalRunner();
// nullptr restores the Qt runner; returns the previous one (null for the built-in).
ModalRunner* SetModalRunner(ModalRunner* runner);

// ---------------------------------------------------------------- common dialogs

enum class DialogKind { OpenFile, SaveFile, Folder, Font, InputQuery };

struct DialogRequest {
  DialogKind kind = DialogKind::OpenFile;
  std::string title;
  std::string prompt;            // InputQuery: the label
  std::string initial;           // folder, file name or text shown first
  std::string filter;            // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
  int filterIndex = 1;           // 1-based, as the class library counts
  std::string defaultExt;        // without the dot; added to a typed name without extension
  bool multiSelect = false;      // OpenFile
  bool overwritePrompt = false;  // SaveFile: the dialog itself asks before replacing a file
  QFont font;                    // Font: the font shown first
  // File and folder dialogs: told once the dialog has opened, and of each file or folder the
  // person moves to or highlights.
  std::function<void()> onOpened;
  std::function<void(const std::string& path)> onSelChanged;
};

struct DialogAnswer {
  bool accepted = false;
  std::vector<std::string> paths;  // OpenFile, SaveFile, Folder
  std::string text;                // InputQuery
  QFont font;                      // Font
  int filterIndex = 1;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  virtual DialogAnswer Run(const DialogRequest& request) = 0;
};

class QtDialogProvider : public DialogProvider {
 public:
  DialogAnswer Run(const DialogRequest& request) override;
};

DialogProvider& CurrentDialogProvider();
DialogProvider* SetDialogProvider(DialogProvider* provider);

// The class library's filter text turned into Qt's ("A (*.a)|*.a|B|*.b" -> "A (*.a);;B (*.b)").
std::string QtFilterOf(const std::string& filter);

// Convenience calls; false when the user cancelled.
bool OpenFileDialog(const std::string& title, const std::string& filter, std::string& path,
                    int* filterIndex = nullptr);
bool OpenFilesDialog(const std::string& title, const std::string& filter, const std::string& initialDir,
                     std::vector<std::string>& paths);
bool SaveFileDialog(const std::string& title, const std::string& filter, const std::string& defaultExt,
                    std::string& path, int* filterIndex = nullptr);
bool FolderDialog(const std::string& title, std::string& folder);
bool FontDialog(QFont& font);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// ---------------------------------------------------------------- message boxes

// A label wraps between words only and clips a word wider than its line, such as a long file name:
// such a word gets a break opportunity (a zero-width space) between its characters.
QString BreakableText(const QString& text, const QFontMetrics& metrics, int width);

// platform::Prompter over QMessageBox, run through the modal runner's rules (enabled, modal to
// the active window).
class QtPrompter : public platform::Prompter {
 public:
  platform::Answer Ask(const platform::Prompt& prompt) override;
};

// Installs the Qt prompter for the program (the platform default writes to stderr).
void InstallQtPrompter();

// The class library's ShowMessage: an OK box captioned with the application title.
void ShowMessage(const std::string& text);

// The class library's MessageDlg: captioned by its type ("Warning", "Error", "Information",
// "Confirm"; a custom one by the application title), with the type's icon; OK, else Yes, else
// Retry is the default button. Returns the modal result of the button pressed.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
using TMsgDlgButtons = unsigned;  // a set: bit (1 << TMsgDlgBtn)
constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set |= 1u << b;
  return set;
}
// The button sets a message box offers (mbHelp is left out); any other raises EInvalidOperation.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// The same for a message that names entries, with its details.
int MessageDlg(const platform::ListMessage& message, TMsgDlgType type, TMsgDlgButtons buttons);

// ---------------------------------------------------------------- scripted versions for tests

// Called with a description of anything a script did not expect; tests make it a test failure.
using UnexpectedHandler = std::function<void(const std::string& what)>;

// Answers dialog requests from a queue; installs itself and restores the previous on destruction.
class ScriptedDialogs : public DialogProvider {
 public:
  explicit ScriptedDialogs(UnexpectedHandler onUnexpected = {});
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void Expect(DialogKind kind, DialogAnswer answer);
  void ExpectCancel(DialogKind kind) { Expect(kind, DialogAnswer{}); }
  void ExpectPath(DialogKind kind, const std::string& path);
  DialogAnswer Run(const DialogRequest& request) override;

  const std::vector<DialogRequest>& Requests() const { return requests_; }
  size_t Pending() const { return queue_.size(); }
  size_t Unexpected() const { return unexpected_; }

 private:
  struct Entry {
    DialogKind kind;
    DialogAnswer answer;
  };
  std::deque<Entry> queue_;
  std::vector<DialogRequest> requests_;
  UnexpectedHandler onUnexpected_;
  size_t unexpected_ = 0;
  DialogProvider* previous_ = nullptr;
};

// Runs modal forms from a queue of scripts, each for a form Name. The form is shown (OnShow runs),
// the script acts on it (clicks, fills fields) and returns a modal result; the form then ends its
// run through its close chain unless the script already ended it.
class ScriptedModalRunner : public ModalRunner {
 public:
  using Script = std::function<int(TCustomForm& form)>;
  explicit ScriptedModalRunner(UnexpectedHandler onUnexpected = {});
  ~ScriptedModalRunner() override;
  ScriptedModalRunner(const ScriptedModalRunner&) = delete;
  ScriptedModalRunner& operator=(const ScriptedModalRunner&) = delete;

  void Expect(const std::string& formName, Script script);
  int Run(TCustomForm& form) override;
  size_t Pending() const { return queue_.size(); }
  size_t Unexpected() const { return unexpected_; }
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  std::deque<std::pair<std::string, Script>> queue_;
  std::vector<std::string> shown_;
  UnexpectedHandler onUnexpected_;
  size_t unexpected_ = 0;
  ModalRunner* previous_ = nullptr;
};

}  // namespace classlib
