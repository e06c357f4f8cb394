// Stored properties and window placement read back from a settings file of any bytes: the published
// properties of every kind, a form's stored components, and the form's placement values. What is
// loaded stores again as it loads: store, load that back and store once more give the same texts.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/IniFiles.h"
#include "classlib/StdCtrls.h"
#include "kit/Apputils.h"
#include "kit/KitProps.h"
#include "kit/KitSpin.h"

class TFuzzSub : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Depth MEMBER depth)
  Q_PROPERTY(QString Label MEMBER label)
 public:
  using QObject::QObject;
  int depth = 1;
  QString label = "sub";
};

class TFuzzItems : public QObject, public kit::TCollectionAccess {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::vector<std::unique_ptr<TFuzzSub>> items;
  int ItemCount() const override { return static_cast<int>(items.size()); }
  QObject* ItemObject(int i) const override { return items[static_cast<size_t>(i)].get(); }
  void ClearItems() override { items.clear(); }
  QObject* AddItem() override {
    items.push_back(std::make_unique<TFuzzSub>());
    return items.back().get();
  }
};

// A published property of every kind the storage handles.
class TFuzzSample : public QObject {
  Q_OBJECT
 public:
  enum TKind { kFirst, kSecond, kAlias = 1 };
  Q_ENUM(TKind)
  enum TOption { oA = 1, oB = 2, oC = 4, oAB = 3 };
  Q_DECLARE_FLAGS(TOptions, TOption)
  Q_FLAG(TOptions)

 private:
  Q_PROPERTY(bool Checked MEMBER checked)
  Q_PROPERTY(int Count MEMBER count)
  Q_PROPERTY(uint Size MEMBER size)
  Q_PROPERTY(double Value MEMBER value)
  Q_PROPERTY(float Ratio MEMBER ratio)
  Q_PROPERTY(QString Caption MEMBER caption)
  Q_PROPERTY(QChar Letter MEMBER letter)
  Q_PROPERTY(char Code MEMBER code)
  Q_PROPERTY(TKind Kind MEMBER kind)
  Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
  Q_PROPERTY(QVariant Extra MEMBER extra)
  Q_PROPERTY(QStringList Lines MEMBER lines)
  Q_PROPERTY(QWidget* Target MEMBER target)
  Q_PROPERTY(TFuzzSub* Sub MEMBER sub)
  Q_PROPERTY(TFuzzItems* Items MEMBER itemsProp)

 public:
  TFuzzSample() : sub(new TFuzzSub(this)), itemsProp(new TFuzzItems(this)) {}
  TOptions Options() const { return options; }
  void SetOptions(TOptions o) { options = o; }
  bool checked = false;
  int count = 0;
  uint size = 0;
  double value = 0;
  float ratio = 0;
  QString caption;
  QChar letter = QChar('a');
  char code = 'c';
  TKind kind = kFirst;
  TOptions options;
  QVariant extra = QVariant(QString("x"));
  QStringList lines;
  QWidget* target = nullptr;
  TFuzzSub* sub;
  TFuzzItems* itemsProp;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFuzzSample::TOptions)

class TFuzzForm : public classlib::TForm {
  Q_OBJECT
 public:
  TFuzzForm() {
    SetName("FuzzForm");
    album = new classlib::TCheckBox("Album", this);
    album->setObjectName("Album");
    len = new kit::TKitSpinEdit(this);
    len->setObjectName("Len");
  }
  classlib::TCheckBox* album;
  kit::TKitSpinEdit* len;
};

namespace {

const std::vector<std::string> kNames = {"Checked", "Count",  "Size",   "Value", "Ratio",
                                         "Caption", "Letter", "Code",   "Kind",  "Options",
                                         "Extra",   "Lines",  "Target", "Sub",   "Items"};

using Texts = std::map<std::string, std::string>;

void Attach(kit::TPropsStorage& storage, Texts& texts) {
  storage.OnWriteString = [&texts](const std::string& section, const std::string& item,
                                   const std::string& v) { texts[section + "|" + item] = v; };
  storage.OnReadString = [&texts](const std::string& section, const std::string& item,
                                  const std::string& def) {
    const auto it = texts.find(section + "|" + item);
    return it == texts.end() ? def : it->second;
  };
  storage.OnEraseSection = [&texts](const std::string& section) {
    for (auto it = texts.begin(); it != texts.end();)
      it = it->first.rfind(section + "|", 0) == 0 ? texts.erase(it) : std::next(it);
  };
}

Texts Stored(TFuzzSample& sample) {
  kit::TPropsStorage storage;
  Texts texts;
  Attach(storage, texts);
  storage.Subject = &sample;
  storage.Section = "S";
  storage.StoreProperties(kNames);
  return texts;
}

const std::string& IniPath() {
  static const std::string path = FuzzFolder("props") + "/stored.ini";
  return path;
}

}  // namespace

// Fontconfig loses a block of its configuration when Qt first loads the fonts; LeakSanitizer is told
// to let it be (ours are still reported).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_stored_props";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  (void)app;

  {
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  classlib::TIniFile ini(IniPath());
  const std::vector<std::string> sections = ini.ReadSections();
  const std::string section = sections.empty() ? std::string("S") : sections.front();

  // Every property read from the file's first section (and the sections below it that lists and
  // collections keep).
  TFuzzSample sample;
  {
    kit::TPropsStorage storage;
    storage.Subject = &sample;
    storage.Section = section;
    storage.OnReadString = [&ini](const std::string& s, const std::string& item, const std::string& def) {
      return ini.ReadString(s, item, def);
    };
    storage.LoadProperties(kNames);
  }
  // What it stores, loaded back into it, changes nothing. (Into a fresh object it may: a text that
  // is empty is not stored for every kind, and the fresh object keeps its own value then.)
  const Texts first = Stored(sample);
  {
    kit::TPropsStorage storage;
    Texts texts = first;
    Attach(storage, texts);
    storage.Subject = &sample;
    storage.Section = "S";
    storage.LoadProperties(kNames);
  }
  if (Stored(sample) != first) __builtin_trap();

  // A form's stored components and its placement, from the same section.
  classlib::FormPtr<TFuzzForm> form(new TFuzzForm());
  form->FinishCreate();
  {
    kit::TPropsStorage storage;
    storage.Section = section;
    storage.OnReadString = [&ini](const std::string& s, const std::string& item, const std::string& def) {
      return ini.ReadString(s, item, def);
    };
    kit::TStoredItems items{{"Album.Checked", nullptr},
                            {"Len.Value", nullptr},
                            {"Len.MaxValue", nullptr},
                            {"Nothing.Value", nullptr}};
    storage.LoadObjectsProps(form.get(), items);
  }
  try {
    kit::ReadPlacementValues(form.get(), &ini, section, true, true);
  } catch (const classlib::Exception&) {
    // a line too long
  }
  if (form->Width() < 0 || form->Height() < 0) __builtin_trap();
  for (const std::string& s : sections) {
    try {
      kit::IniStrToStr(ini.ReadString(s, "Text", ""));
    } catch (const classlib::Exception&) {
      // a line too long
    }
  }
  // The form's events and deferred deletions are done before the next input, so that memory left
  // behind by one input is a leak and nothing else.
  form.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return 0;
}

#include "FuzzStoredProps.moc"
