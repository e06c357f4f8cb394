/*
 * Checks the class library's dialogs in two ways. With scripted providers constructed in a test,
 * the free dialog functions, ShowModal and ShowMessage answer in the order the answers were
 * scripted. Any request with no scripted answer returns at once, is counted, and is passed as text
 * to the test's failure callback. With the real Qt providers, each test starts a zero-delay timer
 * before the call. The timer fires inside the dialog's own event loop, finds the active modal
 * widget, records what it shows and closes it, so the call returns. Tests that install a Qt
 * provider set it back to null at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "platform/Text.h"

using namespace classlib;

namespace {

TEST(ClasslibDialogs, ScriptedDialogsAnswerInOrderAndReportTheUnexpected) {
  std::vector<std::string> failures;
  // Each unexpected request arrives here described in text and is collected.
  ScriptedDialogs dialogs([&](const std::string& what) { failures.push_back(what); });
  dialogs.ExpectPath(DialogKind::Folder, "/music");
  dialogs.ExpectCancel(DialogKind::SaveFile);

  std::string folder;
  EXPECT_TRUE(FolderDialog("Pick", folder));
  EXPECT_EQ(folder, "/music");
  std::string path = "keep";
  // A cancelled save returns false and leaves path as it was given.
  EXPECT_FALSE(SaveFileDialog("Save", "Playlists (*.m3u)|*.m3u", "m3u", path));
  EXPECT_EQ(path, "keep");
  EXPECT_TRUE(failures.empty());

  // Nothing scripted: refused at once, reported, never blocking.
  QFont font;
  EXPECT_FALSE(FontDialog(font));
  std::string text = "x";
  EXPECT_FALSE(InputQuery("Caption", "Name:", text));
  ASSERT_EQ(failures.size(), 2u);
  // The first report names the font dialog, the first request with no scripted answer.
  EXPECT_NE(failures[0].find("font dialog"), std::string::npos);
  EXPECT_EQ(dialogs.Unexpected(), 2u);
  // Requests lists every request, answered or not: index 3 is the fourth, the text query after the
  // folder, save and font requests.
  EXPECT_EQ(dialogs.Requests().at(3).prompt, "Name:");
}

TEST(ClasslibDialogs, ScriptedModalRunnerRefusesAnUnscriptedForm) {
  std::vector<std::string> failures;
  ScriptedModalRunner modals([&](const std::string& what) { failures.push_back(what); });
  FormPtr<TForm> form(new TForm);
  form->SetName("PathWin");
  // The unscripted run ends at once with mrCancel, its report names the form, and the form is left
  // hidden.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("PathWin"), std::string::npos);
  EXPECT_FALSE(form->Visible());
}

TEST(ClasslibDialogs, ScriptedPrompterCountsUnexpectedPrompts) {
  platform::ScriptedPrompter prompts;
  // An unscripted prompt still returns an answer, mrYes for these buttons, and is counted rather
  // than blocking.
  EXPECT_EQ(platform::ShowMessage("Musdex", "Surprise", platform::Buttons::YesNo), platform::mrYes);
  EXPECT_EQ(prompts.Unexpected(), 1u);
}

TEST(ClasslibDialogs, MessageDlgCaptionIconButtonsAndDefault) {
  struct Case {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    const char* caption;
    platform::Icon icon;
    platform::Buttons shown;
    platform::Answer preferred;
  };
  // Each type gives its own caption and icon, the custom type none, and each button set maps to
  // the nearest set the platform shows. Help is dropped from OK, Cancel and Help, and the default
  // for Abort, Retry and Ignore is Retry rather than the first button.
  const Case cases[] = {
      {mtInformation, MsgDlgButtons({mbOK}), "Information", platform::Icon::Information,
       platform::Buttons::Ok, platform::mrOk},
      {mtWarning, MsgDlgButtons({mbYes, mbNo, mbCancel}), "Warning", platform::Icon::Warning,
       platform::Buttons::YesNoCancel, platform::mrYes},
      {mtError, MsgDlgButtons({mbAbort, mbRetry, mbIgnore}), "Error", platform::Icon::Error,
       platform::Buttons::AbortRetryIgnore, platform::mrRetry},
      {mtConfirmation, MsgDlgButtons({mbOK, mbCancel, mbHelp}), "Confirm", platform::Icon::Question,
       platform::Buttons::OkCancel, platform::mrOk},
      {mtCustom, MsgDlgButtons({mbRetry, mbCancel}), "Musdex", platform::Icon::None,
       platform::Buttons::RetryCancel, platform::mrRetry},
  };
  for (const Case& c : cases) {
    platform::ScriptedPrompter prompts;
    // The scripted platform cancel comes back from MessageDlg as the library's mrCancel.
    prompts.Expect("Function not yet implemented", platform::mrCancel);
    EXPECT_EQ(MessageDlg("Function not yet implemented", c.type, c.buttons), mrCancel);
    ASSERT_EQ(prompts.Shown().size(), 1u);
    const platform::Prompt& p = prompts.Shown()[0];
    EXPECT_EQ(p.caption, c.caption);
    EXPECT_EQ(p.icon, c.icon) << c.caption;
    EXPECT_EQ(p.buttons, c.shown) << c.caption;
    EXPECT_EQ(platform::DefaultAnswerOf(p), c.preferred) << c.caption;
  }
  // A set containing mbYesToAll is refused with EInvalidOperation.
  EXPECT_THROW(MessageDlg("x", mtWarning, MsgDlgButtons({mbYesToAll}), 0), EInvalidOperation);
}

TEST(ClasslibDialogs, FilterTextBecomesQtFilter) {
  // Each pipe-separated description and pattern pair becomes one Qt filter, and the pairs are
  // joined by two semicolons.
  EXPECT_EQ(QtFilterOf("Musdex database (*.sdx)|*.sdx|All files (*.*)|*.*"),
            "Musdex database (*.sdx);;All files (*.*)");
  // A description without patterns of its own gets them appended in parentheses, with the
  // semicolons between them turned into spaces.
  EXPECT_EQ(QtFilterOf("Audio|*.mp3;*.wma"), "Audio (*.mp3 *.wma)");
  EXPECT_EQ(QtFilterOf(""), "");
}

// The real message box, answered by a key press from the event loop.
TEST(ClasslibDialogs, QtPrompterShowsCaptionButtonsAndDefault) {
  // The real Qt message box stays in use until SetPrompter(nullptr) at the end of the test.
  InstallQtPrompter();
  // A busy cursor is set so the test can see the box use the normal one and give the busy one
  // back.
  CursorScope busy(crHourGlass);
  Qt::CursorShape cursor = Qt::WaitCursor;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    cursor = QGuiApplication::overrideCursor()->shape();
    title = box->windowTitle();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    // Clicking the default button must give mrNo, the default answer passed to ShowMessage.
    box->defaultButton()->click();
  });
  const platform::Answer a = platform::ShowMessage(
      "Remove - Musdex", "Remove?", platform::Buttons::YesNoCancel, platform::Icon::Question, platform::mrNo);
  EXPECT_EQ(a, platform::mrNo);
  EXPECT_EQ(title, "Remove - Musdex");
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(buttons, 3);
  EXPECT_EQ(cursor, Qt::ArrowCursor);  // the box is used with the normal cursor
  // Once the box is gone, the scope's busy cursor is back.
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  platform::SetPrompter(nullptr);
}

// A message of 100,000 characters reaches the real box cut once, whichever call shows it.
TEST(ClasslibDialogs, QtPrompterShowsLongMessagesCut) {
  InstallQtPrompter();
  // 100000 characters: 511 of a, 98978 of m and 511 of z.
  const std::string text = std::string(511, 'a') + std::string(100000 - 1022, 'm') + std::string(511, 'z');
  // What the box must show: the first 511 and the last 511 characters with the given bytes between
  // them, and the middle gone.
  const QString shown =
      QString::fromStdString(std::string(511, 'a') + "\xe2\x80\xa6" + std::string(511, 'z'));
  const struct {
    const char* call;
    std::function<void()> show;
  } calls[] = {
      {"platform::ShowMessage", [&] { platform::ShowMessage("Musdex", text); }},
      {"ShowMessage", [&] { ShowMessage(text); }},
      {"MessageDlg", [&] { MessageDlg(text, mtWarning, MsgDlgButtons({mbOK})); }},
  };
  // All three calls must reach the box with the text cut exactly once; SCOPED_TRACE names the call
  // on a failure.
  for (const auto& c : calls) {
    SCOPED_TRACE(c.call);
    QString boxText;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      boxText = box->text();
      box->defaultButton()->click();
    });
    c.show();
    // A word wider than the box may break anywhere, at zero-width spaces, rather than be clipped.
    EXPECT_TRUE(boxText.contains(QChar(0x200B)));
    // With the breaks taken out, the text is exactly the cut one, so nothing but zero-width spaces
    // was added.
    EXPECT_EQ(QString(boxText).remove(QChar(0x200B)), shown);
  }
  platform::SetPrompter(nullptr);
}

// A message box that grows when its details are shown is fitted onto the screen again: moved up
// when it fits whole, its details scrolling in less room where it would not.
TEST(ClasslibDialogs, AMessageBoxGrownByItsDetailsIsFittedOntoTheScreen) {
  // Fourteen files of long paths in several scripts, each with why it stayed.
  std::vector<std::string> entries;
  for (int i = 1; i <= 14; ++i) {
    std::string path =
        "/media/Musik/\xc3\x9c"
        "bersicht/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/";
    // Each path is padded until CharCount reports at least 140, before its number and ending are
    // added.
    while (platform::CharCount(path) < 140)
      path += "\xce\xa4\xcf\x81\xce\xb1\xce\xb3\xce\xbf\xcf\x8d\xce\xb4\xce\xb9_";
    entries.push_back("\"" + path + std::to_string(i) + ".mp3\": Operation not permitted.");
  }
  const platform::ListMessage undeletable = platform::EntryListMessage(
      "14 files were not deleted, though their tracks were removed from the catalogue:", entries);
  // Lines added to the box as it shows until the room left below it is less than its details take
  // by a third of them.
  const auto nearlyAsTall = [](QWidget& widget) {
    auto& box = static_cast<QMessageBox&>(widget);
    const int details = box.findChild<QTextEdit*>()->maximumHeight();
    const QMargins frame = box.windowHandle()->frameMargins();
    const int room = box.screen()->availableGeometry().height() - frame.top() - frame.bottom() - box.height();
    const int lines = 1 + (room - details * 2 / 3) / box.fontMetrics().lineSpacing();
    QString text = box.text();
    for (int line = 2; line <= lines; ++line) text += QStringLiteral("\nLine %1").arg(line);
    box.setText(text);
  };
  const auto atTheBottom = [](QWidget& box) {
    const QRect a = box.screen()->availableGeometry();
    const QMargins frame = box.windowHandle()->frameMargins();
    // Qt places a top-level widget by its frame, so this y puts the bottom of the frame on the
    // last row of the available area.
    box.move(box.x(), a.bottom() + 1 - frame.top() - frame.bottom() - box.height());
  };
  struct Row {
    const char* what;
    platform::ListMessage message;
    std::function<void(QWidget&)> place;
    bool shrunk;  // the details get less room than the box gives them by itself
    std::string shot;
  } rows[] = {
      {"the files that stay, where the box shows", undeletable, {}, false, "message-box-grown"},
      {"the files that stay, the box at the bottom of the screen", undeletable, atTheBottom, false,
       "message-box-grown-at-the-bottom"},
      {"a text nearly as tall as the screen",
       {"Line 1", undeletable.detail},
       nearlyAsTall,
       true,
       "message-box-grown-tall"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // look is given the row's name and placing function and watches the box while ShowListMessage
    // shows it; its fields are read below.
    testui::MessageBoxLook look(row.shot, row.place);
    platform::ShowListMessage("Physically delete - Musdex", row.message, platform::Buttons::Ok,
                              platform::Icon::Warning);
    ASSERT_TRUE(look.seen);
    // In every row the grown box must fit on the screen, and its details must scroll.
    EXPECT_TRUE(look.fits) << look.grown;
    EXPECT_TRUE(look.scrolls);
    if (row.shrunk) {
      // In the tall row the details get less than their full height, but still at least three
      // lines in the text editor's font.
      EXPECT_LT(look.detailsHeight, look.detailsFullHeight);
      EXPECT_GE(look.detailsHeight, 3 * QFontMetrics(QApplication::font("QTextEdit")).lineSpacing());
    } else {
      // In the other rows the details keep their full height.
      EXPECT_EQ(look.detailsHeight, look.detailsFullHeight);
    }
  }
}

// A busy main window is disabled; the text prompt it opens must still take input.
TEST(ClasslibDialogs, QtTextPromptOverADisabledWindowIsEnabled) {
  // The owner is shown, made the active window and then disabled, as a busy main window is.
  FormPtr<TForm> owner(new TForm);
  owner->SetName("MainWin");
  owner->Show();
  QApplication::setActiveWindow(owner.get());
  owner->setEnabled(false);
  // The real Qt provider serves InputQuery here and is taken away again as soon as the query
  // returns.
  QtDialogProvider provider;
  SetDialogProvider(&provider);
  bool enabled = false;
  QWidget* parent = nullptr;
  QString caption;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    parent = dialog->parentWidget();
    enabled = dialog->isEnabled();
    caption = dialog->windowTitle();
    dialog->setTextValue("New label");
    dialog->accept();
  });
  std::string value = "Old";
  const bool ok = InputQuery("Path label", "Label:", value);
  SetDialogProvider(nullptr);
  EXPECT_TRUE(ok);
  // The prompt is parented to the disabled owner, yet must itself be enabled, or it could take no
  // input.
  EXPECT_EQ(parent, owner.get());
  EXPECT_TRUE(enabled);
  EXPECT_EQ(caption, "Path label");
  EXPECT_EQ(value, "New label");
}

// A program started from the desktop works in "/": its dialogs start in the home folder all the
// same when they are given no place, a bare name or a place that is not there.
TEST(ClasslibDialogs, QtFileDialogsStartInTheHomeFolder) {
  // WorkIn changes to the given folder for its lifetime and back again on destruction, so the
  // whole test runs with "/" as the working folder.
  struct WorkIn {
    explicit WorkIn(const char* dir) : old(QDir::currentPath()) { EXPECT_EQ(::chdir(dir), 0); }
    ~WorkIn() { EXPECT_EQ(::chdir(old.toLocal8Bit().constData()), 0); }
    QString old;
  } root("/");
  // A folder that exists, so the rows that name it, or a file in it, must start there.
  const std::string there = testenv::MakeTempDir("start");
  const struct {
    DialogKind kind;
    std::string initial;
    // The expected starting folder and, for saves, the file name selected; an empty name is not
    // checked.
    QString folder, file;
  } cases[] = {
      {DialogKind::OpenFile, "", QDir::homePath(), ""},
      {DialogKind::SaveFile, "", QDir::homePath(), ""},
      {DialogKind::SaveFile, "list.m3u", QDir::homePath(), "list.m3u"},
      {DialogKind::SaveFile, "/no/such/folder/Songs.sdx", QDir::homePath(), "Songs.sdx"},
      {DialogKind::OpenFile, there + "/Songs.sdx", QString::fromStdString(there), ""},
      {DialogKind::Folder, "", QDir::homePath(), ""},
      {DialogKind::Folder, "/no/such/folder", QDir::homePath(), ""},
      {DialogKind::Folder, there, QString::fromStdString(there), ""},
  };
  QtDialogProvider provider;
  for (const auto& c : cases) {
    QString folder, file;
    int opened = 0;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      folder = dialog->directory().absolutePath();
      // Only save dialogs are checked for a selected file, and only when they have one.
      if (c.kind == DialogKind::SaveFile && !dialog->selectedFiles().isEmpty())
        file = QFileInfo(dialog->selectedFiles().front()).fileName();
      dialog->reject();
    });
    DialogRequest request;
    request.kind = c.kind;
    request.initial = c.initial;
    // onOpened must run exactly once for each dialog shown.
    request.onOpened = [&] { ++opened; };
    // The timer rejects every dialog, so no run is accepted.
    EXPECT_FALSE(provider.Run(request).accepted);
    EXPECT_EQ(folder, c.folder) << c.initial;
    if (!c.file.isEmpty()) {
      EXPECT_EQ(file, c.file) << c.initial;
    }
    EXPECT_EQ(opened, 1) << c.initial;
  }
}

}  // namespace
