/*
 * Checks the application utilities that tie a form or component to a storage section. The
 * utilities read and write values through an INI file or registry storage, save and restore window
 * placement, build unique file names, keep grid column widths, and find forms or broadcast to
 * them. Each test builds its forms through Make, which finishes construction before use, then
 * calls a utility and checks what ended up in storage or on the widget. Tests that change shared
 * settings set them back before they end, so later tests see the defaults. The OnGetDefaultIniName
 * hook, RegUseAppTitle, DefCompanyName and the application title are such settings.
 */
#include "kit/Apputils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "classlib/Exceptions.h"
#include "classlib/StdCtrls.h"
#include "kit/KitHook.h"
#include "platform/Registry.h"

using namespace kit;
using testenv::ReadFile;
using testenv::WriteFile;

// A form with a name and one owned check box, giving the section tests a two-level chain: the
// check box's object name is appended to the form's class name.
class TFindDupesWin : public classlib::TForm {
  Q_OBJECT
 public:
  TFindDupesWin() {
    SetName("FindDupesWin");
    file = new classlib::TCheckBox("File", this);
    file->setObjectName("File");
  }
  classlib::TCheckBox* file;
};

// A plain named form, used as the owner of a component and a grid, and as a form type that has no
// instance when FindForm looks for it.
class TForm1 : public classlib::TForm {
  Q_OBJECT
 public:
  TForm1() { SetName("Form1"); }
};

namespace {

// A bare component type: owned by TForm1, its section is the form class, a dot and its own name;
// with no owner it is just its name.
class TTimer1 : public classlib::TComponent {
 public:
  using TComponent::TComponent;
};

// Creates a T and runs FinishCreate before handing it out, so every test works on a fully created
// form held by FormPtr.
template <class T>
classlib::FormPtr<T> Make() {
  classlib::FormPtr<T> form(new T());
  form->FinishCreate();
  return form;
}

}  // namespace

// Covers each owner shape in turn: a form gives its class name and a control on it gives class
// plus object name. Plain widgets join the parent's and their own object names, an ownerless
// component gives its bare name, and null gives an empty text.
TEST(Apputils, DefaultSections) {
  auto dupes = Make<TFindDupesWin>();
  auto form1 = Make<TForm1>();
  auto* timer = new TTimer1(form1.get());
  timer->SetName("Timer1");
  QWidget loose;
  loose.setObjectName("Panel");
  auto* inner = new QWidget(&loose);
  inner->setObjectName("Grid1");
  TTimer1 unowned(nullptr);
  unowned.SetName("Lonely");
  EXPECT_EQ(GetDefaultSection(dupes.get()), "TFindDupesWin");
  EXPECT_EQ(GetDefaultSection(dupes->file), "TFindDupesWinFile");
  // Unlike the check box above, a component is separated from its form's class name by a dot.
  EXPECT_EQ(GetDefaultSection(timer), "TForm1.Timer1");
  EXPECT_EQ(GetDefaultSection(inner), "PanelGrid1");
  EXPECT_EQ(GetDefaultSection(&loose), "Panel");
  EXPECT_EQ(GetDefaultSection(&unowned), "Lonely");
  EXPECT_EQ(GetDefaultSection(nullptr), "");
}

// The INI name is the executable's stem plus .INI and the registry key is Software plus that stem,
// unless the settings changed below say otherwise.
TEST(Apputils, DefaultNames) {
  const std::string exe = QCoreApplication::applicationFilePath().toStdString();
  const std::string base = std::filesystem::path(exe).stem().string();
  EXPECT_EQ(GetDefaultIniName(), base + ".INI");
  // The hook replaces the whole name; setting it back to nullptr restores the derived name for the
  // rest of the test and for other tests.
  OnGetDefaultIniName = [] { return std::string("Other.ini"); };
  EXPECT_EQ(GetDefaultIniName(), "Other.ini");
  OnGetDefaultIniName = nullptr;
  EXPECT_EQ(GetDefaultIniRegKey(), "Software\\" + base);
  RegUseAppTitle = true;
  const QString title = classlib::Application().Title();
  // Even with RegUseAppTitle set, an empty title is not used and the key falls back to the
  // executable stem.
  classlib::Application().SetTitle("");
  EXPECT_EQ(GetDefaultIniRegKey(), "Software\\" + base);
  classlib::Application().SetTitle("Musdex");
  DefCompanyName = "VodAvireved";
  EXPECT_EQ(GetDefaultIniRegKey(), "Software\\VodAvireved\\Musdex");
  // The company name, the flag and the saved title are restored so that GetDefaultIniData below
  // and later tests see the default key.
  DefCompanyName.clear();
  RegUseAppTitle = false;
  classlib::Application().SetTitle(title);

  auto form = Make<TFindDupesWin>();
  std::string name, section;
  // Asked with true, the name comes back as the registry key rather than the INI file name, and
  // the section is the control's default section.
  GetDefaultIniData(form->file, name, section, true);
  EXPECT_EQ(name, "Software\\" + base);
  EXPECT_EQ(section, "TFindDupesWinFile");
}

