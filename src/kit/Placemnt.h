#pragma once
// Form placement and form storage: components that keep a form's state between runs without code
// in the form. TFormPlacement takes over the form's OnShow, OnCloseQuery and OnDestroy when the
// form has been built (its Loaded pass), restores on every show and saves when the form may close
// or is destroyed; TFormStorage also keeps chosen published properties of the form's components
// ("Len.Value") and a collection of named values.
//
// Create the component in the form's constructor (after the form's own handlers and the form
// component) and set StoredProps there; FinishCreate (or the first show) runs the takeover.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/IniFiles.h"
#include "kit/KitHook.h"
#include "kit/KitProps.h"

namespace kit {

class TFormPlacement;

// The eight tracking values of a form. Qt lets a window's minimum and maximum size be limited;
// it has no maximised size or position of its own, so those four values are kept but not applied.
class TWinMinMaxInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(int MaxPosLeft READ MaxPosLeft WRITE SetMaxPosLeft)
  Q_PROPERTY(int MaxPosTop READ MaxPosTop WRITE SetMaxPosTop)
  Q_PROPERTY(int MaxSizeHeight READ MaxSizeHeight WRITE SetMaxSizeHeight)
  Q_PROPERTY(int MaxSizeWidth READ MaxSizeWidth WRITE SetMaxSizeWidth)
  Q_PROPERTY(int MaxTrackHeight READ MaxTrackHeight WRITE SetMaxTrackHeight)
  Q_PROPERTY(int MaxTrackWidth READ MaxTrackWidth WRITE SetMaxTrackWidth)
  Q_PROPERTY(int MinTrackHeight READ MinTrackHeight WRITE SetMinTrackHeight)
  Q_PROPERTY(int MinTrackWidth READ MinTrackWidth WRITE SetMinTrackWidth)
 public:
  explicit TWinMinMaxInfo(TFormPlacement* owner);
  int GetMinMaxInfo(int index) const;
  void SetMinMaxInfo(int index, int value);
  bool DefaultMinMaxInfo() const;
  void Assign(const TWinMinMaxInfo& other);

  int MaxPosLeft() const { return GetMinMaxInfo(0); }
  int MaxPosTop() const { return GetMinMaxInfo(1); }
  int MaxSizeHeight() const { return GetMinMaxInfo(2); }
  int MaxSizeWidth() const { return GetMinMaxInfo(3); }
  int MaxTrackHeight() const { return GetMinMaxInfo(4); }
  int MaxTrackWidth() const { return GetMinMaxInfo(5); }
  int MinTrackHeight() const { return GetMinMaxInfo(6); }
  int MinTrackWidth() const { return GetMinMaxInfo(7); }
  void SetMaxPosLeft(int v) { SetMinMaxInfo(0, v); }
  void SetMaxPosTop(int v) { SetMinMaxInfo(1, v); }
  void SetMaxSizeHeight(int v) { SetMinMaxInfo(2, v); }
  void SetMaxSizeWidth(int v) { SetMinMaxInfo(3, v); }
  void SetMaxTrackHeight(int v) { SetMinMaxInfo(4, v); }
  void SetMaxTrackWidth(int v) { SetMinMaxInfo(5, v); }
  void SetMinTrackHeight(int v) { SetMinMaxInfo(6, v); }
  void SetMinTrackWidth(int v) { SetMinMaxInfo(7, v); }

 private:
  TFormPlacement* owner_;
  int values_[8] = {};
};

// Lets another object save and load its own data together with a placement.
class TIniLink {
 public:
  TIniLink() = default;
  virtual ~TIniLink();
  TIniLink(const TIniLink&) = delete;
  TIniLink& operator=(const TIniLink&) = delete;

  TFormPlacement* Storage() const { return storage_; }
  void SetStorage(TFormPlacement* storage);
  // The placement's open INI or registry object, else null.
  classlib::TCustomIniFile* IniObject() const;
  // The placement's own IniSection (not its default) and "\", or empty.
  std::string RootSection() const;

  std::function<void(TIniLink* sender)> OnSave;
  std::function<void(TIniLink* sender)> OnLoad;
  virtual void SaveToIni();
  virtual void LoadFromIni();

 private:
  friend class TFormPlacement;
  TFormPlacement* storage_ = nullptr;
};

