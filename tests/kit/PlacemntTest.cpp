/*
 * Tests TFormStorage, which saves listed component properties, and optionally the window
 * placement, of a form to the registry or an ini file and restores them on the next use. Each test
 * form builds its own storage component in its constructor. Make completes the form, and Use
 * queues a scripted modal result before ShowModal, so the storage's show and close handling runs
 * around the test's callback. Each test starts with the registry tree deleted and reads the values
 * back from a subkey named after the form's class.
 */
#include "WindowShot.h"
#include "kit/Placemnt.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Exceptions.h"
#include "classlib/StdCtrls.h"
#include "kit/Apputils.h"
#include "kit/KitSpin.h"
#include "kit/Strutils.h"
#include "platform/Registry.h"

using namespace kit;
using classlib::FormPtr;

namespace {
// Base keys; each form's values land in a subkey named after its class, as the paths ending in
// "\\TFindLongNamesWin" show.
const char* const kLongKey = "Software\\VodAvireved\\Musdex\\Forms\\FindLongNamesWin";
const char* const kDupesKey = "Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin";
const char* const kBoxes[] = {"Album", "Artist", "Genre",   "Comment", "File",
                              "Title", "Year",   "Bitrate", "Length",  "Track"};

using Values = std::vector<std::pair<std::string, std::string>>;

// The values of a key, in the order written; empty when the key is missing.
Values ValuesOf(const std::string& key) {
  Values values;
  platform::Registry reg;
  // Opened without creating, so a missing key gives an empty list and is not made by the check.
  if (!reg.OpenKey(key, false)) return values;
  for (const std::string& name : reg.GetValueNames()) values.emplace_back(name, reg.ReadString(name));
  return values;
}

bool KeyExists(const std::string& key) {
  platform::Registry reg;
  return reg.KeyExists("\\" + key);
}

// Every test starts without stored forms (the tests may also run in one process).
class FormStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Registry reg;
    // Deleting the common parent removes both forms' keys at once.
    reg.DeleteKey("\\Software\\VodAvireved");
  }
};

void Write(const std::string& key, const std::string& name, const std::string& value) {
  platform::Registry reg;
  // A fatal assertion here returns only from this helper; the calling test goes on and reports the
  // failure.
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteString(name, value);
}

}  // namespace

// Keeps Len.Value only. Its handlers append to log so tests can see when the form's own OnShow,
// OnCloseQuery and OnDestroy run, and allowClose decides what the close query answers.
class TFindLongNamesWin : public classlib::TForm {
  Q_OBJECT
 public:
  TFindLongNamesWin() {
    SetName("FindLongNamesWin");
    auto* layout = new QVBoxLayout(this);
    Len = new TKitSpinEdit(this);
    Len->setObjectName("Len");
    Len->SetValue(64);
    layout->addWidget(Len);
    OnShow = [this](QObject*) { log.push_back("form show"); };
    OnDestroy = [this](QObject*) { log.push_back("form destroy"); };
    OnCloseQuery = [this](QObject*, bool& canClose) {
      log.push_back("form close query");
      canClose = allowClose;
    };
    FormStorage1 = new TFormStorage(this);
    FormStorage1->SetName("FormStorage1");
    // With no options only FormVersion and the stored properties are written.
    FormStorage1->SetOptions({});
    FormStorage1->SetUseRegistry(true);
    FormStorage1->SetIniFileName(kLongKey);
    // An item names a component and a property joined by a dot; it is saved under the same name
    // with an underscore, "Len_Value".
    FormStorage1->SetStoredProps({"Len.Value"});
  }
  TKitSpinEdit* Len;
  TFormStorage* FormStorage1;
  std::vector<std::string> log;
  bool allowClose = true;
};

class TFindDupesWin : public classlib::TForm {
  Q_OBJECT
 public:
  // Without storage the same ten boxes are built and FormStorage1 stays null.
  explicit TFindDupesWin(bool withStorage = true) {
    SetName("FindDupesWin");
    auto* layout = new QVBoxLayout(this);
    QStringList props;
    for (const char* name : kBoxes) {
      auto* box = new classlib::TCheckBox(name, this);
      box->setObjectName(name);
      layout->addWidget(box);
      boxes.push_back(box);
      // One "<name>.Checked" item per box, so ten values are stored beside FormVersion.
      props << QString(name) + ".Checked";
    }
    if (!withStorage) return;
    FormStorage1 = new TFormStorage(this);
    FormStorage1->SetName("FormStorage1");
    FormStorage1->SetOptions({});
    FormStorage1->SetUseRegistry(true);
    FormStorage1->SetIniFileName(kDupesKey);
    FormStorage1->SetStoredProps(props);
  }
  std::vector<classlib::TCheckBox*> boxes;
  TFormStorage* FormStorage1 = nullptr;
};

