/*
 * Keeps application state between runs in an INI file or the registry. Default section, file and
 * key names are built from class and object names and the executable's base name. The Ini*
 * adapters pass a call on only when the storage object is a TRegIniFile or a TIniFile. Every
 * placement routine funnels into WritePlacementValues or ReadPlacementValues; SaveFormPlacement
 * and RestoreFormPlacement open the storage themselves and use the form's unqualified class name
 * as section. Grid column widths, form lookup in the Screen list, unique file names from a mask
 * and message broadcast to forms complete it.
 */
#include "kit/Apputils.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <climits>

#include "classlib/Exceptions.h"
#include "classlib/NumText.h"
#include "kit/FileUtil.h"
#include "kit/KitHook.h"
#include "kit/Placemnt.h"
#include "kit/Strutils.h"
#include "platform/Text.h"

namespace kit {

std::function<std::string()> OnGetDefaultIniName;
std::string DefCompanyName;
bool RegUseAppTitle = false;

namespace {

// Drops any namespace qualifier, so "a::b::TFoo" gives "TFoo".
std::string ClassNameOf(const QObject* object) {
  const std::string name = object->metaObject()->className();
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

// Starts at the parent, so a control that is itself a form is not returned for itself.
classlib::TCustomForm* ParentFormOf(QWidget* control) {
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
    if (auto* form = dynamic_cast<classlib::TCustomForm*>(w)) return form;
  return nullptr;
}

std::string ExeName() {
  // Without an application object the name falls back to a fixed "musdex", which ExeBaseName
  // returns unchanged.
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath().toStdString();
  return "musdex";
}

std::string ExeBaseName() {
  // completeBaseName cuts only the last suffix: "app.v2.bin" gives "app.v2".
  return QFileInfo(QString::fromStdString(ExeName())).completeBaseName().toStdString();
}

std::string CheckedLine(std::string_view str) {
  // The length is checked on the whole view; only then is everything from the first NUL onwards
  // dropped.
  if (platform::CharCount(str) > 4096) throw classlib::Exception("Line too long");
  const size_t nul = str.find('\0');
  return std::string(nul == std::string_view::npos ? str : str.substr(0, nul));
}

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
// The values stored under "ShowCmd"; SW_HIDE is the default read when the key is absent.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3;

// One integer placeholder of a mask, taken apart once.
struct Mask {
  std::string before, after;
  bool hasNumber = false;
  bool leftAlign = false;
  int width = 0;
  int precision = -1;
  // Worked example, precision 3 and width 6: n = -7 gives "007", then "-007", then "  -007", or
  // "-007  " when left aligned. Precision 0 or -1 adds no zeros. Without a placeholder the whole
  // mask is in before.
  std::string Format(int64_t n) const {
    if (!hasNumber) return before;
    std::string digits = std::to_string(n < 0 ? -n : n);
    if (precision > 0 && static_cast<int>(digits.size()) < precision)
      digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    if (n < 0) digits.insert(0, "-");
    if (static_cast<int>(digits.size()) < width)
      digits.insert(leftAlign ? digits.size() : 0, static_cast<size_t>(width) - digits.size(), ' ');
    return before + digits + after;
  }
};

// Text up to the placeholder goes to before and the rest to after. "%03d" is read as width 3, so
// it pads with spaces, not zeros.
Mask ParseMask(const std::string& mask) {
  Mask m;
  std::string* out = &m.before;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '%') {
      *out += mask[i];
      continue;
    }
    // Checked before any placeholder, so "%%d" gives the text "%d", not a number.
    if (i + 1 < mask.size() && mask[i + 1] == '%') {
      *out += '%';
      ++i;
      continue;
    }
    // "%[-][width][.precision]d", the first one only; anything else stays as written.
    size_t j = i + 1;
    bool left = false;
    if (j < mask.size() && mask[j] == '-') left = true, ++j;
    int width = 0, precision = -1;
    // Digits stop being taken once the value reaches 1000. "%12345d" stops at 1234, meets '5'
    // instead of 'd' and stays literal text.
    while (j < mask.size() && std::isdigit(static_cast<unsigned char>(mask[j])) && width < 1000)
      width = width * 10 + (mask[j++] - '0');
    if (j < mask.size() && mask[j] == '.') {
      precision = 0;
      ++j;
      while (j < mask.size() && std::isdigit(static_cast<unsigned char>(mask[j])) && precision < 1000)
        precision = precision * 10 + (mask[j++] - '0');
    }
    if (!m.hasNumber && j < mask.size() && (mask[j] == 'd' || mask[j] == 'D')) {
      m.hasNumber = true;
      m.leftAlign = left;
      m.width = width;
      m.precision = precision;
      out = &m.after;
      i = j;
      continue;
    }
    *out += '%';
  }
  return m;
}

void RaiseNoMDIForm() {
  throw classlib::EInvalidOperation(classlib::texts::SNoMDIForm);
}

void InternalSaveGridLayout(QTableView* grid, classlib::TCustomIniFile* iniFile, const std::string& section) {
  // One "Item<n>" key per model column, by column index: "Item0", "Item1" and so on.
  for (int i = 0; i < grid->model()->columnCount(); ++i)
    IniWriteInteger(iniFile, section, "Item" + std::to_string(i), grid->columnWidth(i));
}

void InternalRestoreGridLayout(QTableView* grid, classlib::TCustomIniFile* iniFile,
                               const std::string& section) {
  // A missing key keeps the column's current width.
  for (int i = 0; i < grid->model()->columnCount(); ++i)
    grid->setColumnWidth(i,
                         IniReadInteger(iniFile, section, "Item" + std::to_string(i), grid->columnWidth(i)));
}

}  // namespace