class TFormPlacement : public classlib::TComponent {
  Q_OBJECT
 public:
  enum TPlacementOption { fpState = 1, fpPosition = 2, fpActiveControl = 4 };
  Q_DECLARE_FLAGS(TPlacementOptions, TPlacementOption)
  Q_FLAG(TPlacementOptions)
  enum TPlacementOperation { poSave, poRestore };
  Q_ENUM(TPlacementOperation)
  // Linux keeps one registry hive, the user's; every root reads and writes it.
  enum TPlacementRegRoot {
    prCurrentUser,
    prLocalMachine,
    prCurrentConfig,
    prClassesRoot,
    prUsers,
    prDynData
  };
  Q_ENUM(TPlacementRegRoot)

 private:
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(QString IniFileName READ IniFileName WRITE SetIniFileName)
  Q_PROPERTY(QString IniSection READ IniSection WRITE SetIniSection)
  Q_PROPERTY(kit::TWinMinMaxInfo* MinMaxInfo READ MinMaxInfo)
  Q_PROPERTY(TPlacementOptions Options READ Options WRITE SetOptions)
  Q_PROPERTY(bool PreventResize READ PreventResize WRITE SetPreventResize)
  Q_PROPERTY(TPlacementRegRoot RegistryRoot READ RegistryRoot WRITE SetRegistryRoot)
  Q_PROPERTY(bool UseRegistry READ UseRegistry WRITE SetUseRegistry)
  Q_PROPERTY(int Version READ Version WRITE SetVersion)

 public:
  explicit TFormPlacement(QObject* owner);
  ~TFormPlacement() override;

  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  QString IniFileName() const { return iniFileName_; }
  void SetIniFileName(const QString& name) { iniFileName_ = name; }
  QString IniSection() const { return iniSection_; }
  void SetIniSection(const QString& section) { iniSection_ = section; }
  TWinMinMaxInfo* MinMaxInfo() const { return minMaxInfo_; }
  void SetWinMinMaxInfo(const TWinMinMaxInfo& info) { minMaxInfo_->Assign(info); }
  TPlacementOptions Options() const { return options_; }
  void SetOptions(TPlacementOptions options) { options_ = options; }
  bool PreventResize() const { return preventResize_; }
  void SetPreventResize(bool value);
  TPlacementRegRoot RegistryRoot() const { return registryRoot_; }
  void SetRegistryRoot(TPlacementRegRoot root) { registryRoot_ = root; }
  bool UseRegistry() const { return useRegistry_; }
  void SetUseRegistry(bool value) { useRegistry_ = value; }
  int Version() const { return version_; }
  void SetVersion(int version) { version_ = version; }

  classlib::TNotifyEvent OnSavePlacement;
  classlib::TNotifyEvent OnRestorePlacement;

  void Loaded() override;
  void SaveFormPlacement();
  void RestoreFormPlacement();
  std::string ReadString(const std::string& ident, const std::string& defaultValue);
  void WriteString(const std::string& ident, const std::string& value);
  int32_t ReadInteger(const std::string& ident, int32_t defaultValue);
  void WriteInteger(const std::string& ident, int32_t value);
  // Erases the own section and its subsections ("<section>.<name>" and "<section>\<name>").
  void EraseSections();
  classlib::TCustomIniFile* GetIniFile() const;
  classlib::TCustomForm* GetForm() const { return OwnerForm(); }
  // The effective names: the stored ones, else the defaults.
  std::string GetIniFileName() const;
  std::string GetIniSection() const;
  bool Saved() const { return saved_; }
  bool Restored() const { return restored_; }

  void AddLink(TIniLink* link);
  void RemoveLink(TIniLink* link);
  void MinMaxInfoModified();

 protected:
  virtual void SavePlacement();
  virtual void RestorePlacement();
  virtual std::string DoReadString(const std::string& section, const std::string& ident,
                                   const std::string& def);
  virtual void DoWriteString(const std::string& section, const std::string& ident, const std::string& value);
  virtual void Save();
  virtual void Restore();

  bool restored_ = false;

 private:
  friend class TIniLink;
  // Opens the storage for one operation unless one is open; closes what it opened.
  class Storage {
   public:
    Storage(TFormPlacement* placement, bool readOnly);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

   private:
    TFormPlacement* placement_;
    bool opened_;
  };

  void IniNeeded(bool readOnly);
  void IniFree();
  void SetEvents();
  void RestoreEvents();
  void FormShow(QObject* sender);
  void FormCloseQuery(QObject* sender, bool& canClose);
  void FormDestroy(QObject* sender);
  void NotifyLinks(TPlacementOperation operation);
  void CheckToggleHook();
  void UpdatePreventResize();
  void WndMessage(QObject* sender, TMessage& msg, bool& handled);
  void ApplyLimits();