// On the INI file, a value whose first and last characters are the same quote, even a single quote
// character on its own, is written inside an extra pair of double quotes. A mixed pair or an
// unquoted value is written as it is. Through the registry storage each value comes back
// unchanged.
TEST(Apputils, AdaptersQuoteForIniFilesOnly) {
  const std::string path = testenv::MakeTempDir("adapt") + "/a.ini";
  classlib::TIniFile ini(path);
  classlib::TRegIniFile reg("Software\\Adapters");
  struct {
    const char* value;
    const char* inFile;
  } cases[] = {
      {"\"a\"", "V=\"\"a\"\""}, {"'a'", "V=\"'a'\""}, {"\"", "V=\"\"\""},
      {"\"a'", "V=\"a'"},       {"a", "V=a"},         {"", "V="},
  };
  for (const auto& c : cases) {
    IniWriteString(&ini, "S", "V", c.value);
    // The +2 skips the V= in inFile, so for "a" the file must be exactly "[S]\nV=a\n".
    EXPECT_EQ(ReadFile(path), std::string("[S]\nV=") + (c.inFile + 2) + "\n") << c.value;
    EXPECT_EQ(IniReadString(&ini, "S", "V", "?"), c.value) << c.value;  // reading strips the added pair
    IniWriteString(&reg, "S", "V", c.value);
    EXPECT_EQ(IniReadString(&reg, "S", "V", "?"), c.value);
  }
  // Integer, bool, delete and erase go through whichever storage each line names; the registry
  // section list holds only S, written in the loop above.
  IniWriteInteger(&reg, "S", "N", 42);
  IniWriteBool(&ini, "S", "B", true);
  EXPECT_EQ(IniReadInteger(&reg, "S", "N", 0), 42);
  EXPECT_TRUE(IniReadBool(&ini, "S", "B", false));
  std::vector<std::string> sections;
  IniReadSections(&reg, sections);
  EXPECT_EQ(sections, std::vector<std::string>{"S"});
  IniDeleteKey(&reg, "S", "N");
  EXPECT_EQ(IniReadInteger(&reg, "S", "N", 7), 7);
  IniEraseSection(&ini, "S");
  IniReadSections(&ini, sections);
  EXPECT_TRUE(sections.empty());
  // Anything else: defaults, and nothing written.
  EXPECT_EQ(IniReadString(nullptr, "S", "V", "d"), "d");
  EXPECT_EQ(IniReadInteger(nullptr, "S", "V", 3), 3);
  // Writes and erases through a null storage return without throwing.
  IniWriteString(nullptr, "S", "V", "x");
  IniEraseSection(nullptr, "S");
}

