#pragma once
// Where components keep application state between runs: default storage names, adapters that
// read and write one value through an INI file or the registry, a form's window placement, grid
// column widths, and finding and showing forms.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/IniFiles.h"

class QObject;
class QTableView;

namespace kit {

// Supplies the default INI file name when set.
extern std::function<std::string()> OnGetDefaultIniName;
// Company level inserted into the default registry key.
extern std::string DefCompanyName;
// The default registry key uses the application title.
extern bool RegUseAppTitle;

std::string GetDefaultSection(QObject* component);
std::string GetDefaultIniName();
std::string GetDefaultIniRegKey();
void GetDefaultIniData(QObject* control, std::string& iniFileName, std::string& section, bool useRegistry);

// Adapters: a TRegIniFile or a TIniFile; for anything else (null too) reads give the default and
// writes and erasures do nothing.
std::string IniReadString(classlib::TCustomIniFile* iniFile, const std::string& section,
                          const std::string& ident, const std::string& defaultString);
// On an INI file a value that starts and ends with the same quote gets one more pair of double
// quotes, so that reading it back strips only those.
void IniWriteString(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                    const std::string& value);
int32_t IniReadInteger(classlib::TCustomIniFile* iniFile, const std::string& section,
                       const std::string& ident, int32_t defaultInteger);
void IniWriteInteger(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                     int32_t value);
bool IniReadBool(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                 bool defaultValue);
void IniWriteBool(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident,
                  bool value);
void IniEraseSection(classlib::TCustomIniFile* iniFile, const std::string& section);
void IniDeleteKey(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& ident);
void IniReadSections(classlib::TCustomIniFile* iniFile, std::vector<std::string>& strings);

// Line breaks to and from backslash-"n"; a text longer than 4096 characters raises Exception
// "Line too long".
std::string StrToIniStr(std::string_view str);
std::string IniStrToStr(std::string_view str);

// The suffix of the values kept per screen size, "(<width>x<height>)".
std::string GetScreenSizeSuffix();
std::string ReadScreenValue(classlib::TCustomIniFile* iniFile, const std::string& section,
                            const std::string& name);
void WriteScreenValue(classlib::TCustomIniFile* iniFile, const std::string& section, const std::string& name,
                      const std::string& value);

// Window placement: "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos" and "NormPos" (the last two
// also per screen size). Qt does not tell a window's minimised and maximised positions, so
// "MinMaxPos" holds -1 for each, as a window that never had them. "NormPos" is the client rectangle
// of the normal state; one without area or off every screen is not restored, and a restored one is
// fitted onto the available screen.
void WriteFormPlacement(classlib::TCustomForm* form, classlib::TIniFile* iniFile, const std::string& section);
void WriteFormPlacementReg(classlib::TCustomForm* form, classlib::TRegIniFile* iniFile,
                           const std::string& section);
void ReadFormPlacement(classlib::TCustomForm* form, classlib::TIniFile* iniFile, const std::string& section,
                       bool loadState, bool loadPosition);
void ReadFormPlacementReg(classlib::TCustomForm* form, classlib::TRegIniFile* iniFile,
                          const std::string& section, bool loadState, bool loadPosition);
void SaveFormPlacement(classlib::TCustomForm* form, const std::string& iniFileName, bool useRegistry);
void RestoreFormPlacement(classlib::TCustomForm* form, const std::string& iniFileName, bool useRegistry);
void WritePlacementValues(classlib::TCustomForm* form, classlib::TCustomIniFile* iniFile,
                          const std::string& section);
void ReadPlacementValues(classlib::TCustomForm* form, classlib::TCustomIniFile* iniFile,
                         const std::string& section, bool loadState, bool loadPosition);

// The forms of this program are never MDI main forms (Qt keeps no such window kind), so these
// raise EInvalidOperation "Cannot create form. No MDI forms are currently active".
void SaveMDIChildren(classlib::TCustomForm* mainForm, classlib::TIniFile* iniFile);
void SaveMDIChildrenReg(classlib::TCustomForm* mainForm, classlib::TRegIniFile* iniFile);
void RestoreMDIChildren(classlib::TCustomForm* mainForm, classlib::TIniFile* iniFile);
void RestoreMDIChildrenReg(classlib::TCustomForm* mainForm, classlib::TRegIniFile* iniFile);

// Column widths of a table, "Item<n>" in the table's default section.
void SaveGridLayout(QTableView* grid, classlib::TIniFile* iniFile);
void SaveGridLayoutReg(QTableView* grid, classlib::TRegIniFile* iniFile);
void RestoreGridLayout(QTableView* grid, classlib::TIniFile* iniFile);
void RestoreGridLayoutReg(QTableView* grid, classlib::TRegIniFile* iniFile);

// The first form on the screen of the class (or derived) and, when the caption is not null, with
// exactly that caption (an empty one matches any).
classlib::TCustomForm* FindFormOfClass(const QMetaObject& formClass, const QString* caption = nullptr);

template <class T>
T* FindForm() {
  return dynamic_cast<T*>(FindFormOfClass(T::staticMetaObject));
}

// Shows the form (made through the application when there is none) and returns it.
template <class T>
T* FindOrCreateShowForm(const QString& caption, bool restore) {
  T* form = dynamic_cast<T*>(FindFormOfClass(T::staticMetaObject, &caption));
  if (!form) {
    form = classlib::Application().CreateForm<T>();
    if (!caption.isEmpty()) form->SetCaption(caption);
  }
  if (restore && form->Widget()->isMinimized()) form->Widget()->showNormal();
  form->Show();
  return form;
}

template <class T>
T* FindShowForm(const QString& caption) {
  return FindOrCreateShowForm<T>(caption, true);
}

// Runs a new form modally and frees it; true for mrOk and mrYes.
template <class T>
bool ShowDialog() {
  classlib::FormPtr<T> form(new T());
  form->FinishCreate();
  const int result = form->ShowModal();
  return result == classlib::mrOk || result == classlib::mrYes;
}

template <class T>
T* InstantiateForm(T*& reference) {
  if (!reference) reference = classlib::Application().CreateForm<T>();
  return reference;
}

// The first name the mask gives for 0, 1, 2, ... that no file of the folder has, or empty. The
// mask's first "%d" (with optional width and precision, as in "%3d" or "%.3d") takes the
// number and "%%" stands for "%"; nothing else of the mask is a format.
std::string GetUniqueFileNameInDir(const std::string& path, const std::string& fileNameMask);

// Sends the message to every form (as a TMessageEvent, which window hooks see).
void AppBroadcast(unsigned msg, intptr_t wParam, intptr_t lParam);
// A Qt program has no separate application window whose task-bar button could be switched: no-op.
void AppTaskbarIcons(bool appOnly);

}  // namespace kit
