// The scan and add-file dialogs through the main window's commands, with scripted answers, on a
// generated tree of lame-made files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MainStart.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "app/Filewin.h"
#include "app/Main.h"
#include "app/Pathwin.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "platform/Drives.h"
#include "platform/Text.h"
#include "updater/Qorupdate.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

// One medium, mounted at the tree's root and labelled.
class OneMedium : public platform::MountSource {
 public:
  // Stores the folder that the second mount entry reports as its mount point.
  explicit OneMedium(std::string root) : root_(std::move(root)) {}
  // Two mounts: the system root and the medium at root_ labelled "HOLIDAY".
  // ScanWithTheProposedLabel expects that label for a folder under root_.
  std::vector<platform::MountEntry> Mounts() const override {
    return {{"/", "ext4", "/dev/vda", false, ""}, {root_, "vfat", "/dev/sdz1", true, "HOLIDAY"}};
  }

 private:
  std::string root_;
};

class ScanDialogs : public ::testing::Test {
 protected:
  // Captions and texts below are compared in English, and the classes-root lookup finds nothing
  // for any key. The updater is switched off before any window exists.
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);
    // A medium of two folders of tracks, encoded once and copied.
    const std::string wav = root + "/../silence.mp3";
    // Encodes 44100 zero bytes as raw 16-bit mono at 44.1 kHz. That is 22050 samples, or half a
    // second of silence. The ID3v1 artist is what AddOneFileWithQuotesStripped reads back when
    // tags are read.
    ASSERT_EQ(
        testenv::Run("head -c 44100 /dev/zero | lame -r -s 44.1 --bitwidth 16 -m m --quiet --id3v1-only "
                     "--tt 'A Title' --ta 'An Artist' - '" +
                     wav + "' 2>/dev/null"),
        0);
    // notes.txt holds the same bytes as the tracks. The scan of root/disc still yields three
    // records, so it is not counted.
    for (const char* path :
         {"/disc/one/a.mp3", "/disc/one/b.mp3", "/disc/two/c.mp3", "/disc/two/notes.txt"}) {
      fs::create_directories(fs::path(root + path).parent_path());
      fs::copy_file(wav, root + path);
    }
    // The earlier source is kept so TearDown can put it back.
    previousMounts = platform::SetMountSource(std::make_shared<OneMedium>(root + "/disc"));
    // FinishCreate and FormCreate run in this order before the window is shown.
    win.reset(new TMainWin({QStringLiteral("musdex"), QStringLiteral("-nosplash")}));
    win->FinishCreate();
    win->FormCreate(win.get());
    // An empty catalogue: the welcome question offers a scan; not now.
    ui.prompts.Expect(teststart::kWelcome, platform::mrNo);
    teststart::ShowSettled(*win, teststart::Welcome::Scripted);
  }
  void TearDown() override {
    // The window is destroyed while the test's mount source is still installed, and only then is
    // the previous source restored.
    win.reset();
    platform::SetMountSource(previousMounts);
    Prefs::SetClassesRootLookup({});
  }
  // Lets the dialog's own browse run and its check after it.
  static void SettleBrowse(TCustomForm& form, QTimer* timer) {
    // Pumps events until the dialog has closed itself or its start-up timer has stopped, whichever
    // comes first.
    testenv::PumpUntil([&] { return !form.Visible() || !timer->isActive(); });
  }

  // Initialised when the fixture is built, so SetUp can already use the new folder.
  std::string root = testenv::MakeTempDir("medium");
  std::shared_ptr<const platform::MountSource> previousMounts;
  testui::ScriptedUi ui;
  FormPtr<TMainWin> win;
};

}  // namespace

TEST_F(ScanDialogs, ScanWithTheProposedLabel) {
  // The folder answer is queued before the command runs, because the dialog browses by itself from
  // its timer.
  ui.dialogs.ExpectPath(DialogKind::Folder, root + "/disc/one");
  ui.modals.Expect("PathWin", [&](TCustomForm& form) {
    auto& dialog = dynamic_cast<TPathWin&>(form);
    SettleBrowse(form, dialog.Timer);
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.Caption(), "Directory scan - Musdex");
    EXPECT_EQ(dialog.Directory->text().toStdString(), root + "/disc/one");
    EXPECT_EQ(dialog.PathName->text(), "HOLIDAY");  // the medium's label
    EXPECT_TRUE(dialog.ID3->isChecked());
    testshot::Save(&dialog, "pathwin");
    // Another folder keeps the description now given.
    ui.dialogs.ExpectPath(DialogKind::Folder, root + "/disc");
    dialog.PathName->setText("Summer");
    dialog.Directory->DoClick();
    EXPECT_EQ(dialog.PathName->text(), "Summer");
    dialog.ID3->setChecked(false);
    dialog.Ok->click();
    // The Ok click has already closed the dialog, so no modal result is returned here.
    return mrNone;
  });
  // The final folder is root/disc, so one/a, one/b and two/c are catalogued: 3 records.
  win->RunCommandOf(win->Scandirectory181, win.get());
  ASSERT_EQ(win->DB->GetCount(), 3);
  for (const DBRecord* r : win->DB->Records) {
    EXPECT_EQ(r->PathLabel, "Summer");
    EXPECT_EQ(r->Artist, "");  // tags not read
  }
  // The scan changed the catalogue without saving it.
  EXPECT_FALSE(win->Saved);
  // The ID3 choice is stored, so the add-file dialog later opens with it unchecked.
  EXPECT_FALSE(LoadReadID3());  // remembered for both dialogs
}