// StrToIniStr turns each line break into backslash n and stops at an embedded NUL, leaving other
// backslashes alone. CR LF, LF CR, a lone CR and a lone LF each count as one break, so "a\r\rb"
// gives two. IniStrToStr turns each backslash n back into CR LF.
TEST(Apputils, LineBreakTexts) {
  struct {
    std::string text;
    std::string ini;
  } cases[] = {
      {"a\r\nb", "a\\nb"},
      {"a\n\rb", "a\\nb"},
      {"a\rb", "a\\nb"},
      {"a\nb", "a\\nb"},
      {"a\r\rb", "a\\n\\nb"},
      {"a\n\nb", "a\\n\\nb"},
      {std::string("a\0b", 3), "a"},
      {"c:\\x", "c:\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIniStr(c.text), c.ini);
  // Only backslash n is translated; backslash x stays as its two characters.
  EXPECT_EQ(IniStrToStr("a\\nb\\x"), "a\r\nb\\x");
  EXPECT_EQ(IniStrToStr(StrToIniStr("one\ntwo")), "one\r\ntwo");
  // A literal backslash-n is not protected: it comes back as a line break.
  EXPECT_EQ(IniStrToStr(StrToIniStr("a\\nb")), "a\r\nb");
  // The limit counts characters; the result holds the whole, doubled text.
  const std::string breaks(4096, '\n');
  // 4096 line breaks are exactly at the limit, and each becomes two characters, so 8192 bytes come
  // out.
  EXPECT_EQ(StrToIniStr(breaks).size(), 8192u);
  std::string accents;
  for (int i = 0; i < 2048; ++i) accents += "\xC3\xA9";
  // 2048 ASCII characters plus 2048 two-byte characters are 4096 characters in 6144 bytes: still
  // allowed, and every byte is kept.
  EXPECT_EQ(StrToIniStr(std::string(2048, 'x') + accents).size(), 2048u + 4096u);
  try {
    // 4097 characters is one over the limit; IniStrToStr enforces the same limit below.
    StrToIniStr(std::string(4097, 'x'));
    ADD_FAILURE() << "no exception";
  } catch (const classlib::Exception& e) {
    EXPECT_EQ(e.Message(), "Line too long");
  }
  EXPECT_THROW(IniStrToStr(std::string(4097, 'x')), classlib::Exception);
}

// Writes a sizeable form's placement to an INI file, then reads it back under altered stored
// values to see which parts of the form each value changes.
TEST(Apputils, PlacementValues) {
  auto form = Make<TFindDupesWin>();
  form->SetBorderStyle(classlib::TBorderStyle::bsSizeable);
  form->SetLeft(40);
  form->SetTop(50);
  form->SetWidth(300);
  form->SetHeight(200);
  const std::string path = testenv::MakeTempDir("place") + "/p.ini";
  classlib::TIniFile ini(path);
  // Each position is written twice, under a key suffixed by the screen size and under the plain
  // key, after Flags, ShowCmd and PixelsPerInch, in the order checked below.
  WriteFormPlacement(form.get(), &ini, "TFindDupesWin");
  const std::string suffix = GetScreenSizeSuffix();
  EXPECT_EQ(suffix, "(" + std::to_string(classlib::Screen().Width()) + "x" +
                        std::to_string(classlib::Screen().Height()) + ")");
  EXPECT_EQ(ini.ReadSection("TFindDupesWin"),
            (std::vector<std::string>{"Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos" + suffix, "MinMaxPos",
                                      "NormPos" + suffix, "NormPos"}));
  // NormPos is left, top, right, bottom: 40 + 300 gives 340 and 50 + 200 gives 250.
  EXPECT_EQ(ini.ReadString("TFindDupesWin", "NormPos", ""), "40,50,340,250");
  EXPECT_EQ(ini.ReadInteger("TFindDupesWin", "ShowCmd", 0), 1);

  // Read back onto a moved form; the suffixed value wins over the plain one.
  ini.WriteString("TFindDupesWin", "NormPos", "1,2,3,4");
  form->SetLeft(0);
  form->SetTop(0);
  form->SetWidth(100);
  form->SetHeight(100);
  // Only the plain NormPos was overwritten, so the suffixed key still holds 40,50,340,250 and the
  // form goes back to left 40 and width 300.
  ReadFormPlacement(form.get(), &ini, "TFindDupesWin", true, true);
  EXPECT_EQ(form->Left(), 40);
  EXPECT_EQ(form->Width(), 300);
  // ReadScreenValue prefers the suffixed key and falls back to the plain one once the suffixed key
  // is deleted.
  EXPECT_EQ(ReadScreenValue(&ini, "TFindDupesWin", "NormPos"), "40,50,340,250");
  ini.DeleteKey("TFindDupesWin", "NormPos" + suffix);
  EXPECT_EQ(ReadScreenValue(&ini, "TFindDupesWin", "NormPos"), "1,2,3,4");

  // Two numbers: right and bottom stay where the form's edges are (340, 250).
  ini.WriteString("TFindDupesWin", "NormPos", "70,80");
  // With two numbers the form moves to 70,80 while its right and bottom edges stay at 340 and 250,
  // so width is 340 − 70 = 270 and height is 250 − 80 = 170.
  ReadFormPlacement(form.get(), &ini, "TFindDupesWin", false, true);
  EXPECT_EQ(form->Left(), 70);
  EXPECT_EQ(form->Top(), 80);
  EXPECT_EQ(form->Width(), 270);
  EXPECT_EQ(form->Height(), 170);

  // A fixed border keeps the size whatever is stored.
  form->SetBorderStyle(classlib::TBorderStyle::bsDialog);
  ini.WriteString("TFindDupesWin", "NormPos", "5,6,500,600");
  // Under a dialog border only the position is taken: left becomes 5, and the 270 by 170 size from
  // the previous step stays.
  ReadFormPlacement(form.get(), &ini, "TFindDupesWin", false, true);
  EXPECT_EQ(form->Left(), 5);
  EXPECT_EQ(form->Width(), 270);
  EXPECT_EQ(form->Height(), 170);

  // Another screen density: no position, but the state is applied.
  form->SetBorderStyle(classlib::TBorderStyle::bsSizeable);
  // A stored density one above the screen's makes the reader skip the position, so left stays 5,
  // yet ShowCmd 3 still maximizes the window.
  ini.WriteInteger("TFindDupesWin", "PixelsPerInch", classlib::Screen().PixelsPerInch() + 1);
  ini.WriteInteger("TFindDupesWin", "ShowCmd", 3);
  ReadFormPlacement(form.get(), &ini, "TFindDupesWin", true, true);
  EXPECT_EQ(form->Left(), 5);
  EXPECT_TRUE(form->Widget()->windowState() & Qt::WindowMaximized);
  // Each of the ShowCmd values 0, 4 and 8 leaves the window neither maximized nor minimized, even
  // though it was maximized just before.
  for (int showCmd : {0, 4, 8}) {
    ini.WriteInteger("TFindDupesWin", "ShowCmd", showCmd);
    ReadFormPlacement(form.get(), &ini, "TFindDupesWin", true, false);
    EXPECT_FALSE(form->Widget()->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) << showCmd;
  }
}

// Lets gtest print a QRect as "x,y widthxheight" in failure messages.
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

// Stored placements through the registry storage on a shown window: what is stored comes back,
// write after read; texts that cannot be a window are ignored; a window is fitted onto the
// available screen with its frame.
TEST(Apputils, StoredPlacementTable) {
  // Every off-screen or oversized row is fitted into this available area of the primary screen.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect designed(40, 50, 300, 200);
  auto form = Make<TFindDupesWin>();
  form->Widget()->setGeometry(designed);
  form->Show();
  // The frame margins are the gaps between the shown window's frame and client rectangles;
  // expected rectangles that touch a screen edge leave room for them.
  const QRect outer = form->Widget()->frameGeometry(), inner = form->Widget()->geometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  // The row that uses this starts 100 pixels inside the screen's right edge and reaches 200 past
  // it, so the window is pushed left until its frame fits.
  const std::string rightEdge = std::to_string(area.right() - 100);
  // NormPos is read as left, top, right, bottom of the client area, so the plain row's
  // 60,70,380,310 is a 320 by 240 rectangle at 60,70.
  struct Row {
    const char* what;
    std::string normPos;
    int showCmd;
    QRect restored;  // client rectangle of the normal state
    bool maximized;
  } rows[] = {
      {"plain", "60,70,380,310", 1, QRect(60, 70, 320, 240), false},
      {"maximised quit", "60,70,380,310", 3, QRect(60, 70, 320, 240), true},
      {"off screen", "100000,100000,100500,100400", 1, designed, false},
      {"off screen to the top left", "-5000,-4000,-4700,-3800", 1, designed, false},
      {"maximised off screen", "5000,5000,5300,5200", 3,
       QRect(area.right() + 1 - frame.right() - 300, area.bottom() + 1 - frame.bottom() - 200, 300, 200),
       true},
      {"maximised off screen to the top left", "-5000,-4000,-4700,-3800", 3,
       QRect(area.left() + frame.left(), area.top() + frame.top(), 300, 200), true},
      {"overflowing", "-2000000000,0,2000000000,100", 1, designed, false},
      {"overflowing to the right", "2000000000,0,-2000000000,100", 1, designed, false},
      // A word that is no integer takes the form's own edge (40 + 300).
      {"too large for an integer", "0,0,99999999999,100", 1,
       QRect(area.left() + frame.left(), area.top() + frame.top(), 340, 100), false},
      {"zero width", "60,70,60,310", 1, designed, false},
      {"zero height", "60,70,380,70", 1, designed, false},
      {"larger than the screen", "0,0,20000,15000", 1, area.marginsRemoved(frame), false},
      {"title bar above the screen", "100,-10,400,190", 1, QRect(100, area.top() + frame.top(), 300, 200),
       false},
      {"partly past the right edge", rightEdge + ",70," + std::to_string(area.right() + 200) + ",270", 1,
       QRect(area.right() + 1 - frame.right() - 300, 70, 300, 200), false},
  };
  for (const Row& row : rows) {
    {
      platform::Registry reg;
      reg.DeleteKey("Software\\Placement");
    }
    classlib::TRegIniFile reg("Software\\Placement");
    reg.WriteString("TFindDupesWin", "NormPos", row.normPos);
    reg.WriteInteger("TFindDupesWin", "ShowCmd", row.showCmd);
    // The screen's own density is stored so the position is not skipped, as it is when the
    // densities differ.
    reg.WriteInteger("TFindDupesWin", "PixelsPerInch", classlib::Screen().PixelsPerInch());
    // Three rounds: the first reads the row, the others what the one before wrote.
    for (int round = 1; round <= 3; ++round) {
      // Each round resets to the normal state and the designed geometry, so what is checked comes
      // only from storage.
      form->Widget()->showNormal();
      form->Widget()->setGeometry(designed);
      ReadFormPlacementReg(form.get(), &reg, "TFindDupesWin", true, true);
      EXPECT_EQ(form->Widget()->normalGeometry(), row.restored) << row.what << ", round " << round;
      EXPECT_EQ(form->Widget()->isMaximized(), row.maximized) << row.what << ", round " << round;
      WriteFormPlacementReg(form.get(), &reg, "TFindDupesWin");
      const QRect r = row.restored;
      // What is written back is the expected rectangle as left, top, left + width, top + height,
      // so a refused row writes the designed 40,50,340,250.
      EXPECT_EQ(reg.ReadString("TFindDupesWin", "NormPos", ""),
                std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
                    std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height()))
          << row.what;
      // ShowCmd is written back as 3 when the window ended maximized and 1 otherwise, which the
      // next round then reads.
      EXPECT_EQ(reg.ReadInteger("TFindDupesWin", "ShowCmd", 0), row.maximized ? 3 : 1) << row.what;
    }
  }
}

// With registry storage the form's section becomes a subkey of the given key, and PixelsPerInch is
// stored there as a string value; restoring brings the form back to 12,34.
TEST(Apputils, SaveAndRestoreThroughTheRegistry) {
  auto form = Make<TFindDupesWin>();
  form->SetLeft(12);
  form->SetTop(34);
  SaveFormPlacement(form.get(), "Software\\Placement", true);
  platform::Registry raw;
  ASSERT_TRUE(raw.OpenKey("Software\\Placement\\TFindDupesWin", false));
  EXPECT_EQ(raw.GetDataType("PixelsPerInch"), platform::RegDataType::rdString);
  form->SetLeft(0);
  RestoreFormPlacement(form.get(), "Software\\Placement", true);
  EXPECT_EQ(form->Left(), 12);
  EXPECT_EQ(form->Top(), 34);
}

// The mask's integer placeholder is filled with 0, 1, 2 and so on until no directory entry has
// that name; file0 to file2 exist, so file3.txt is the first free name.
TEST(Apputils, UniqueFileNames) {
  const std::string dir = testenv::MakeTempDir("unique");
  WriteFile(dir + "/file0.txt", "");
  WriteFile(dir + "/file1.txt", "");
  std::filesystem::create_symlink(dir + "/nowhere", dir + "/file2.txt");  // a dangling link is taken too
  struct {
    const char* mask;
    const char* name;
  } cases[] = {
      {"file%d.txt", "file3.txt"}, {"file%.3d.txt", "file000.txt"},
      {"a%s%n%x%d", "a%s%n%x0"},  // nothing but the number is a format
      {"100%%-%d", "100%-0"},      {"plain.txt", "plain.txt"},
      {"file0.txt", ""},  // no placeholder: one try, no endless loop
      {"%3d|%d", "  0|%d"},        {"%-3d.", "0  ."},
  };
  // Only the first integer placeholder is filled, honouring width, precision and left-justify
  // flags; other conversions and a second %d stay as text, and %% becomes one percent sign.
  for (const auto& c : cases) EXPECT_EQ(GetUniqueFileNameInDir(dir, c.mask), c.name) << c.mask;
  // A trailing slash on the directory gives the same result.
  EXPECT_EQ(GetUniqueFileNameInDir(dir + "/", "file%d.txt"), "file3.txt");
}

// Saving or restoring child windows throws EInvalidOperation with the message below when no MDI
// form is active. Grid column widths are kept as one ItemN key per column under the grid's default
// section.
TEST(Apputils, NoMDIFormsAndGridLayouts) {
  auto form = Make<TForm1>();
  const std::string path = testenv::MakeTempDir("grid") + "/g.ini";
  classlib::TIniFile ini(path);
  try {
    SaveMDIChildren(form.get(), &ini);
    ADD_FAILURE() << "no exception";
  } catch (const classlib::EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Cannot create form. No MDI forms are currently active");
  }
  EXPECT_THROW(RestoreMDIChildrenReg(nullptr, nullptr), classlib::EInvalidOperation);
  // The refused save created no file.
  EXPECT_FALSE(std::filesystem::exists(path));

  auto* grid = new QTableView(form->Widget());
  grid->setObjectName("Grid1");
  QStandardItemModel model(2, 3);
  grid->setModel(&model);
  grid->setColumnWidth(0, 33);
  grid->setColumnWidth(2, 77);
  SaveGridLayout(grid, &ini);
  // The section is the form's class joined with the grid's object name, with one key for each of
  // the model's three columns.
  EXPECT_EQ(ini.ReadSection("TForm1Grid1"), (std::vector<std::string>{"Item0", "Item1", "Item2"}));
  grid->setColumnWidth(0, 10);
  ini.WriteString("TForm1Grid1", "Item1", "wide");
  const int width1 = grid->columnWidth(1);
  // Each stored number is put back as a column width, so column 0 returns from 10 to 33.
  RestoreGridLayout(grid, &ini);
  EXPECT_EQ(grid->columnWidth(0), 33);
  EXPECT_EQ(grid->columnWidth(1), width1);  // not a number: unchanged
  EXPECT_EQ(grid->columnWidth(2), 77);
}

// FindForm returns the existing form of a type or null, and FindShowForm also shows the form it
// finds. A hook on the form's widget then proves that AppBroadcast reaches it.
TEST(Apputils, FindingShowingAndBroadcasting) {
  auto dupes = Make<TFindDupesWin>();
  dupes->SetCaption("Duplicates");
  EXPECT_EQ(FindForm<TFindDupesWin>(), dupes.get());
  EXPECT_EQ(FindForm<TForm1>(), nullptr);
  EXPECT_EQ(FindShowForm<TFindDupesWin>("Duplicates"), dupes.get());
  EXPECT_TRUE(dupes->Visible());

  // BeforeMessage keeps WParam only for the broadcast's message number, so one broadcast with 5
  // leaves exactly {5}.
  TKitWindowHook hook(nullptr);
  std::vector<unsigned> seen;
  hook.BeforeMessage = [&](QObject*, TMessage& msg, bool&) {
    if (msg.Msg == 0x8123) seen.push_back(static_cast<unsigned>(msg.WParam));
  };
  hook.SetWinControl(dupes->Widget());
  AppBroadcast(0x8123, 5, 6);
  EXPECT_EQ(seen, std::vector<unsigned>{5});
  AppTaskbarIcons(true);
  dupes->Hide();
}
#include "ApputilsTest.moc"