namespace {

template <class T>
FormPtr<T> Make() {
  // FormPtr owns the form, so leaving a scope destroys it; the tests use blocks to force that
  // destruction before reading the registry.
  FormPtr<T> form(new T());
  form->FinishCreate();
  return form;
}

// One use of a dialog: shown modally, closed with the given result.
template <class T>
void Use(testui::ScriptedUi& ui, T& form, int result, const std::function<void()>& whileOpen = {}) {
  // Keyed by the form's name and queued before ShowModal; the callback runs while the form is
  // modal, and its return becomes the modal result.
  ui.modals.Expect(form.Name().toStdString(), [&](classlib::TCustomForm&) {
    if (whileOpen) whileOpen();
    return result;
  });
  form.ShowModal();
}

}  // namespace

TEST_F(FormStorage, FirstUseStoresTheDesignedValues) {
  testui::ScriptedUi ui;
  {
    auto form = Make<TFindLongNamesWin>();
    Use(ui, *form, classlib::mrOk, [&] {
      EXPECT_DOUBLE_EQ(form->Len->GetValue(), 64);
      testshot::Save(form->Widget(), "kit-formstorage");
    });
    EXPECT_TRUE(KeyExists(kLongKey));
  }
  // Read after the form was destroyed; the values were already there on closing, as the KeyExists
  // check inside the block shows.
  EXPECT_EQ(ValuesOf(std::string(kLongKey) + "\\TFindLongNamesWin"),
            (Values{{"FormVersion", "0"}, {"Len_Value", "64"}}));
  EXPECT_TRUE(ValuesOf(kLongKey).empty());  // the placement of the form component is not ours

  // Next use: the stored value comes back; Escape stores what the field holds then.
  Write(std::string(kLongKey) + "\\TFindLongNamesWin", "Len_Value", "80");
  auto form = Make<TFindLongNamesWin>();
  Use(ui, *form, classlib::mrCancel, [&] {
    EXPECT_EQ(form->Len->text(), "80");
    form->Len->SetValue(90);
  });
  EXPECT_EQ(ValuesOf(std::string(kLongKey) + "\\TFindLongNamesWin"),
            (Values{{"FormVersion", "0"}, {"Len_Value", "90"}}));
  // The handlers the form held run after the storage's own.
  EXPECT_EQ(form->log, (std::vector<std::string>{"form show", "form close query"}));
}

TEST_F(FormStorage, ATextThatIsNoNumberLeavesTheDesignedValue) {
  testui::ScriptedUi ui;
  Write(std::string(kLongKey) + "\\TFindLongNamesWin", "Len_Value", "many");
  auto form = Make<TFindLongNamesWin>();
  Use(ui, *form, classlib::mrOk, [&] { EXPECT_EQ(form->Len->text(), "64"); });
}

TEST_F(FormStorage, CheckBoxStates) {
  testui::ScriptedUi ui;
  const std::string sub = std::string(kDupesKey) + "\\TFindDupesWin";
  {
    auto form = Make<TFindDupesWin>();
    // Only Artist is checked before closing, so it is saved as "True" and the other nine as
    // "False".
    Use(ui, *form, classlib::mrOk, [&] { form->boxes[1]->setChecked(true); });
  }
  Values expected = {{"FormVersion", "0"}};
  for (const char* name : kBoxes)
    expected.emplace_back(std::string(name) + "_Checked", std::string(name) == "Artist" ? "True" : "False");
  EXPECT_EQ(ValuesOf(sub), expected);

  struct {
    const char* stored;
    bool checked;
  } texts[] = {{"true", true}, {"TRUE", true}, {"1", false}, {"yes", false}, {"False", false}};
  for (const auto& t : texts) {
    Write(sub, "Album_Checked", t.stored);
    auto form = Make<TFindDupesWin>();
    Use(ui, *form, classlib::mrCancel,
        [&] { EXPECT_EQ(form->boxes[0]->isChecked(), t.checked) << t.stored; });
  }
  // A deleted value restores that box alone to its designed state.
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(sub, false));
    reg.WriteString("Album_Checked", "True");
    reg.DeleteValue("Artist_Checked");
    reg.WriteString("Genre_Checked", "True");
  }
  auto form = Make<TFindDupesWin>();
  // Artist's value is deleted, so its box keeps this state set before showing, while Album and
  // Genre take the stored "True".
  form->boxes[1]->setChecked(true);  // designed differently this time
  Use(ui, *form, classlib::mrOk, [&] {
    EXPECT_TRUE(form->boxes[0]->isChecked());
    EXPECT_TRUE(form->boxes[1]->isChecked());
    EXPECT_TRUE(form->boxes[2]->isChecked());
  });
  // With no options nothing of the window itself is written.
  for (const char* name :
       {"Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos", "NormPos", "Visible", "ActiveControl"})
    for (const auto& [value, text] : ValuesOf(sub)) EXPECT_EQ(value.find(name), std::string::npos) << value;
}