// ---------------------------------------------------------------- default names

std::string GetDefaultSection(QObject* component) {
  // Sections: a null component gives empty. A form gives its class name. A widget on a form gives
  // the form's class name and its own object name run together, "TMainForm" and "Grid" giving
  // "TMainFormGrid". Another widget prefixes its parent widget's object name. A non-widget owned
  // by a form gives class "." name.
  if (!component) return {};
  if (dynamic_cast<classlib::TCustomForm*>(component)) return ClassNameOf(component);
  const std::string name = component->objectName().toStdString();
  if (auto* control = qobject_cast<QWidget*>(component)) {
    if (classlib::TCustomForm* form = ParentFormOf(control)) return ClassNameOf(form->Widget()) + name;
    if (control->parentWidget()) return control->parentWidget()->objectName().toStdString() + name;
    return name;
  }
  QObject* owner = component->parent();
  if (owner && dynamic_cast<classlib::TCustomForm*>(owner)) return ClassNameOf(owner) + "." + name;
  return name;
}

std::string GetDefaultIniName() {
  // A set hook takes precedence over the executable's name.
  if (OnGetDefaultIniName) return OnGetDefaultIniName();
  return ExeBaseName() + ".INI";
}

std::string GetDefaultIniRegKey() {
  // Gives "Software\<base>", or "Software\<company>\<base>" when DefCompanyName is set. The title
  // replaces the executable name only when RegUseAppTitle is set and the title is not empty.
  std::string base = ExeBaseName();
  if (RegUseAppTitle && !classlib::Application().Title().isEmpty())
    base = classlib::Application().Title().toStdString();
  if (!DefCompanyName.empty()) base = DefCompanyName + "\\" + base;
  return "Software\\" + base;
}