TEST_F(ScanDialogs, CancelledBrowserClosesTheDialog) {
  ui.dialogs.ExpectCancel(DialogKind::Folder);
  bool closedByItself = false;
  ui.modals.Expect("PathWin", [&](TCustomForm& form) {
    SettleBrowse(form, dynamic_cast<TPathWin&>(form).Timer);
    closedByItself = !form.Visible();
    return mrNone;
  });
  win->RunCommandOf(win->ScanButton, win.get());
  EXPECT_TRUE(closedByItself);
  EXPECT_EQ(win->DB->GetCount(), 0);
}

// However the scan is started, its folder dialog opens in the person's own folder under the scan's
// own title, not at the root of the file system under the toolkit's.
TEST_F(ScanDialogs, TheFolderDialogStartsAtHomeUnderTheScansTitle) {
  const std::string home = QDir::homePath().toStdString();
  // A home of "/" could not tell the home folder from the file-system root.
  ASSERT_NE(home, "/");
  const struct {
    const char* way;
    std::function<void()> start;
  } ways[] = {
      {"Database/Scan directory", [&] { win->RunCommandOf(win->Scandirectory181, win.get()); }},
      {"the tool button", [&] { win->RunCommandOf(win->ScanButton, win.get()); }},
      {"the welcome question",
       [&] {
         // Yes on the welcome question leads straight into the same scan dialog.
         ui.prompts.Expect("Your database is currently empty", platform::mrYes);
         win->StartTimerTimer(win.get());
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    // Counting first lets each way prove that it asked for exactly one dialog.
    const size_t before = ui.dialogs.Requests().size();
    ui.dialogs.ExpectCancel(DialogKind::Folder);
    ui.modals.Expect("PathWin", [&](TCustomForm& form) {
      SettleBrowse(form, dynamic_cast<TPathWin&>(form).Timer);
      return mrNone;
    });
    w.start();
    EXPECT_EQ(ui.modals.Pending(), 0u);
    EXPECT_EQ(ui.prompts.Pending(), 0u);
    ASSERT_EQ(ui.dialogs.Requests().size(), before + 1);
    const classlib::DialogRequest& asked = ui.dialogs.Requests().back();
    EXPECT_EQ(asked.kind, DialogKind::Folder);
    EXPECT_EQ(asked.initial, home);
    EXPECT_EQ(asked.title, "Directory scan");
  }
}

TEST_F(ScanDialogs, AddOneFileWithQuotesStripped) {
  StoreReadID3(false);
  ui.dialogs.ExpectPath(DialogKind::OpenFile, root + "/disc/two/c.mp3");
  ui.modals.Expect("FileWin", [&](TCustomForm& form) {
    auto& dialog = dynamic_cast<TFileWin&>(form);
    SettleBrowse(form, dialog.Timer);
    EXPECT_EQ(form.Caption(), "Add file - Musdex");
    EXPECT_FALSE(dialog.ID3->isChecked());  // as the scan dialog left it
    // The quotes are removed as soon as the text is set, as the next check shows.
    dialog.File->setText(QString::fromStdString("\"" + root + "/disc/two/c.mp3\""));
    EXPECT_EQ(dialog.File->text().toStdString(), root + "/disc/two/c.mp3");
    dialog.ID3->setChecked(true);
    dialog.PathName->setText("Loose");
    testshot::Save(&dialog, "filewin");
    dialog.Ok->click();
    return mrNone;
  });
  win->RunCommandOf(win->Addfile451, win.get());
  ASSERT_FALSE(ui.dialogs.Requests().empty());
  // The first request is the file browse, and it offers only mp3 and wma files.
  EXPECT_EQ(ui.dialogs.Requests().front().filter, "User files|*.mp3;*.wma");
  ASSERT_EQ(win->DB->GetCount(), 1);
  EXPECT_EQ(win->DB->Records[0]->PathLabel, "Loose");
  EXPECT_EQ(win->DB->Records[0]->Artist, "An Artist");
  EXPECT_TRUE(LoadReadID3());
}

TEST(ScanDialogTexts, QuotesAndLabels) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"\"/a b/c.mp3\"", "/a b/c.mp3"},
               {"\"/a b/c.mp3", "\"/a b/c.mp3"},
               {"\"", "\""},
               {"\"\"", ""},
               {"/plain.mp3", "/plain.mp3"}};
  // Quotes are stripped only when both ends carry one. A lone quote stays as it is, and "" becomes
  // empty.
  for (const Case& c : cases) EXPECT_EQ(platform::StripQuotes(c.in), c.out) << c.in;
  std::string label = "kept";
  // On false the label passed in is left untouched, as the check after these three calls confirms.
  // "/" is accepted.
  EXPECT_FALSE(ProposedPathLabel("relative/dir", label));
  EXPECT_FALSE(ProposedPathLabel("/no/such/folder/here", label));
  EXPECT_FALSE(ProposedPathLabel("", label));
  EXPECT_EQ(label, "kept");
  EXPECT_TRUE(ProposedPathLabel("/", label));
}
