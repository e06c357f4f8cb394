/*
 * Tests the kit's file and folder edit controls. SetUp builds a form holding one TFilenameEdit and
 * one TDirectoryEdit. Each test scripts the file dialogs' answers through ScriptedUi, then checks
 * the edit text, the OnChange count and the dialog requests that were recorded. Both edits feed
 * one shared changes counter, so a test resets it before each step it counts. TearDown destroys
 * the form, then requires that every scripted dialog was used and that no unscripted dialog or
 * prompt appeared.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "PixelArt.h"
#include "ScriptedUi.h"
#include "ShownErrors.h"
#include "TestEnv.h"
#include "classlib/Forms.h"
#include "kit/ToolEdit.h"

using namespace kit;
using classlib::DialogKind;

namespace {

class FileEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    pixelart::UseFixedPalette();
    // Every file a test makes lives under this temporary folder, and MakeFile builds its paths
    // from it.
    root = testenv::MakeTempDir("edits");
    form = std::make_unique<classlib::TForm>();
    form->resize(300, 100);
    fileEdit = new TFilenameEdit(form.get());
    fileEdit->setGeometry(10, 10, 200, 21);
    // Both edits raise the same counter. So a count of 1 after one DoClick means exactly one
    // OnChange, from the edit that was clicked.
    fileEdit->OnChange = [this](QObject*) { ++changes; };
    dirEdit = new TDirectoryEdit(form.get());
    dirEdit->setGeometry(10, 40, 200, 21);
    dirEdit->OnChange = [this](QObject*) { ++changes; };
  }
  void TearDown() override {
    // The form goes first and the counts are checked after it, so a dialog or prompt raised while
    // the form is destroyed is still counted.
    form->DoDestroy();
    EXPECT_EQ(ui.dialogs.Pending(), 0u);
    EXPECT_EQ(ui.dialogs.Unexpected(), 0u);
    EXPECT_EQ(ui.prompts.Unexpected(), 0u);
  }
  // Makes any missing parent folders, writes a one-byte file and returns its full path. So
  // "sub/c.mp3" gives root + "/sub/c.mp3" with "sub" created.
  std::string MakeFile(const std::string& relative) {
    const std::string path = root + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testenv::WriteFile(path, "x");
    return path;
  }
  // Sends the drop event only when the target accepted the drag-enter event, as real drag and drop
  // does. An edit that does not accept files therefore never sees the drop. Both events live on
  // the stack, and the mime data is deleted only after both have been handled.
  void Drop(QWidget* target, const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (enter.isAccepted()) {
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
    }
    delete data;
  }

  testui::ScriptedUi ui;
  std::string root;
  std::unique_ptr<classlib::TForm> form;
  TFilenameEdit* fileEdit = nullptr;
  TDirectoryEdit* dirEdit = nullptr;
  int changes = 0;
};

TEST_F(FileEdits, DefaultsAndTheFolderPicture) {
  EXPECT_EQ(fileEdit->GlyphKind(), TGlyphKind::gkDefault);
  // Defaults: a 21-pixel button, a 14 by 12 folder picture with one glyph, the title "Browse", the
  // filter for all files, and only ofHideReadOnly set.
  EXPECT_EQ(fileEdit->ButtonWidth(), 21);
  EXPECT_EQ(fileEdit->Glyph().Width(), 14);
  EXPECT_EQ(fileEdit->Glyph().Height(), 12);
  EXPECT_EQ(fileEdit->NumGlyphs(), 1);
  EXPECT_EQ(fileEdit->DialogTitle(), QStringLiteral("Browse"));
  EXPECT_EQ(fileEdit->Filter(), QStringLiteral("All files (*.*)|*.*"));
  EXPECT_EQ(fileEdit->Options(), static_cast<int>(TOpenDialog::ofHideReadOnly));
  EXPECT_FALSE(fileEdit->IsCustomTitle());
  EXPECT_FALSE(fileEdit->IsCustomFilter());
  // Setting the default filter again does not make it custom. IsCustomFilter compares the value
  // with the default, so it does not matter whether a setter ran.
  fileEdit->SetFilter(QStringLiteral("All files (*.*)|*.*"));
  EXPECT_FALSE(fileEdit->IsCustomFilter());
  fileEdit->SetFilter(QStringLiteral("User files|*.mp3"));
  EXPECT_TRUE(fileEdit->IsCustomFilter());
  fileEdit->SetDialogTitle(QStringLiteral("browse"));  // compared with case
  EXPECT_TRUE(fileEdit->IsCustomTitle());
  // A new dialog kind keeps the settings.
  fileEdit->SetDialogKind(TFileDialogKind::dkSave);
  EXPECT_NE(dynamic_cast<TSaveDialog*>(fileEdit->Dialog()), nullptr);
  EXPECT_EQ(fileEdit->Filter(), QStringLiteral("User files|*.mp3"));
  EXPECT_EQ(fileEdit->DialogTitle(), QStringLiteral("browse"));
  EXPECT_EQ(dirEdit->DialogKind(), TDirDialogKind::dkClassLib);
  EXPECT_EQ(dirEdit->DialogOptions(), 0);
  EXPECT_EQ(dirEdit->Glyph().Width(), 14);
  // The two folder pictures are one shared bitmap.
  TBitmap* folder = FileEditBitmap();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(FileEditBitmap(), folder);
  EXPECT_FALSE(folder->Image().isNull());
  EXPECT_EQ(fileEdit->Glyph().Image(), folder->Image());
  EXPECT_EQ(dirEdit->Glyph().Image(), folder->Image());
  EXPECT_EQ(DateEditBitmap()->Width(), 28);
}

// A chosen name is quoted only when it holds a blank. Each accepted dialog raises exactly one
// OnChange. InitialDir becomes the chosen file's folder with its trailing slash, so "/music/My
// Music/a b.mp3" gives "/music/My Music/".
TEST_F(FileEdits, ChosenFilesAreQuotedWhenTheyHoldABlank) {
  struct Case {
    std::string chosen, text;
  } cases[] = {{"/music/My Music/a b.mp3", "\"/music/My Music/a b.mp3\""},
               {"/music/ab.mp3", "/music/ab.mp3"}};
  for (const Case& c : cases) {
    changes = 0;
    ui.dialogs.ExpectPath(DialogKind::OpenFile, c.chosen);
    fileEdit->DoClick();
    EXPECT_EQ(fileEdit->text().toStdString(), c.text);
    EXPECT_EQ(changes, 1);
    // The + 1 keeps the slash in the expected folder, because rfind points at it.
    EXPECT_EQ(fileEdit->InitialDir().toStdString(), c.chosen.substr(0, c.chosen.rfind('/') + 1));
    EXPECT_EQ(fileEdit->FileName().toStdString(), c.chosen);
  }
  // Cancelled: no change, no OnChange.
  changes = 0;
  ui.dialogs.ExpectCancel(DialogKind::OpenFile);
  fileEdit->DoClick();
  // After the cancel the text is still the one left by the second case.
  EXPECT_EQ(fileEdit->text(), QStringLiteral("/music/ab.mp3"));
  EXPECT_EQ(changes, 0);
  // OnAfterDialog may turn a cancel into an answer, and change it.
  fileEdit->OnAfterDialog = [](QObject*, QString& name, bool& action) {
    name = QStringLiteral("/chosen/by handler");
    action = true;
  };
  ui.dialogs.ExpectCancel(DialogKind::OpenFile);
  fileEdit->DoClick();
  EXPECT_EQ(fileEdit->text(), QStringLiteral("\"/chosen/by handler\""));
  fileEdit->OnAfterDialog = nullptr;
  // OnBeforeDialog can stop the dialog altogether.
  fileEdit->OnBeforeDialog = [](QObject*, QString&, bool& action) { action = false; };
  fileEdit->DoClick();
  EXPECT_EQ(fileEdit->text(), QStringLiteral("\"/chosen/by handler\""));
}

// The text is a quoted program path followed by arguments. Because that program exists, the dialog
// starts at the bare program path, without its quotes and arguments.
TEST_F(FileEdits, APlayerCommandLineOpensTheDialogAtTheProgram) {
  const std::string player = MakeFile("Program Files/Player/player");
  fileEdit->SetText(QString::fromStdString("\"" + player + "\" /add \"%s\""));
  ui.dialogs.ExpectPath(DialogKind::OpenFile, "/usr/bin/other player");
  fileEdit->DoClick();
  ASSERT_EQ(ui.dialogs.Requests().size(), 1u);
  EXPECT_EQ(ui.dialogs.Requests()[0].initial, player);
  EXPECT_EQ(ui.dialogs.Requests()[0].title, "Browse");
  // The whole command line is replaced by the chosen file.
  EXPECT_EQ(fileEdit->text(), QStringLiteral("\"/usr/bin/other player\""));
  // A name whose folder is missing opens at the folder known before.
  fileEdit->SetText(QStringLiteral("/no/such/folder/x"));
  ui.dialogs.ExpectCancel(DialogKind::OpenFile);
  fileEdit->DoClick();
  // For a missing folder the request carries the text as it was given. InitialDir keeps
  // "/usr/bin/", the folder of the file chosen just before.
  EXPECT_EQ(ui.dialogs.Requests()[1].initial, "/no/such/folder/x");
  EXPECT_EQ(fileEdit->InitialDir(), QStringLiteral("/usr/bin/"));
}

// SetFileName checks the name and throws EComboEditError, whose message is "Invalid file name - "
// followed by the name. The text stays as it was. A name ending in "/" fails, and so does a quoted
// empty name followed by a blank.
TEST_F(FileEdits, InvalidFileNamesAreRefused) {
  fileEdit->SetText(QStringLiteral("kept"));
  for (const char* bad : {"/music/folder/", "\"\" "}) {
    try {
      fileEdit->SetFileName(QString::fromUtf8(bad));
      FAIL() << bad;
    } catch (const EComboEditError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid file name - ") + bad);
    }
    EXPECT_EQ(fileEdit->text(), QStringLiteral("kept"));
  }
  fileEdit->SetFileName(QStringLiteral("/music/x y.mp3"));
  EXPECT_EQ(fileEdit->text(), QStringLiteral("\"/music/x y.mp3\""));
  // An empty name passes the check and clears the text.
  fileEdit->SetFileName(QString());
  EXPECT_EQ(fileEdit->text(), QString());
  fileEdit->SetText(QStringLiteral("a\"b"));  // the text itself is never checked
  EXPECT_EQ(fileEdit->text(), QStringLiteral("a\"b"));
  // A name that is already quoted is left as it is rather than quoted twice.
  EXPECT_EQ(QuoteFileName("\"quoted already\""), "\"quoted already\"");
}

TEST_F(FileEdits, DroppedFiles) {
  const std::string a = MakeFile("a.mp3"), b = MakeFile("b b.mp3"), c = MakeFile("sub/c.mp3");
  const QStringList three = {QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)};
  int drops = 0;
  fileEdit->OnDropFiles = [&](QObject*) { ++drops; };
  // The first drop comes before SetAcceptFiles, so it changes nothing and does not count in drops.
  Drop(fileEdit, three);  // not accepted yet
  EXPECT_EQ(fileEdit->text(), QString());
  fileEdit->SetAcceptFiles(true);
  EXPECT_TRUE(fileEdit->acceptDrops());
  Drop(fileEdit, three);
  // Without multi-select only the first dropped name is taken. It has no blank, so it stays
  // unquoted, and DialogFiles stays empty.
  EXPECT_EQ(fileEdit->text().toStdString(), a);
  EXPECT_TRUE(fileEdit->DialogFiles().empty());
  fileEdit->SetOptions(fileEdit->Options() | TOpenDialog::ofAllowMultiSelect);
  // On this edit, turning on ofAllowMultiSelect also makes MultipleDirs true.
  EXPECT_TRUE(fileEdit->MultipleDirs());
  // With multi-select the text becomes the first name in the new order, quoted for its blank, and
  // DialogFiles lists every dropped name in drop order.
  Drop(fileEdit, {three[1], three[0], three[2]});
  EXPECT_EQ(fileEdit->text().toStdString(), "\"" + b + "\"");
  EXPECT_EQ(fileEdit->DialogFiles(), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(drops, 2);
  // A name the edit refuses ends in the error box; the text stays.
  ShownErrors errors;
  auto& shown = errors.texts;
  // The file really exists, yet its name holds a double quote, which the edit refuses.
  const std::string bad = MakeFile("q\"uote");
  Drop(fileEdit, {QString::fromStdString(bad)});
  EXPECT_EQ(shown, std::vector<std::string>{"Invalid file name - " + bad});
  EXPECT_EQ(fileEdit->text().toStdString(), "\"" + b + "\"");

  // A file dropped on a directory edit gives its folder.
  dirEdit->SetAcceptFiles(true);
  // A file dropped on the folder edit gives its folder with a trailing slash. Once MultipleDirs is
  // on, a dropped folder is joined after ";" as it was given, with no slash.
  Drop(dirEdit, {QString::fromStdString(c)});
  EXPECT_EQ(dirEdit->text().toStdString(), root + "/sub/");
  dirEdit->SetMultipleDirs(true);
  Drop(dirEdit, {QString::fromStdString(root)});
  EXPECT_EQ(dirEdit->text().toStdString(), root + "/sub/;" + root);
}

// Each case sets the text and InitialDir, cancels the dialog and checks where it opened. An
// existing folder in the text wins, even over "/" in InitialDir. Next comes an existing
// InitialDir, and "/" counts as one. When neither names an existing folder, the dialog opens at
// the home folder.
TEST_F(FileEdits, DirectoryBrowserStartsAtHomeWhenThereIsNoFolder) {
  const std::string home = QDir::homePath().toStdString();
  // These checks keep the home fallback distinguishable from the "/" and root cases.
  ASSERT_NE(home, "/");
  ASSERT_NE(home, root);
  struct Case {
    TDirDialogKind kind;
    std::string text, initialDir, start;
  } cases[] = {{TDirDialogKind::dkWin32, "", "", home},
               {TDirDialogKind::dkWin32, "/no/such/folder", "", home},
               {TDirDialogKind::dkWin32, "", "/no/such/folder", home},
               {TDirDialogKind::dkWin32, "", root, root},
               {TDirDialogKind::dkWin32, root, "/", root},
               {TDirDialogKind::dkWin32, "", "/", "/"},
               {TDirDialogKind::dkClassLib, "", "", home},
               {TDirDialogKind::dkClassLib, "/no/such/folder", "", home},
               {TDirDialogKind::dkClassLib, "", root, root}};
  size_t request = 0;
  for (const Case& c : cases) {
    dirEdit->SetDialogKind(c.kind);
    dirEdit->SetText(QString::fromStdString(c.text));
    dirEdit->SetInitialDir(QString::fromStdString(c.initialDir));
    ui.dialogs.ExpectCancel(DialogKind::Folder);
    changes = 0;
    dirEdit->DoClick();
    ASSERT_EQ(ui.dialogs.Requests().size(), request + 1);
    // request counts the dialogs opened so far, so each case reads the request its own click made.
    EXPECT_EQ(ui.dialogs.Requests()[request++].initial, c.start) << c.text << " / " << c.initialDir;
    EXPECT_EQ(dirEdit->text().toStdString(), c.text);  // cancelled: the text as it was
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(FileEdits, ChosenFoldersReplaceOrJoinTheText) {
  const std::string a = root + "/A", b = root + "/B";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  ui.dialogs.ExpectPath(DialogKind::Folder, a);
  // With MultipleDirs off, a chosen folder replaces the text and also becomes InitialDir, with no
  // slash added.
  dirEdit->DoClick();
  EXPECT_EQ(dirEdit->text().toStdString(), a);
  EXPECT_EQ(dirEdit->InitialDir().toStdString(), a);
  dirEdit->SetMultipleDirs(true);
  // Nothing may stay selected here. A selection is replaced by the chosen folder rather than
  // joined to it, as the next step shows.
  dirEdit->deselect();
  ui.dialogs.ExpectPath(DialogKind::Folder, b);
  dirEdit->DoClick();
  EXPECT_EQ(dirEdit->text().toStdString(), a + ";" + b);
  EXPECT_EQ(dirEdit->GetLongName().toStdString(), a + ";" + b);
  // The selected part of the text is replaced.
  dirEdit->setSelection(0, static_cast<int>(dirEdit->text().size()));
  ui.dialogs.ExpectPath(DialogKind::Folder, a);
  dirEdit->DoClick();
  EXPECT_EQ(dirEdit->text().toStdString(), a);
  // The class library's dialog makes a missing folder only when allowed to.
  const std::string missing = root + "/new/deep";
  dirEdit->SetMultipleDirs(false);
  ui.dialogs.ExpectPath(DialogKind::Folder, missing);
  dirEdit->DoClick();
  EXPECT_EQ(dirEdit->text().toStdString(), a);
  dirEdit->SetDialogOptions(sdAllowCreate | sdPerformCreate | sdPrompt);
  ui.prompts.Expect("does not exist", platform::mrYes);
  ui.dialogs.ExpectPath(DialogKind::Folder, missing);
  dirEdit->DoClick();
  EXPECT_EQ(dirEdit->text().toStdString(), missing);
  EXPECT_TRUE(std::filesystem::is_directory(missing));
}

}  // namespace