void GetDefaultIniData(QObject* control, std::string& iniFileName, std::string& section, bool useRegistry) {
  iniFileName.clear();
  // The owner: the form a widget stands on, or a component's owner form.
  classlib::TCustomForm* form = nullptr;
  if (auto* widget = qobject_cast<QWidget*>(control))
    form = ParentFormOf(widget);
  else if (control)
    form = dynamic_cast<classlib::TCustomForm*>(control->parent());
  // The first TFormPlacement among the form's components decides the file. Without one, or with an
  // empty name, the registry key or INI name is the default.
  if (form)
    for (QObject* c : form->Components())
      if (auto* placement = dynamic_cast<TFormPlacement*>(c)) {
        iniFileName = placement->GetIniFileName();
        break;
      }
  section = GetDefaultSection(control);
  if (iniFileName.empty()) iniFileName = useRegistry ? GetDefaultIniRegKey() : GetDefaultIniName();
}

// ---------------------------------------------------------------- adapters

std::string IniReadString(classlib::TCustomIniFile* iniFile, const std::string& section,
                          const std::string& ident, const std::string& defaultString) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    return iniFile->ReadString(section, ident, defaultString);
  return defaultString;
}

void IniWriteString(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                    const std::string& value) {
  if (auto* reg = dynamic_cast<classlib::TRegIniFile*>(iniFile)) {
    reg->WriteString(section, ident, value);
  } else if (auto* ini = dynamic_cast<classlib::TIniFile*>(iniFile)) {
    std::string v = value;
    // Worked example: a stored 'abc' (single quotes at both ends) is written as "'abc'", which
    // reads back as 'abc'. A value whose ends differ is written unchanged.
    if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = "\"" + v + "\"";
    ini->WriteString(section, ident, v);
  }
}

int32_t IniReadInteger(classlib::TCustomIniFile* iniFile, const std::string& section,
                       const std::string& ident, int32_t defaultInteger) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    return iniFile->ReadInteger(section, ident, defaultInteger);
  return defaultInteger;
}

void IniWriteInteger(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                     int32_t value) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    iniFile->WriteInteger(section, ident, value);
}

bool IniReadBool(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                 bool defaultValue) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    return iniFile->ReadBool(section, ident, defaultValue);
  return defaultValue;
}

void IniWriteBool(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                  bool value) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    iniFile->WriteBool(section, ident, value);
}

void IniEraseSection(classlib::TCustomIniFile* iniFile, const std::string& section) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    iniFile->EraseSection(section);
}

void IniDeleteKey(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident) {
  if (dynamic_cast<classlib::TRegIniFile*>(iniFile) || dynamic_cast<classlib::TIniFile*>(iniFile))
    iniFile->DeleteKey(section, ident);
}

void IniReadSections(classlib::TCustomIniFile* iniFile, std::vector<std::string>& strings) {
  // For other storage types the list is left as it was, not cleared.
  if (auto* ini = dynamic_cast<classlib::TIniFile*>(iniFile))
    strings = ini->ReadSections();
  else if (auto* reg = dynamic_cast<classlib::TRegIniFile*>(iniFile))
    strings = reg->ReadSections();
}

std::string StrToIniStr(std::string_view str) {
  const std::string text = CheckedLine(str);
  std::string out;
  out.reserve(text.size());
  // Worked example: "a" CR LF "b" LF LF "c" gives a\nb\n\nc. The two LFs stay two breaks because a
  // pair needs two different characters.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    out += "\\n";
    // A CR LF or LF CR pair is one line break.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
  }
  return out;
}

