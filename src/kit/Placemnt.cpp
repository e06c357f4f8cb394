/*
 * Keeps a form's position, state and chosen values in an INI file or registry key between runs.
 * TFormPlacement takes the form's OnShow, OnCloseQuery and OnDestroy handlers in its first Loaded
 * pass. It restores on each show and saves when the form may close or is destroyed, then chains to
 * the handlers it took. Every read or write opens the storage through a Storage guard unless one
 * is already open, so a whole save or restore shares one file object. TIniLink objects and the
 * window-limit hook hang off the same placement. TFormStorage also saves component properties and
 * a TStoredValues collection in the same pass.
 */
#include "kit/Placemnt.h"

#include <QWidget>
#include <algorithm>

#include "classlib/Exceptions.h"
#include "kit/Apputils.h"
#include "kit/Strutils.h"
#include "platform/Text.h"

namespace kit {

// ---------------------------------------------------------------- tracking values

TWinMinMaxInfo::TWinMinMaxInfo(TFormPlacement* owner) : QObject(owner), owner_(owner) {}

int TWinMinMaxInfo::GetMinMaxInfo(int index) const {
  // Indexes outside 0..7 read as 0, the same as an unset value.
  return index >= 0 && index < 8 ? values_[index] : 0;
}

void TWinMinMaxInfo::SetMinMaxInfo(int index, int value) {
  // Writing an equal value changes nothing and does not notify the owner, so the hook is not
  // rechecked.
  if (index < 0 || index >= 8 || values_[index] == value) return;
  values_[index] = value;
  // Lets the placement turn its window hook on or off and reapply the size limits.
  if (owner_) owner_->MinMaxInfoModified();
}

bool TWinMinMaxInfo::DefaultMinMaxInfo() const {
  // All eight values at zero means no limits are set. CheckToggleHook and ApplyLimits decide from
  // this.
  return std::all_of(std::begin(values_), std::end(values_), [](int v) { return v == 0; });
}

void TWinMinMaxInfo::Assign(const TWinMinMaxInfo& other) {
  std::copy(std::begin(other.values_), std::end(other.values_), std::begin(values_));
  // Unlike SetMinMaxInfo, this always notifies, even when the copied values equal the old ones.
  if (owner_) owner_->MinMaxInfoModified();
}

// ---------------------------------------------------------------- links

TIniLink::~TIniLink() {
  // The handlers are dropped, then the link leaves its placement's list, so the placement never
  // calls a destroyed link.
  OnSave = nullptr;
  OnLoad = nullptr;
  SetStorage(nullptr);
}

void TIniLink::SetStorage(TFormPlacement* storage) {
  // storage_ is set only by AddLink and RemoveLink, so this moves the link from the old
  // placement's list to the new one. Passing null only detaches it.
  if (storage == storage_) return;
  if (storage_) storage_->RemoveLink(this);
  if (storage) storage->AddLink(this);
}

classlib::TCustomIniFile* TIniLink::IniObject() const {
  return storage_ ? storage_->GetIniFile() : nullptr;
}

std::string TIniLink::RootSection() const {
  if (!storage_ || storage_->IniSection().isEmpty()) return {};
  // For example, IniSection "Main" gives "Main\".
  return storage_->IniSection().toStdString() + "\\";
}

void TIniLink::SaveToIni() {
  if (OnSave) OnSave(this);
}

void TIniLink::LoadFromIni() {
  if (OnLoad) OnLoad(this);
}

// ---------------------------------------------------------------- placement

TFormPlacement::TFormPlacement(QObject* owner)
    : classlib::TComponent(owner),
      options_(OwnerForm() ? TPlacementOptions(fpState | fpPosition) : TPlacementOptions()),
      minMaxInfo_(new TWinMinMaxInfo(this)),
      winHook_(new TKitWindowHook(this)) {
  // The hook calls back after each window message, and the call is routed to WndMessage for the
  // size limits.
  winHook_->AfterMessage = [this](QObject* sender, TMessage& msg, bool& handled) {
    WndMessage(sender, msg, handled);
  };
}

TFormPlacement::~TFormPlacement() {
  // The order is: close the file, detach every link (each RemoveLink clears that link's storage_),
  // stop the hook, and give the form its own handlers back.
  IniFree();
  while (!links_.empty()) RemoveLink(links_.back());
  winHook_->SetActive(false);
  RestoreEvents();
}

TFormPlacement::Storage::Storage(TFormPlacement* placement, bool readOnly)
    : placement_(placement), opened_(!placement->GetIniFile()) {
  if (opened_) placement_->IniNeeded(readOnly);
}

TFormPlacement::Storage::~Storage() {
  if (opened_) placement_->IniFree();
}

void TFormPlacement::IniNeeded(bool) {
  // Does nothing when a file object already exists; the readOnly flag is not used.
  if (GetIniFile()) return;
  // Opening a registry key makes it when it is missing, also for reading.
  if (useRegistry_)
    regIniFile_ = std::make_unique<classlib::TRegIniFile>(GetIniFileName());
  else
    iniFile_ = std::make_unique<classlib::TIniFile>(GetIniFileName());
}

void TFormPlacement::IniFree() {
  iniFile_.reset();
  regIniFile_.reset();
}

classlib::TCustomIniFile* TFormPlacement::GetIniFile() const {
  // Prefers the registry object under UseRegistry, then the INI object. If UseRegistry was
  // switched off while a registry object was open, that object is still returned.
  if (useRegistry_ && regIniFile_) return regIniFile_.get();
  if (iniFile_) return iniFile_.get();
  return regIniFile_.get();
}

std::string TFormPlacement::GetIniFileName() const {
  // An explicit name wins; otherwise the default registry key or default INI name is used, chosen
  // by UseRegistry.
  if (!iniFileName_.isEmpty()) return iniFileName_.toStdString();
  return useRegistry_ ? GetDefaultIniRegKey() : GetDefaultIniName();
}

std::string TFormPlacement::GetIniSection() const {
  if (!iniSection_.isEmpty()) return iniSection_.toStdString();
  return GetDefaultSection(Owner());
}

void TFormPlacement::Loaded() {
  const bool wasLoading = loading_;
  loading_ = false;
  // The handlers are taken only on the first Loaded. Once loading_ is false, MinMaxInfoModified
  // and UpdatePreventResize recheck the hook at once.
  if (wasLoading) SetEvents();
  CheckToggleHook();
}

void TFormPlacement::SetEvents() {
  classlib::TCustomForm* form = OwnerForm();
  // eventsTaken_ stops a second takeover, which would save the placement's own handlers as the
  // form's.
  if (!form || eventsTaken_) return;
  savedOnShow_ = std::move(form->OnShow);
  savedOnCloseQuery_ = std::move(form->OnCloseQuery);
  savedOnDestroy_ = std::move(form->OnDestroy);
  form->OnShow = [this](QObject* sender) { FormShow(sender); };
  form->OnCloseQuery = [this](QObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  form->OnDestroy = [this](QObject* sender) { FormDestroy(sender); };
  eventsTaken_ = true;
  // Records whether the form had a maximize icon, so UpdatePreventResize can give it back.
  defaultMaximize_ = form->BorderIcons() & (1u << classlib::TCustomForm::biMaximize);
  if (preventResize_) UpdatePreventResize();
}

void TFormPlacement::RestoreEvents() {
  classlib::TCustomForm* form = OwnerForm();
  if (!form || !eventsTaken_) return;
  form->OnShow = std::move(savedOnShow_);
  form->OnCloseQuery = std::move(savedOnCloseQuery_);
  form->OnDestroy = std::move(savedOnDestroy_);
  eventsTaken_ = false;
}

void TFormPlacement::FormShow(QObject* sender) {
  if (active_) {
    try {
      // Restoring runs before the form's own OnShow, so that handler sees the restored placement.
      // An exception goes to the application handler and the show goes on.
      RestoreFormPlacement();
    } catch (...) {
      classlib::Application().HandleException(this);
    }
  }
  if (const classlib::TNotifyEvent handler = savedOnShow_) handler(sender);
}

void TFormPlacement::FormCloseQuery(QObject* sender, bool& canClose) {
  // The form's own handler runs first and may clear canClose. The save happens only when closing
  // is allowed and the window has a handle.
  if (const classlib::TCloseQueryEvent handler = savedOnCloseQuery_) handler(sender, canClose);
  if (canClose && active_ && OwnerForm() && OwnerForm()->HandleAllocated()) {
    try {
      SaveFormPlacement();
    } catch (...) {
      classlib::Application().HandleException(this);
    }
  }
}

void TFormPlacement::FormDestroy(QObject* sender) {
  // Skips the save when one already ran, for example from the close query. destroying_ makes
  // SavePlacement write Visible as true.
  if (active_ && !saved_) {
    destroying_ = true;
    try {
      SaveFormPlacement();
    } catch (...) {
      classlib::Application().HandleException(this);
    }
    destroying_ = false;
  }
  if (const classlib::TNotifyEvent handler = savedOnDestroy_) handler(sender);
}

void TFormPlacement::RestoreFormPlacement() {
  // Clearing saved_ means a later destroy saves again.
  saved_ = false;
  {
    Storage storage(this, true);
    if (ReadInteger("FormVersion", 0) >= version_) {
      RestorePlacement();
      restored_ = true;
      Restore();
      classlib::TCustomForm* form = OwnerForm();
      if ((options_ & fpActiveControl) && form) {
        const std::string name = ReadString("ActiveControl", "");
        auto* control = qobject_cast<QWidget*>(form->FindComponent(QString::fromStdString(name)));
        // The control is focused only when a name was stored, the component exists, is a widget,
        // is enabled and takes focus.
        if (!name.empty() && control && control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
          form->SetActiveControl(control);
      }
    }
    restored_ = true;
  }
}

void TFormPlacement::SaveFormPlacement() {
  // An active placement that never restored does not overwrite what is stored.
  if (!restored_ && active_) return;
  // One writable storage stays open for the version, the placement, the links and the handler.
  Storage storage(this, false);
  WriteInteger("FormVersion", version_);
  SavePlacement();
  Save();
  saved_ = true;
}

void TFormPlacement::SavePlacement() {
  if (classlib::TCustomForm* form = OwnerForm()) {
    const std::string section = GetIniSection();
    if (options_ & (fpState | fpPosition)) {
      WritePlacementValues(form, GetIniFile(), section);
      // Visible is written true only during the save from FormDestroy; a save from a close query
      // writes false.
      IniWriteBool(GetIniFile(), section, "Visible", destroying_);
    }
    if ((options_ & fpActiveControl) && form->ActiveControl())
      IniWriteString(GetIniFile(), section, "ActiveControl",
                     form->ActiveControl()->objectName().toStdString());
  }
  // Links are notified after the form's own values are written, in the same open file.
  NotifyLinks(poSave);
}

void TFormPlacement::RestorePlacement() {
  if (classlib::TCustomForm* form = OwnerForm())
    ReadPlacementValues(form, GetIniFile(), GetIniSection(), options_.testFlag(fpState),
                        options_.testFlag(fpPosition));
  NotifyLinks(poRestore);
}

void TFormPlacement::Save() {
  // Save and Restore only run the user's handlers, after the placement and links are done.
  if (OnSavePlacement) OnSavePlacement(this);
}

void TFormPlacement::Restore() {
  if (OnRestorePlacement) OnRestorePlacement(this);
}

std::string TFormPlacement::DoReadString(const std::string& section, const std::string& ident,
                                         const std::string& def) {
  // A single read outside a save or restore opens and closes the file for that one value.
  Storage storage(this, true);
  return IniReadString(GetIniFile(), section, ident, def);
}

void TFormPlacement::DoWriteString(const std::string& section, const std::string& ident,
                                   const std::string& value) {
  Storage storage(this, false);
  IniWriteString(GetIniFile(), section, ident, value);
}

std::string TFormPlacement::ReadString(const std::string& ident, const std::string& defaultValue) {
  // ReadString and WriteString use the effective section, so an empty IniSection falls back to the
  // owner's default section.
  return DoReadString(GetIniSection(), ident, defaultValue);
}

void TFormPlacement::WriteString(const std::string& ident, const std::string& value) {
  DoWriteString(GetIniSection(), ident, value);
}

int32_t TFormPlacement::ReadInteger(const std::string& ident, int32_t defaultValue) {
  Storage storage(this, true);
  return IniReadInteger(GetIniFile(), GetIniSection(), ident, defaultValue);
}

void TFormPlacement::WriteInteger(const std::string& ident, int32_t value) {
  Storage storage(this, false);
  IniWriteInteger(GetIniFile(), GetIniSection(), ident, value);
}

void TFormPlacement::EraseSections() {
  if (GetIniFile()) return;
  Storage storage(this, false);
  const std::string own = GetIniSection();
  std::vector<std::string> sections;
  IniReadSections(GetIniFile(), sections);
  for (const std::string& name : sections) {
    // The own section and the sections below it; never one that merely begins like it.
    const bool below = name.size() > own.size() && name.compare(0, own.size(), own) == 0 &&
                       (name[own.size()] == '.' || name[own.size()] == '\\');
    // With own section "Main": "Main", "Main.Grid" and "Main\Cols" are erased, but "MainX" is
    // kept.
    if (name == own || below) IniEraseSection(GetIniFile(), name);
  }
}

void TFormPlacement::AddLink(TIniLink* link) {
  // There is no duplicate check: a link added twice is notified twice, and RemoveLink erases every
  // copy.
  links_.push_back(link);
  link->storage_ = this;
}

void TFormPlacement::RemoveLink(TIniLink* link) {
  link->storage_ = nullptr;
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TFormPlacement::NotifyLinks(TPlacementOperation operation) {
  // Iterates over a copy, so a link handler that adds or removes links does not disturb the loop.
  // Links added during the loop are not called this time.
  const std::vector<TIniLink*> links = links_;
  for (TIniLink* link : links) {
    if (operation == poSave)
      link->SaveToIni();
    else
      link->LoadFromIni();
  }
}

// ---------------------------------------------------------------- window limits

void TFormPlacement::MinMaxInfoModified() {
  // While loading, Loaded does this check once at the end.
  if (!loading_) CheckToggleHook();
}

void TFormPlacement::SetPreventResize(bool value) {
  // Ignored when there is no owning form.
  if (!OwnerForm() || value == preventResize_) return;
  preventResize_ = value;
  UpdatePreventResize();
}

void TFormPlacement::UpdatePreventResize() {
  classlib::TCustomForm* form = OwnerForm();
  if (!form) return;
  if (preventResize_) defaultMaximize_ = form->BorderIcons() & (1u << classlib::TCustomForm::biMaximize);
  const bool wasActive = active_;
  // active_ is off while the border icons change, so any FormShow, FormCloseQuery or FormDestroy
  // raised by the change skips restoring and saving.
  active_ = false;
  unsigned icons = form->BorderIcons();
  const unsigned maximize = 1u << classlib::TCustomForm::biMaximize;
  // Maximize is removed when resizing is prevented, when the form had no maximize icon, or for a
  // dialog border; otherwise it is put back.
  if (preventResize_ || !defaultMaximize_ || form->BorderStyle() == classlib::TBorderStyle::bsDialog)
    icons &= ~maximize;
  else
    icons |= maximize;
  form->SetBorderIcons(icons);
  active_ = wasActive;
  if (!loading_) CheckToggleHook();
}

void TFormPlacement::CheckToggleHook() {
  classlib::TCustomForm* form = OwnerForm();
  // The hook is wanted only when limits are set or resizing is prevented. ApplyLimits runs either
  // way, so turning limits off also clears them.
  const bool wanted = form && (!minMaxInfo_->DefaultMinMaxInfo() || preventResize_);
  if (wanted) {
    winHook_->SetWinControl(form->Widget());
    winHook_->SetActive(true);
  } else {
    winHook_->SetActive(false);
  }
  ApplyLimits();
}

void TFormPlacement::WndMessage(QObject*, TMessage& msg, bool&) {
  // Qt asks a window for no tracking sizes; the limits are put on the window whenever it shows.
  if (msg.Msg == QEvent::Show || msg.Msg == QEvent::WindowStateChange) ApplyLimits();
}

void TFormPlacement::ApplyLimits() {
  classlib::TCustomForm* form = OwnerForm();
  if (!form) return;
  QWidget* w = form->Widget();
  if (preventResize_) {
    // Prevented resizing pins the window at its current size.
    w->setFixedSize(w->size());
    limitsApplied_ = true;
    return;
  }
  if (minMaxInfo_->DefaultMinMaxInfo()) {
    // Limits are reset only if this code applied them, so sizes set elsewhere are left alone.
    if (limitsApplied_) {
      w->setMinimumSize(0, 0);
      w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      limitsApplied_ = false;
    }
    return;
  }
  const TWinMinMaxInfo& m = *minMaxInfo_;
  w->setMinimumSize(m.MinTrackWidth(), m.MinTrackHeight());
  // A zero maximum means no limit: MaxTrackWidth 0 with MaxTrackHeight 600 gives a maximum of
  // (QWIDGETSIZE_MAX, 600).
  w->setMaximumSize(m.MaxTrackWidth() ? m.MaxTrackWidth() : QWIDGETSIZE_MAX,
                    m.MaxTrackHeight() ? m.MaxTrackHeight() : QWIDGETSIZE_MAX);
  limitsApplied_ = true;
}

// ---------------------------------------------------------------- stored values

TStoredValue::TStoredValue(TStoredValues* collection) : QObject(collection), collection_(collection) {}

void TStoredValue::SetDisplayName(const QString& name) {
  // The duplicate check is case-insensitive and is skipped for an empty name or the same name in
  // another case, so "Font" can become "FONT".
  if (!name.isEmpty() && name.compare(name_, Qt::CaseInsensitive) != 0 && collection_ &&
      collection_->IndexOf(name) >= 0)
    throw classlib::Exception(classlib::texts::SDuplicateString);
  name_ = name;
}

QString TStoredValue::GetDisplayName() const {
  // An unnamed item shows its class name.
  return name_.isEmpty() ? QString::fromLatin1(metaObject()->className()) : name_;
}

void TStoredValue::Assign(const QObject* source) {
  // Only another TStoredValue is copied: its value, name and key, but not its handlers or
  // collection.
  const auto* other = qobject_cast<const TStoredValue*>(source);
  if (!other) return;
  value_ = other->value_;
  name_ = other->name_;
  keyString_ = other->keyString_;
}

void TStoredValue::Save() {
  TFormStorage* storage = collection_ ? collection_->Storage() : nullptr;
  if (!storage) return;
  QVariant value = value_;
  // OnSave may change the copy that is written, never value_. The value is stored as its text.
  if (OnSave) OnSave(this, value);
  std::string text = value.toString().toStdString();
  if (!keyString_.isEmpty()) text = XorEncode(keyString_.toStdString(), text);
  storage->WriteString(name_.toStdString(), text);
}

void TStoredValue::Restore() {
  TFormStorage* storage = collection_ ? collection_->Storage() : nullptr;
  if (!storage) return;
  std::string def = value_.toString().toStdString();
  // The default is encoded too, so decoding a missing entry gives back value_'s text.
  if (!keyString_.isEmpty()) def = XorEncode(keyString_.toStdString(), def);
  std::string text = storage->ReadString(name_.toStdString(), def);
  if (!keyString_.isEmpty()) text = XorDecode(keyString_.toStdString(), text);
  // The restored value is always a QString variant, so a number comes back as text.
  QVariant value(QString::fromStdString(text));
  if (OnRestore) OnRestore(this, value);
  value_ = value;
}

TStoredValues::TStoredValues(TFormStorage* storage) : QObject(storage), storage_(storage) {}

TStoredValues::~TStoredValues() = default;

TStoredValue* TStoredValues::Items(int index) const {
  if (index < 0 || index >= Count()) classlib::ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

TStoredValue* TStoredValues::Add() {
  // The collection owns the items; ClearItems deletes them.
  items_.push_back(new TStoredValue(this));
  return items_.back();
}

void TStoredValues::ClearItems() {
  for (TStoredValue* item : items_) delete item;
  items_.clear();
}

int TStoredValues::IndexOf(const QString& name) const {
  // A linear, case-insensitive search that returns the first match or -1.
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)]->Name().compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

TStoredValue* TStoredValues::Values(const QString& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)];
}

void TStoredValues::SetValues(const QString& name, const TStoredValue* value) {
  // Does nothing when no item has the name.
  if (TStoredValue* item = Values(name)) item->Assign(value);
}

QVariant TStoredValues::StoredValue(const QString& name) const {
  const TStoredValue* item = Values(name);
  return item ? item->Value() : QVariant();
}

void TStoredValues::SetStoredValue(const QString& name, const QVariant& value) {
  TStoredValue* item = Values(name);
  // A missing name gets a new item. The duplicate check in SetDisplayName cannot fail here,
  // because no item has the name.
  if (!item) {
    item = Add();
    item->SetDisplayName(name);
  }
  item->SetValue(value);
}

void TStoredValues::SaveValues() {
  for (TStoredValue* item : items_) item->Save();
}

void TStoredValues::RestoreValues() {
  for (TStoredValue* item : items_) item->Restore();
}

// ---------------------------------------------------------------- form storage

TFormStorage::TFormStorage(QObject* owner) : TFormPlacement(owner), storedValues_(new TStoredValues(this)) {}

TFormStorage::~TFormStorage() = default;

QStringList TFormStorage::StoredProps() const {
  QStringList list;
  // Only the text is given back; the resolved component pointers are not.
  for (const TStoredItem& item : storedProps_) list.push_back(QString::fromStdString(item.Text));
  return list;
}

void TFormStorage::SetStoredProps(const QStringList& props) {
  storedProps_.clear();
  // The pointers stay null until UpdateStoredList resolves them.
  for (const QString& p : props) storedProps_.push_back({p.toStdString(), nullptr});
  // Set once the form is built: resolved at once, as the Loaded pass would have.
  if (loaded_) UpdateStoredList(OwnerForm(), storedProps_, true);
}

void TFormStorage::Loaded() {
  // The base Loaded takes the form's handlers first; then the property list is resolved against
  // the built form.
  TFormPlacement::Loaded();
  loaded_ = true;
  UpdateStoredList(OwnerForm(), storedProps_, true);
}

void TFormStorage::WriteState() {
  // Passing false rewrites the stored entries with the components' current names.
  UpdateStoredList(OwnerForm(), storedProps_, false);
}

void TFormStorage::SavePlacement() {
  // The order is: form placement and links, then component properties, then named values.
  TFormPlacement::SavePlacement();
  SaveProperties();
  storedValues_->SaveValues();
}

void TFormStorage::RestorePlacement() {
  TFormPlacement::RestorePlacement();
  // restored_ is set before properties and values load, so a throw from RestoreValues still leaves
  // later saves free to write.
  restored_ = true;
  RestoreProperties();
  storedValues_->RestoreValues();
}

void TFormStorage::SaveProperties() {
  TPropsStorage storage;
  storage.Section = GetIniSection();
  storage.OnWriteString = [this](const std::string& section, const std::string& item,
                                 const std::string& value) { DoWriteString(section, item, value); };
  // Writes go through DoWriteString, which shares the file that SaveFormPlacement opened.
  storage.OnEraseSection = [this](const std::string& section) { IniEraseSection(GetIniFile(), section); };
  storage.StoreObjectsProps(OwnerForm(), storedProps_);
}

void TFormStorage::RestoreProperties() {
  TPropsStorage storage;
  storage.Section = GetIniSection();
  storage.OnReadString = [this](const std::string& section, const std::string& item, const std::string& def) {
    return DoReadString(section, item, def);
  };
  // One exception out of LoadObjectsProps ends the whole pass, so entries after it are not read.
  try {
    storage.LoadObjectsProps(OwnerForm(), storedProps_);
  } catch (...) {
    // Every property that cannot be set keeps its designed value.
  }
}

}  // namespace kit