TEST_F(FormStorage, FormsThatNeverShowWriteNothing) {
  { auto form = Make<TFindLongNamesWin>(); }
  EXPECT_FALSE(KeyExists(kLongKey));
  {
    auto form = Make<TFindLongNamesWin>();
    // Inactive storage writes nothing on show and close, but the explicit SaveFormPlacement below
    // still writes.
    form->FormStorage1->SetActive(false);
    testui::ScriptedUi ui;
    Use(ui, *form, classlib::mrOk);
    EXPECT_FALSE(KeyExists(kLongKey));
    form->FormStorage1->SaveFormPlacement();  // a direct call still saves
  }
  EXPECT_EQ(ValuesOf(std::string(kLongKey) + "\\TFindLongNamesWin"),
            (Values{{"FormVersion", "0"}, {"Len_Value", "64"}}));
}

TEST_F(FormStorage, UnknownItemsAreDropped) {
  testui::ScriptedUi ui;
  auto form = Make<TFindLongNamesWin>();
  // Items without a dot or naming no component are dropped on assignment, so two values are
  // written: FormVersion and Len_Value.
  form->FormStorage1->SetStoredProps({"Len.Value", "Missing.Checked", "NoDot"});
  EXPECT_EQ(form->FormStorage1->StoredProps(), QStringList{"Len.Value"});
  Use(ui, *form, classlib::mrOk);
  EXPECT_EQ(ValuesOf(std::string(kLongKey) + "\\TFindLongNamesWin").size(), 2u);
}

TEST_F(FormStorage, VersionsAndFailures) {
  testui::ScriptedUi ui;
  const std::string sub = std::string(kLongKey) + "\\TFindLongNamesWin";
  // The stored version 1 differs from the form's 2, so nothing is read; closing then writes
  // version 2 with the designed 64.
  Write(sub, "FormVersion", "1");
  Write(sub, "Len_Value", "80");
  {
    auto form = Make<TFindLongNamesWin>();
    form->FormStorage1->SetVersion(2);  // the stored layout is older: nothing restored
    Use(ui, *form, classlib::mrOk, [&] { EXPECT_EQ(form->Len->text(), "64"); });
  }
  EXPECT_EQ(ValuesOf(sub), (Values{{"FormVersion", "2"}, {"Len_Value", "64"}}));

  // A value of another registry type: reported, and the form still opens and runs its handler.
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(sub, false));
    const uint8_t blob[] = {1};
    // A binary FormVersion cannot be read as a string. The error reaches ShownExceptions as a
    // message, and the form still shows and runs OnShow.
    reg.WriteBinary("FormVersion", blob, 1);
  }
  testui::ShownExceptions shown;
  auto form = Make<TFindLongNamesWin>();
  Use(ui, *form, classlib::mrOk);
  EXPECT_EQ(shown.messages, std::vector<std::string>{"Invalid data type for 'FormVersion'"});
  EXPECT_EQ(form->log.front(), "form show");
}

TEST_F(FormStorage, WindowPlacementOptions) {
  testui::ScriptedUi ui;
  const std::string sub = std::string(kLongKey) + "\\TFindLongNamesWin";
  {
    auto form = Make<TFindLongNamesWin>();
    form->FormStorage1->SetOptions(TFormPlacement::fpState | TFormPlacement::fpPosition |
                                   TFormPlacement::fpActiveControl);
    // Focusing Len while the form is modal makes it the saved ActiveControl.
    Use(ui, *form, classlib::mrOk, [&] { form->Len->setFocus(); });
  }
  Values values = ValuesOf(sub);
  std::vector<std::string> names;
  for (const auto& v : values) names.push_back(v.first);
  const std::string suffix = GetScreenSizeSuffix();
  // The placement values come in a fixed order: flags, show command, pixels per inch, then each
  // position with the screen-size suffix and without, visibility and active control, with the
  // stored properties last.
  EXPECT_EQ(names, (std::vector<std::string>{"FormVersion", "Flags", "ShowCmd", "PixelsPerInch",
                                             "MinMaxPos" + suffix, "MinMaxPos", "NormPos" + suffix, "NormPos",
                                             "Visible", "ActiveControl", "Len_Value"}));
  for (const auto& [name, value] : values) {
    if (name == "Visible") {
      EXPECT_EQ(value, "0");  // saved on closing, not from the destruction
    }
    if (name == "ActiveControl") {
      EXPECT_EQ(value, "Len");
    }
  }
  // Saving from the destruction alone marks the window as visible then.
  {
    auto form = Make<TFindLongNamesWin>();
    form->FormStorage1->SetOptions(TFormPlacement::fpPosition);
    // No show or close happens, so the only save comes from the destruction at the end of the
    // block.
    form->FormStorage1->RestoreFormPlacement();
  }
  for (const auto& [name, value] : ValuesOf(sub))
    if (name == "Visible") {
      EXPECT_EQ(value, "1");
    }
}