std::string IniStrToStr(std::string_view str) {
  const std::string text = CheckedLine(str);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Every backslash-n becomes CR LF, so a text broken with LF alone comes back broken with CR
    // LF. Other backslashes stay as they are.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------- window placement

std::string GetScreenSizeSuffix() {
  // A 1920 by 1080 screen gives "(1920x1080)".
  return "(" + std::to_string(classlib::Screen().Width()) + "x" +
         std::to_string(classlib::Screen().Height()) + ")";
}

std::string ReadScreenValue(classlib::TCustomIniFile* iniFile, const std::string& section,
                            const std::string& name) {
  // The screen-size key is tried first, then the plain one; an empty result means neither holds a
  // value.
  std::string value = IniReadString(iniFile, section, name + GetScreenSizeSuffix(), "");
  if (value.empty()) value = IniReadString(iniFile, section, name, "");
  return value;
}

void WriteScreenValue(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& name,
                      const std::string& value) {
  // The plain key is written too, so another screen size without its own entry falls back to the
  // last stored value.
  IniWriteString(iniFile, section, name + GetScreenSizeSuffix(), value);
  IniWriteString(iniFile, section, name, value);
}

void WritePlacementValues(classlib::TCustomForm* form, classlib::TCustomIniFile* iniFile,
                          const std::string& section) {
  QWidget* w = form->Widget();
  // Minimised is tested first, so a minimised window that is also flagged maximised is stored as
  // minimised.
  const int showCmd = w->isMinimized()                                ? SW_SHOWMINIMIZED
                      : (w->windowState() & Qt::WindowMaximized) != 0 ? SW_SHOWMAXIMIZED
                                                                      : SW_SHOWNORMAL;
  // The client rectangle of the normal state: the frame is not known before a window manager has
  // framed the window, so a frame rectangle would not come back as it was stored.
  const QRect r = form->NormalBounds();
  IniWriteInteger(iniFile, section, "Flags", 0);
  IniWriteInteger(iniFile, section, "ShowCmd", showCmd);
  IniWriteInteger(iniFile, section, "PixelsPerInch", classlib::Screen().PixelsPerInch());
  WriteScreenValue(iniFile, section, "MinMaxPos", "-1,-1,-1,-1");
  // Right and bottom are left plus width and top plus height: a 800 by 600 rectangle at (100,50)
  // gives "100,50,900,650".
  WriteScreenValue(iniFile, section, "NormPos",
                   std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
                       std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height()));
}

void ReadPlacementValues(classlib::TCustomForm* form, classlib::TCustomIniFile* iniFile,
                         const std::string& section, bool loadState, bool loadPosition) {
  // With nothing to load the function returns before w->update() as well.
  if (!loadState && !loadPosition) return;
  QWidget* w = form->Widget();
  if (loadPosition) {
    bool dataFound = false;
    IniReadInteger(iniFile, section, "Flags", 0);
    // A MinMaxPos entry alone counts as stored data; then the current normal bounds are used.
    if (!ReadScreenValue(iniFile, section, "MinMaxPos").empty()) dataFound = true;
    const QRect current = form->NormalBounds();
    // Starting from the current rectangle, any edge whose word is missing or not a number keeps
    // its current value.
    int64_t left = current.x(), top = current.y();
    int64_t right = left + current.width(), bottom = top + current.height();
    const std::string norm = ReadScreenValue(iniFile, section, "NormPos");
    if (!norm.empty()) {
      dataFound = true;
      const TSysCharSet delims{' ', ','};
      // ExtractWord counts from 1, splitting on spaces or commas.
      left = classlib::StrToIntDef(ExtractWord(1, norm, delims), static_cast<int>(left));
      top = classlib::StrToIntDef(ExtractWord(2, norm, delims), static_cast<int>(top));
      right = classlib::StrToIntDef(ExtractWord(3, norm, delims), static_cast<int>(right));
      bottom = classlib::StrToIntDef(ExtractWord(4, norm, delims), static_cast<int>(bottom));
    }
    const int ppi = classlib::Screen().PixelsPerInch();
    // A stored value that differs from the current pixels per inch discards all position data. A
    // missing key reads as the current value and passes.
    if (IniReadInteger(iniFile, section, "PixelsPerInch", ppi) != ppi) dataFound = false;
    if (dataFound) {
      // A window that cannot be resized keeps its current size and takes only the stored position.
      if (form->BorderStyle() != classlib::TBorderStyle::bsSizeable &&
          form->BorderStyle() != classlib::TBorderStyle::bsSizeToolWin) {
        right = left + current.width();
        bottom = top + current.height();
      }
      // Edges are added up in 64 bits: stored texts may hold any number. A rectangle without area
      // is not applied, nor one off every screen unless the window comes back maximised: then it
      // is fitted onto a screen, so that restoring the window shows it.
      const bool maximized =
          loadState && IniReadInteger(iniFile, section, "ShowCmd", SW_HIDE) == SW_SHOWMAXIMIZED;
      if (right > left && (maximized ? classlib::BoundsInRange(left, top, right - left, bottom - top)
                                     : classlib::PlausibleBounds(left, top, right - left, bottom - top))) {
        // The form is switched to designed positioning, so the stored position is not replaced by
        // centring.
        if (form->Position() == classlib::TPosition::poScreenCenter)
          form->SetPosition(classlib::TPosition::poDesigned);
        form->SetNormalBounds(QRect(static_cast<int>(left), static_cast<int>(top),
                                    static_cast<int>(right - left), static_cast<int>(bottom - top)));
      }
    }
  }
  if (loadState) {
    const bool mainForm = classlib::Application().MainForm() == form;
    // When ShowCmd is missing or has an unknown value, a main form with default positioning comes
    // up maximised and any other form normal.
    TWindowState state =
        mainForm && form->Position() == classlib::TPosition::poDefault ? wsMaximized : wsNormal;
    // Mapping: 1, 5 and 9 give normal; 2, 6 and 7 minimised; 3 maximised.
    switch (IniReadInteger(iniFile, section, "ShowCmd", SW_HIDE)) {
      case 1:
      case 5:
      case 9:
        state = wsNormal;
        break;
      case 2:
      case 6:
      case 7:
        state = wsMinimized;
        break;
      case 3:
        state = wsMaximized;
        break;
      default:
        break;
    }
    if (state == wsMinimized && mainForm) {
      // The main form goes down once it is up, as a minimise command would take it.
      QTimer::singleShot(0, w, [w] { w->showMinimized(); });
      return;
    }
    // Only the minimised and maximised flags are replaced; any other state flags the window has
    // stay.
    Qt::WindowStates states = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == wsMinimized) states |= Qt::WindowMinimized;
    if (state == wsMaximized) states |= Qt::WindowMaximized;
    w->setWindowState(states);
  }
  w->update();
}

