/*
 * Checks two prompts with scripted modal answers. MediumTest installs fake mounts to drive the
 * free helpers FileOnMount and MediumCandidates and TAskMediaWin, which asks for a removable
 * medium. That window lists the mounts of a drive type, selects one, and may confirm alone when
 * the file is already found. RemoveQuestion checks that every way of closing TAskRemoveWin gives
 * its number from Ask: Yes 1, Yes to All 0, Cancel 2, No 3. No earlier answer carries over to a
 * later Ask.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <filesystem>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "app/Askmedia.h"
#include "app/Askremove.h"
#include "platform/Drives.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

// Hands back a fixed list of mount entries instead of the system's.
class FakeMounts : public platform::MountSource {
 public:
  explicit FakeMounts(std::vector<platform::MountEntry> m) : mounts_(std::move(m)) {}
  std::vector<platform::MountEntry> Mounts() const override { return mounts_; }

 private:
  std::vector<platform::MountEntry> mounts_;
};

// The next widget Tab moves to.
QWidget* NextTab(QWidget* from) {
  QWidget* w = from->nextInFocusChain();
  while (w != from && !((w->focusPolicy() & Qt::TabFocus) && w->isEnabled())) w = w->nextInFocusChain();
  return w;
}

// ---------------------------------------------------------------- the mount rule

class MediumTest : public ::testing::Test {
 protected:
  MediumTest() : root(testenv::MakeTempDir("media")) {
    // The directories become the mount points listed below. Each entry gives the mount point first
    // and the label last; cd1 and cd2 are disc drives and stick is not.
    for (const char* dir : {"cd1", "cd2", "stick", "data"}) fs::create_directories(root + "/" + dir);
    Install({{"/", "ext4", "/dev/sda1", false, ""},
             {root + "/cd1", "iso9660", "/dev/sr0", true, "OTHER"},
             {root + "/stick", "vfat", "/dev/sdb1", true, "DISC_B"},
             {root + "/cd2", "udf", "/dev/sr1", true, "disc_b"},
             {root + "/data", "ext4", "/dev/sda2", false, "DATA"}});
  }
  // Restores the mount source that was in place before the test.
  ~MediumTest() override { platform::SetMountSource(previous); }
  void Install(std::vector<platform::MountEntry> mounts) {
    auto old = platform::SetMountSource(std::make_shared<FakeMounts>(std::move(mounts)));
    // Only the source from before the first Install is kept, so a second Install in a test still
    // leaves the original to restore.
    if (!installed) previous = old;
    installed = true;
  }
  // Makes a small non-empty file under the temporary root, creating its directories.
  void Put(const std::string& relative) {
    const fs::path path = root + "/" + relative;
    fs::create_directories(path.parent_path());
    testenv::WriteFile(path.string(), "ID3");
  }

  testui::ScriptedUi ui;
  std::string root;
  std::shared_ptr<const platform::MountSource> previous;
  bool installed = false;
  // Recorded when the disc was mounted elsewhere.
  const std::string track = "/media/me/DISC_B/Music/Artist/a.mp3";
};

TEST_F(MediumTest, FileOnMountDropsOneToFourLeadingComponents) {
  Put("cd1/Music/Artist/a.mp3");
  Put("cd1/a.mp3");
  Put("cd2/x/y/z/w/v/deep.mp3");
  // b.mp3 here is a directory, so the matching case must give an empty result.
  fs::create_directories(root + "/cd2/Artist/b.mp3");  // a folder is no file
  struct Case {
    std::string mount, path, expected;
  };
  // Each case drops between one and four leading components and looks for the rest under the
  // mount. For "/old/a.mp3", dropping "old" leaves a.mp3, which exists in cd1. For the deep file,
  // five leading components would have to go, which is beyond the limit.
  const Case cases[] = {
      {root + "/cd1", track, root + "/cd1/Music/Artist/a.mp3"},
      {root + "/cd1/", track, root + "/cd1/Music/Artist/a.mp3"},
      {root + "/cd1", "/mnt/Music/Artist/a.mp3", root + "/cd1/Music/Artist/a.mp3"},
      {root + "/cd1", "/a.mp3", ""},  // only the file name would be left: never matched anywhere
      {root + "/cd1", "/old/a.mp3", root + "/cd1/a.mp3"},
      {root + "/cd2", "/1/2/3/4/5/x/y/z/w/v/deep.mp3", ""},  // more than four components to drop
      {root + "/cd2", "/1/2/3/4/x/y/z/w/v/deep.mp3", root + "/cd2/x/y/z/w/v/deep.mp3"},
      {root + "/cd2", "/m/Artist/b.mp3", ""},
      {"", track, ""},
  };
  // The mount and path are printed with a failure, showing which case broke.
  for (const auto& c : cases) EXPECT_EQ(FileOnMount(c.mount, c.path), c.expected) << c.mount << " " << c.path;
}

TEST_F(MediumTest, CandidatesAreTheMountsOfTheTypeLabelledOnesFirst) {
  std::vector<std::string> points;
  // Only cd1 and cd2 are disc drives. "Disc_B" matches cd2's label "disc_b" despite the case, so
  // cd2 comes first.
  for (const auto& d : MediumCandidates(platform::dtCdrom, "Disc_B")) points.push_back(d.mountPoint);
  EXPECT_EQ(points, (std::vector<std::string>{root + "/cd2", root + "/cd1"}));
  points.clear();
  // With no label, the mounts stay in their listed order.
  for (const auto& d : MediumCandidates(platform::dtCdrom, "")) points.push_back(d.mountPoint);
  EXPECT_EQ(points, (std::vector<std::string>{root + "/cd1", root + "/cd2"}));
}

TEST_F(MediumTest, ShowsFileAndLabelAndListsTheMountsOfTheType) {
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "DISC_B", track));
  // Registers the answer the modal script gives; the checks below run before the window is shown.
  ui.modals.Expect("AskMediaWin", [&](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "File not found - Musdex");
    EXPECT_EQ(win->Label1->text(),
              "The following file is on a removable media which couldn't\nbe found. Please insert the volume "
              "and click on Ok; click\non Cancel to abort the operation.");
    EXPECT_EQ(win->Label9->text(), "Path label");
    EXPECT_EQ(win->Label2->text(), "Location");
    EXPECT_EQ(win->Ok->text(), "OK");
    EXPECT_EQ(win->Cancel->text(), "Cancel");
    testshot::Save(form.Widget(), "askmedia");
    return mrCancel;
  });
  // Only the file name is shown, not the recorded directories.
  EXPECT_EQ(win->File->text(), "a.mp3");
  EXPECT_TRUE(win->File->isReadOnly());
  EXPECT_EQ(win->Path->text(), "DISC_B");
  ASSERT_EQ(win->Drive->count(), 2);
  // Each drive entry reads "mount point (label)".
  EXPECT_EQ(win->Drive->itemText(0), QString::fromStdString(root + "/cd1 (OTHER)"));
  EXPECT_EQ(win->Drive->itemText(1), QString::fromStdString(root + "/cd2 (disc_b)"));
  // Not found anywhere: the mount labelled like the medium is offered first.
  EXPECT_FALSE(win->Found());
  EXPECT_EQ(win->SelectedMount(), root + "/cd2");
  EXPECT_TRUE(win->Ok->isEnabled());
  EXPECT_EQ(win->ShowModal(), mrCancel);
  // Fixed height, but the width may grow so the message fits on its lines.
  EXPECT_EQ(win->Widget()->height(), 165);
  EXPECT_GE(win->Widget()->width(), 292);
  EXPECT_GE(win->Label1->width(), win->Label1->sizeHint().width());
  // Focus starts on the drive list, and Tab then goes to OK and Cancel.
  EXPECT_EQ(win->Widget()->focusWidget(), win->Drive);
  EXPECT_EQ(NextTab(win->Drive), win->Ok);
  EXPECT_EQ(NextTab(win->Ok), win->Cancel);
}

TEST_F(MediumTest, FirstMountOfTheTypeWhenNoneIsLabelled) {
  // No disc mount carries the label "Holiday", so the first disc mount is chosen.
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "Holiday", track));
  EXPECT_EQ(win->SelectedMount(), root + "/cd1");
  // The removable type lists only the stick, not the disc drives.
  FormPtr<TAskMediaWin> stick(new TAskMediaWin(nullptr, platform::dtRemovable, "Holiday", track));
  ASSERT_EQ(stick->Drive->count(), 1);
  EXPECT_EQ(stick->SelectedMount(), root + "/stick");
}

TEST_F(MediumTest, DiscInAnotherDriveConfirmsByItselfOnlyOnTheFirstShowing) {
  // The file sits on cd1, though cd1 is labelled OTHER.
  Put("cd1/Music/Artist/a.mp3");
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "DISC_B", track));
  EXPECT_TRUE(win->Found());
  EXPECT_EQ(win->SelectedMount(), root + "/cd1");
  EXPECT_EQ(win->PathOnSelectedDrive(), root + "/cd1/Music/Artist/a.mp3");

  bool visibleWhenScriptRan = true;
  ui.modals.Expect("AskMediaWin", [&](TCustomForm& form) {
    visibleWhenScriptRan = form.Visible();
    return mrCancel;
  });
  // The file was found, so the first ShowModal answers OK without waiting; the script ran while
  // the form was hidden.
  EXPECT_EQ(win->ShowModal(), mrOk);
  EXPECT_FALSE(visibleWhenScriptRan);

  // Shown again (the caller did not find the file after all): the user answers now.
  ui.modals.Expect("AskMediaWin", [&](TCustomForm& form) {
    // The form must still be visible after 100 ms of event pumping, so this time it waits for the
    // user.
    EXPECT_FALSE(testenv::PumpUntil([&] { return !form.Visible(); }, std::chrono::milliseconds(100)));
    visibleWhenScriptRan = form.Visible();
    return mrCancel;
  });
  EXPECT_EQ(win->ShowModal(), mrCancel);
  EXPECT_TRUE(visibleWhenScriptRan);
}

TEST_F(MediumTest, LabelledMountWinsWhenBothHoldTheFile) {
  Put("cd1/Music/Artist/a.mp3");
  Put("cd2/Music/Artist/a.mp3");
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "DISC_B", track));
  EXPECT_TRUE(win->Found());
  // When both discs hold the file, the one labelled like the medium is chosen.
  EXPECT_EQ(win->SelectedMount(), root + "/cd2");
}

TEST_F(MediumTest, UserPicksTheDriveAfterInsertingTheMedium) {
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "DISC_B", track));
  ui.modals.Expect("AskMediaWin", [&](TCustomForm&) {
    // The file appears only while the question is up, and the choice made then decides the path.
    Put("cd1/Artist/a.mp3");  // the disc goes in while the question is up
    win->Drive->setCurrentIndex(0);
    win->Ok->click();
    return mrNone;
  });
  EXPECT_EQ(win->ShowModal(), mrOk);
  EXPECT_EQ(win->PathOnSelectedDrive(), root + "/cd1/Artist/a.mp3");
}

TEST_F(MediumTest, NoDriveOfTheTypeMeansNoOk) {
  // A second Install: only the root filesystem, with no disc drive.
  Install({{"/", "ext4", "/dev/sda1", false, ""}});
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "DISC_B", track));
  EXPECT_EQ(win->Drive->count(), 0);
  EXPECT_EQ(win->SelectedMount(), "");
  EXPECT_EQ(win->PathOnSelectedDrive(), "");
  EXPECT_FALSE(win->Ok->isEnabled());
  ui.modals.Expect("AskMediaWin", [&](TCustomForm& form) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter does nothing while OK is disabled, so the form stays visible; Escape then cancels.
    QApplication::sendEvent(form.Widget(), &enter);
    EXPECT_TRUE(form.Visible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form.Widget(), &esc);
    return mrNone;
  });
  EXPECT_EQ(win->ShowModal(), mrCancel);
}

TEST_F(MediumTest, ChoosingADriveEnablesOk) {
  FormPtr<TAskMediaWin> win(new TAskMediaWin(nullptr, platform::dtCdrom, "DISC_B", track));
  // With no drive chosen, OK is disabled until a row is picked.
  win->Drive->setCurrentIndex(-1);
  EXPECT_FALSE(win->Ok->isEnabled());
  win->Drive->setCurrentIndex(1);
  EXPECT_TRUE(win->Ok->isEnabled());
}

// ---------------------------------------------------------------- the removal question

enum class Way { Yes, YesAll, No, Cancel, Escape, Enter, CloseBox };

// The way the question is closed and the number Ask must give for it.
struct RemoveCase {
  Way way;
  int answer;
};

// Answers the question by one button, one key or the close box.
void Answer(TAskRemoveWin& win, Way way) {
  const auto key = [&](int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(win.Widget(), &e);
  };
  switch (way) {
    case Way::Yes:
      win.Yes->click();
      break;
    case Way::YesAll:
      win.YesAll->click();
      break;
    case Way::No:
      win.No->click();
      break;
    case Way::Cancel:
      win.Cancel->click();
      break;
    case Way::Escape:
      key(Qt::Key_Escape);
      break;
    case Way::Enter:
      key(Qt::Key_Return);
      break;
    case Way::CloseBox:
      win.Widget()->close();
      break;
  }
}

class RemoveQuestion : public ::testing::TestWithParam<RemoveCase> {
 protected:
  testui::ScriptedUi ui;
};

// Ask is called twice per round. A first answer of Yes, Yes to All or No comes before the way
// under test, so a close box after a Yes must still give Cancel.
TEST_P(RemoveQuestion, EachWayOutGivesItsAnswerAndNothingCarriesOver) {
  FormPtr<TAskRemoveWin> win(new TAskRemoveWin(nullptr));
  // Every earlier answer first, then the way under test: a close box after a Yes is still Cancel.
  for (Way before : {Way::Yes, Way::YesAll, Way::No}) {
    ui.modals.Expect("AskRemoveWin", [&, before](TCustomForm&) {
      Answer(*win, before);
      return mrNone;
    });
    win->Ask();
    ui.modals.Expect("AskRemoveWin", [&](TCustomForm& form) {
      EXPECT_TRUE(form.Visible());
      Answer(*win, GetParam().way);
      EXPECT_FALSE(form.Visible());
      return mrNone;
    });
    EXPECT_EQ(win->Ask(), GetParam().answer);
  }
}

// The names follow the enum's order, so a Way's value indexes them.
std::string WayName(const ::testing::TestParamInfo<RemoveCase>& info) {
  static const char* const names[] = {"Yes", "YesAll", "No", "Cancel", "Escape", "Enter", "CloseBox"};
  return names[static_cast<int>(info.param.way)];
}

// Enter gives the same 1 as Yes, while Escape and the close box give Cancel's 2.
INSTANTIATE_TEST_SUITE_P(Ways, RemoveQuestion,
                         ::testing::Values(RemoveCase{Way::Yes, 1}, RemoveCase{Way::YesAll, 0},
                                           RemoveCase{Way::No, 3}, RemoveCase{Way::Cancel, 2},
                                           RemoveCase{Way::Escape, 2}, RemoveCase{Way::Enter, 1},
                                           RemoveCase{Way::CloseBox, 2}),
                         WayName);

TEST(RemoveQuestionForm, TextsLayoutAndTabOrder) {
  testui::ScriptedUi ui;
  FormPtr<TAskRemoveWin> win(new TAskRemoveWin(nullptr));
  win->Msg->setText("Do you really want to remove the track 'Some rather long artist - Some title.mp3'?");
  ui.modals.Expect("AskRemoveWin", [&](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "Remove record? - Musdex");
    EXPECT_EQ(win->Yes->text(), "Yes");
    EXPECT_EQ(win->YesAll->text(), "Yes to All");
    EXPECT_EQ(win->No->text(), "No");
    EXPECT_EQ(win->Cancel->text(), "Cancel");
    // A fixed size, with the buttons set out left to right as checked next.
    EXPECT_EQ(form.Widget()->size(), QSize(405, 86));
    // Left to right: Yes, Yes to All, No, Cancel.
    EXPECT_LT(win->Yes->x(), win->YesAll->x());
    EXPECT_LT(win->YesAll->x(), win->No->x());
    EXPECT_LT(win->No->x(), win->Cancel->x());
    // Focus starts on Cancel, yet the Enter case still answers Yes.
    EXPECT_EQ(form.Widget()->focusWidget(), win->Cancel);  // Enter still answers Yes
    EXPECT_EQ(NextTab(win->Cancel), win->Yes);
    EXPECT_EQ(NextTab(win->Yes), win->YesAll);
    EXPECT_EQ(NextTab(win->YesAll), win->No);
    EXPECT_EQ(NextTab(win->No), win->Cancel);
    testshot::Save(form.Widget(), "askremove");
    return mrCancel;
  });
  // 2 is Cancel's answer.
  EXPECT_EQ(win->Ask(), 2);
  // Shown again: the suffix is not added twice.
  ui.modals.Expect("AskRemoveWin", [&](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "Remove record? - Musdex");
    return mrCancel;
  });
  win->Ask();
}

}  // namespace