  bool active_ = true;
  QString iniFileName_;
  QString iniSection_;
  std::unique_ptr<classlib::TIniFile> iniFile_;
  bool useRegistry_ = false;
  std::unique_ptr<classlib::TRegIniFile> regIniFile_;
  TPlacementRegRoot registryRoot_ = prCurrentUser;
  std::vector<TIniLink*> links_;
  TPlacementOptions options_;
  int version_ = 0;
  bool saved_ = false;
  bool destroying_ = false;
  bool preventResize_ = false;
  TWinMinMaxInfo* minMaxInfo_;
  bool defaultMaximize_ = false;
  TKitWindowHook* winHook_;
  bool eventsTaken_ = false;
  bool loading_ = true;
  bool limitsApplied_ = false;
  classlib::TNotifyEvent savedOnShow_;
  classlib::TNotifyEvent savedOnDestroy_;
  classlib::TCloseQueryEvent savedOnCloseQuery_;
};

class TFormStorage;
class TStoredValues;

// A named value kept with the form storage; with a KeyString it is stored XOR-encoded.
class TStoredValue : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetDisplayName)
  Q_PROPERTY(QVariant Value READ Value WRITE SetValue)
  Q_PROPERTY(QString KeyString READ KeyString WRITE SetKeyString)
 public:
  explicit TStoredValue(TStoredValues* collection);
  QString Name() const { return name_; }
  // Raises Exception "String list does not allow duplicates" for a name another item has.
  void SetDisplayName(const QString& name);
  QString GetDisplayName() const;
  QVariant Value() const { return value_; }
  void SetValue(const QVariant& value) { value_ = value; }
  QString KeyString() const { return keyString_; }
  void SetKeyString(const QString& key) { keyString_ = key; }
  void Assign(const QObject* source);
  void Clear() { value_ = QVariant(); }

  std::function<void(TStoredValue* sender, QVariant& value)> OnSave;
  std::function<void(TStoredValue* sender, QVariant& value)> OnRestore;
  virtual void Save();
  virtual void Restore();

 private:
  TStoredValues* collection_;
  QString name_;
  QVariant value_;
  QString keyString_;
};

class TStoredValues : public QObject, public TCollectionAccess {
  Q_OBJECT
 public:
  explicit TStoredValues(TFormStorage* storage);
  ~TStoredValues() override;
  TFormStorage* Storage() const { return storage_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TStoredValue* Items(int index) const;
  TStoredValue* Add();
  int IndexOf(const QString& name) const;
  TStoredValue* Values(const QString& name) const;
  void SetValues(const QString& name, const TStoredValue* value);
  QVariant StoredValue(const QString& name) const;
  void SetStoredValue(const QString& name, const QVariant& value);
  virtual void SaveValues();
  virtual void RestoreValues();

  int ItemCount() const override { return Count(); }
  QObject* ItemObject(int index) const override { return Items(index); }
  void ClearItems() override;
  QObject* AddItem() override { return Add(); }

 private:
  TFormStorage* storage_;
  std::vector<TStoredValue*> items_;
};

class TFormStorage : public TFormPlacement {
  Q_OBJECT
  Q_PROPERTY(QStringList StoredProps READ StoredProps WRITE SetStoredProps)
  Q_PROPERTY(kit::TStoredValues* StoredValues READ StoredValues)
 public:
  explicit TFormStorage(QObject* owner);
  ~TFormStorage() override;

  QStringList StoredProps() const;
  void SetStoredProps(const QStringList& props);
  TStoredValues* StoredValues() const { return storedValues_; }
  QVariant StoredValue(const QString& name) const { return storedValues_->StoredValue(name); }
  void SetStoredValue(const QString& name, const QVariant& value) {
    storedValues_->SetStoredValue(name, value);
  }

  void Loaded() override;
  // Writes StoredProps with the components' current names.
  void WriteState();

 protected:
  void SavePlacement() override;
  void RestorePlacement() override;
  virtual void SaveProperties();
  virtual void RestoreProperties();

 private:
  TStoredItems storedProps_;
  TStoredValues* storedValues_;
  bool loaded_ = false;
};

}  // namespace kit

Q_DECLARE_OPERATORS_FOR_FLAGS(kit::TFormPlacement::TPlacementOptions)