void WriteFormPlacement(classlib::TCustomForm* form, classlib::TIniFile* iniFile,
                        const std::string& section) {
  // The typed variants only pass the storage on; the values written do not depend on its type.
  WritePlacementValues(form, iniFile, section);
}

void WriteFormPlacementReg(classlib::TCustomForm* form, classlib::TRegIniFile* iniFile,
                           const std::string& section) {
  WritePlacementValues(form, iniFile, section);
}

void ReadFormPlacement(classlib::TCustomForm* form, classlib::TIniFile* iniFile, const std::string& section,
                       bool loadState, bool loadPosition) {
  ReadPlacementValues(form, iniFile, section, loadState, loadPosition);
}

void ReadFormPlacementReg(classlib::TCustomForm* form, classlib::TRegIniFile* iniFile,
                          const std::string& section, bool loadState, bool loadPosition) {
  ReadPlacementValues(form, iniFile, section, loadState, loadPosition);
}

void SaveFormPlacement(classlib::TCustomForm* form, const std::string& iniFileName, bool useRegistry) {
  // The storage object exists only for this call. The section is the unqualified class name of the
  // form's widget.
  const std::string section = ClassNameOf(form->Widget());
  if (useRegistry) {
    classlib::TRegIniFile reg(iniFileName);
    WritePlacementValues(form, &reg, section);
  } else {
    classlib::TIniFile ini(iniFileName);
    WritePlacementValues(form, &ini, section);
  }
}

void RestoreFormPlacement(classlib::TCustomForm* form, const std::string& iniFileName, bool useRegistry) {
  const std::string section = ClassNameOf(form->Widget());
  if (useRegistry) {
    classlib::TRegIniFile reg(iniFileName);
    // Both state and position are loaded.
    ReadPlacementValues(form, &reg, section, true, true);
  } else {
    classlib::TIniFile ini(iniFileName);
    ReadPlacementValues(form, &ini, section, true, true);
  }
}