TEST_F(FormStorage, StoredValuesLinksAndErasing) {
  const std::string path = testenv::MakeTempDir("storage") + "/s.ini";
  auto form = Make<TFindLongNamesWin>();
  TFormStorage* storage = form->FormStorage1;
  storage->SetUseRegistry(false);
  storage->SetIniFileName(QString::fromStdString(path));
  // "Secret" gets a key string and is written through XorEncode with that key, while "Plain" is
  // written as its text, 7.
  storage->SetStoredValue("Secret", QString("open sesame"));
  storage->SetStoredValue("Plain", 7);
  storage->StoredValues()->Items(0)->SetKeyString("key");
  // Display names must differ regardless of case, so renaming Plain to "SECRET" throws.
  EXPECT_THROW(storage->StoredValues()->Items(1)->SetDisplayName("SECRET"), classlib::Exception);
  storage->StoredValues()->Items(1)->SetDisplayName("PLAIN");  // its own name in another case
  int saves = 0, loads = 0;
  TIniLink link;
  link.OnSave = [&](TIniLink* sender) {
    EXPECT_EQ(sender, &link);
    EXPECT_NE(sender->IniObject(), nullptr);
    ++saves;
  };
  link.OnLoad = [&](TIniLink*) { ++loads; };
  link.SetStorage(storage);
  // While attached, the link gets OnLoad once per restore and OnSave once per save, and IniObject
  // is set during the call.
  storage->RestoreFormPlacement();
  EXPECT_EQ(loads, 1);
  storage->SaveFormPlacement();
  EXPECT_EQ(saves, 1);
  classlib::TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("TFindLongNamesWin", "Secret", ""), XorEncode("key", "open sesame"));
  EXPECT_EQ(ini.ReadString("TFindLongNamesWin", "PLAIN", ""), "7");
  // Clearing the value and restoring reads the encoded text back decoded; lookup ignores case, and
  // an unknown name gives an invalid variant.
  storage->SetStoredValue("Secret", QString());
  storage->RestoreFormPlacement();
  EXPECT_EQ(storage->StoredValue("secret").toString(), "open sesame");
  EXPECT_FALSE(storage->StoredValue("nothing").isValid());
  link.SetStorage(nullptr);
  EXPECT_EQ(link.IniObject(), nullptr);

  // The own section and the ones below it go; one that merely begins alike stays.
  for (const char* section :
       {"TFindLongNamesWin.Lines", "TFindLongNamesWin\\Sub", "TFindLongNamesWinX", "TFind"})
    ini.WriteString(section, "A", "1");
  storage->EraseSections();
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"TFindLongNamesWinX", "TFind"}));
}

TEST_F(FormStorage, LimitsOfTheWindow) {
  auto form = Make<TFindLongNamesWin>();
  TFormStorage* storage = form->FormStorage1;
  // MinMaxInfo limits go to the widget at once, and assigning an empty TWinMinMaxInfo resets them
  // to 0.
  storage->MinMaxInfo()->SetMinTrackWidth(250);
  storage->MinMaxInfo()->SetMaxTrackHeight(400);
  EXPECT_EQ(form->Widget()->minimumWidth(), 250);
  EXPECT_EQ(form->Widget()->maximumHeight(), 400);
  storage->MinMaxInfo()->Assign(TWinMinMaxInfo(nullptr));
  EXPECT_EQ(form->Widget()->minimumWidth(), 0);
  form->SetBorderIcons(form->BorderIcons() | (1u << classlib::TCustomForm::biMaximize));
  form->Widget()->resize(320, 200);
  // Fixes minimum and maximum to the current 320 by 200 and removes the maximize icon.
  storage->SetPreventResize(true);
  EXPECT_EQ(form->Widget()->minimumSize(), form->Widget()->maximumSize());
  EXPECT_FALSE(form->BorderIcons() & (1u << classlib::TCustomForm::biMaximize));
}

#include "PlacemntTest.moc"