// ---------------------------------------------------------------- MDI children and grids

void SaveMDIChildren(classlib::TCustomForm*, classlib::TIniFile*) {
  RaiseNoMDIForm();
}

void SaveMDIChildrenReg(classlib::TCustomForm*, classlib::TRegIniFile*) {
  RaiseNoMDIForm();
}

void RestoreMDIChildren(classlib::TCustomForm*, classlib::TIniFile*) {
  RaiseNoMDIForm();
}

void RestoreMDIChildrenReg(classlib::TCustomForm*, classlib::TRegIniFile*) {
  RaiseNoMDIForm();
}

void SaveGridLayout(QTableView* grid, classlib::TIniFile* iniFile) {
  // The grid is a widget, so its section follows GetDefaultSection's widget rule, usually form
  // class name plus grid object name.
  InternalSaveGridLayout(grid, iniFile, GetDefaultSection(grid));
}

void SaveGridLayoutReg(QTableView* grid, classlib::TRegIniFile* iniFile) {
  InternalSaveGridLayout(grid, iniFile, GetDefaultSection(grid));
}

void RestoreGridLayout(QTableView* grid, classlib::TIniFile* iniFile) {
  InternalRestoreGridLayout(grid, iniFile, GetDefaultSection(grid));
}

void RestoreGridLayoutReg(QTableView* grid, classlib::TRegIniFile* iniFile) {
  InternalRestoreGridLayout(grid, iniFile, GetDefaultSection(grid));
}

// ---------------------------------------------------------------- forms and application

classlib::TCustomForm* FindFormOfClass(const QMetaObject& formClass, const QString* caption) {
  for (int i = 0; i < classlib::Screen().FormCount(); ++i) {
    classlib::TCustomForm* form = classlib::Screen().Forms(i);
    // inherits also accepts subclasses of formClass.
    if (!form->Widget()->metaObject()->inherits(&formClass)) continue;
    // The caption must match exactly; a null or empty caption matches any form.
    if (caption && !caption->isEmpty() && form->Caption() != *caption) continue;
    return form;
  }
  return nullptr;
}

// Worked example: mask "Take%.3d.wav" tries "Take000.wav", "Take001.wav" and so on.
std::string GetUniqueFileNameInDir(const std::string& path, const std::string& fileNameMask) {
  const Mask mask = ParseMask(fileNameMask);
  const std::string dir = NormalDir(path);
  // Numbers run from 0 up to INT32_MAX inclusive; when all of them are taken, the result is empty.
  for (int64_t i = 0; i <= INT32_MAX; ++i) {
    const std::string candidate = mask.Format(i);
    struct stat st {};
    // A name counts as free when lstat fails on it. Because lstat does not follow links, a
    // dangling symbolic link counts as taken.
    if (::lstat((dir + candidate).c_str(), &st) != 0) return candidate;
    if (!mask.hasNumber) break;  // every number gives the same name
  }
  return {};
}

void AppBroadcast(unsigned msg, intptr_t wParam, intptr_t lParam) {
  // A form may go while it handles the message: the list is taken first.
  std::vector<QPointer<QWidget>> forms;
  for (int i = 0; i < classlib::Screen().FormCount(); ++i)
    forms.emplace_back(classlib::Screen().Forms(i)->Widget());
  for (const QPointer<QWidget>& form : forms) {
    // A QPointer turns null when its widget is destroyed, so forms deleted while earlier ones
    // handled the message are skipped. Forms opened during the broadcast are not reached.
    if (!form) continue;
    // Each form gets its own event object.
    TMessageEvent event(msg, wParam, lParam);
    QCoreApplication::sendEvent(form, &event);
  }
}

void AppTaskbarIcons(bool) {}

}  // namespace kit
