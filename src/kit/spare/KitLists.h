#pragma once
// The kit's list boxes: a text list box that keeps its horizontal scroll range at its widest item,
// a list box of our own with optional extent tracking, a grey selection while unfocused, owner
// drawing and measuring through events, and the check list box whose items carry a check state and
// an enabled flag. Qt changes a list's style in place, so what a window re-creation keeps in the
// class library (texts, objects, states, top and selected index) simply stays.
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "kit/KitCtrls.h"
#include "kit/KitUtils.h"
#include "kit/Placemnt.h"

namespace classlib {
class TCustomIniFile;
class TIniFile;
class TRegIniFile;
}  // namespace classlib

namespace kit {

class KitListEnums {
  Q_GADGET
 public:
  enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
  Q_ENUM(TListBoxStyle)
  enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
  Q_ENUM(TCheckBoxState)
  enum TCheckKind { ckCheckBoxes, ckRadioButtons, ckCheckMarks };
  Q_ENUM(TCheckKind)
};
using TListBoxStyle = KitListEnums::TListBoxStyle;
using TCheckBoxState = KitListEnums::TCheckBoxState;
using TCheckKind = KitListEnums::TCheckKind;

// The owner-draw state bits.
using TOwnerDrawState = unsigned;
inline constexpr TOwnerDrawState odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16;

using TDrawItemEvent = std::function<void(QWidget* Control, int Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(QWidget* Control, int Index, int& Height)>;
using TGetItemWidthEvent = std::function<void(QWidget* Control, int Index, int& Width)>;
using TChangeStateEvent = std::function<void(QObject* Sender, int Index)>;

class TKitCustomListBox;

// The items of a list box, kept in the widget: text, the caller's object and, for the check list
// box, the check state and enabled flag.
class TKitListBoxStrings {
 public:
  explicit TKitListBoxStrings(TKitCustomListBox* listBox) : ListBox(listBox) {}
  virtual ~TKitListBoxStrings() = default;
  TKitListBoxStrings(const TKitListBoxStrings&) = delete;
  TKitListBoxStrings& operator=(const TKitListBoxStrings&) = delete;

  int Count() const;
  // Index errors raise EStringListError "List index out of bounds (%d)".
  QString Strings(int index) const;
  void SetStrings(int index, const QString& text);
  intptr_t Objects(int index) const;
  void SetObjects(int index, intptr_t object);
  // With Sorted the text goes to its sorted place; returns its index.
  int Add(const QString& text);
  int AddObject(const QString& text, intptr_t object);
  void Insert(int index, const QString& text);
  void InsertObject(int index, const QString& text, intptr_t object);
  void Delete(int index);
  void Clear();
  int IndexOf(const QString& text) const;
  QStringList Texts() const;
  // Texts and objects of the other list (its check states stay behind).
  void Assign(const TKitListBoxStrings& source);
  void AddStrings(const QStringList& texts);
  // Updates nest; the list is repainted when the last one ends.
  void BeginUpdate();
  void EndUpdate();
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);

  TKitCustomListBox* ListBox;

 private:
  int updateCount_ = 0;
};

class TKitCustomListBox : public QListWidget, public classlib::TLoadable {
  Q_OBJECT
  Q_PROPERTY(bool AutoScroll READ AutoScroll WRITE SetAutoScroll)
  Q_PROPERTY(classlib::FormEnums::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
  Q_PROPERTY(bool ExtendedSelect READ ExtendedSelect WRITE SetExtendedSelect)
  Q_PROPERTY(bool GraySelection READ GraySelection WRITE SetGraySelection)
  Q_PROPERTY(bool IntegralHeight READ IntegralHeight WRITE SetIntegralHeight)
  Q_PROPERTY(int ItemHeight READ GetItemHeight WRITE SetItemHeight)
  Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
  Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
  Q_PROPERTY(kit::KitListEnums::TListBoxStyle Style READ Style WRITE SetStyle)
  Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
  Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(QStringList Items READ ItemTexts WRITE SetItemTexts)

 public:
  explicit TKitCustomListBox(QWidget* owner = nullptr);
  ~TKitCustomListBox() override;

  TKitListBoxStrings& Items() { return *items_; }
  const TKitListBoxStrings& Items() const { return *items_; }
  QStringList ItemTexts() const { return items_->Texts(); }
  void SetItemTexts(const QStringList& texts);
  // Copies texts and objects (a subclass adds what its items carry).
  virtual void SetItems(const TKitListBoxStrings& source);

  bool AutoScroll() const { return autoScroll_; }
  // Compared with the effective value (stored flag and no columns): an equal value changes nothing.
  void SetAutoScroll(bool value);
  bool EffectiveAutoScroll() const { return autoScroll_ && columns_ == 0; }
  classlib::TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(classlib::TBorderStyle value);
  int Columns() const { return columns_; }
  void SetColumns(int value);
  bool ExtendedSelect() const { return extendedSelect_; }
  void SetExtendedSelect(bool value);
  bool GraySelection() const { return graySelection_; }
  void SetGraySelection(bool value);
  bool IntegralHeight() const { return integralHeight_; }
  void SetIntegralHeight(bool value) { integralHeight_ = value; }
  // The stored height of owner-drawn items; values below 1 are ignored.
  void SetItemHeight(int value);
  int StoredItemHeight() const { return itemHeight_; }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  bool Sorted() const { return sorted_; }
  // Sorting in place keeps the top and selected index numbers.
  void SetSorted(bool value);
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle value);
  int TabWidth() const { return tabWidth_; }
  void SetTabWidth(int value);
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  void SetTabStop(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus); }
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  int GetItemIndex() const;
  void SetItemIndex(int index);
  int GetSelCount() const;
  bool GetSelected(int index) const;
  void SetSelected(int index, bool value);
  int GetTopIndex() const;
  void SetTopIndex(int index);
  int ItemAtPos(QPoint pos, bool existing) const;
  TRect ItemRect(int index) const;
  void Clear() { items_->Clear(); }
  // Draws text at (x, y) on the canvas, expanding tabs by TabWidth.
  void DefaultDrawText(int x, int y, const QString& text);
  virtual int GetItemHeight() const;
  virtual int GetItemWidth(int index);
  void ResetHorizontalExtent();
  void SetHorizontalExtent();
  int WidestItem() const { return widestItem_; }
  // The horizontal scroll range the list has now.
  int HorizontalExtent() const { return horizontalExtent_; }
  // The canvas: the painter while an item is drawn, else none.
  QPainter* Canvas() const { return canvas_; }
  // The tab stop in pixels (0 without tab width).
  int TabStopPixels() const;

  TDrawItemEvent OnDrawItem() const { return onDrawItem_; }
  void SetOnDrawItem(TDrawItemEvent handler);
  TGetItemWidthEvent OnGetItemWidth() const { return onGetItemWidth_; }
  void SetOnGetItemWidth(TGetItemWidthEvent handler);
  TMeasureItemEvent OnMeasureItem;
  classlib::TNotifyEvent OnClick;
  classlib::TNotifyEvent OnDblClick;

  // Item hooks of the list; the check list box keeps its states through them.
  virtual void ItemAdded(int index);
  virtual void ItemDeleting(int index);
  virtual void ItemsClearing();

  // The painting of one item with the selection colours; for the view's delegate.
  void PaintItem(QPainter& painter, const QRect& rect, int index, bool selected, bool focused);
  virtual int MeasureItemHeight(int index);
  // Pixels at an item's left kept out of its drawing rectangle (the check list box's check).
  virtual int ItemInset() const { return 0; }
  // The item height the view uses now.
  int RowHeight(int index);

 protected:
  virtual std::unique_ptr<TKitListBoxStrings> CreateItemList();
  virtual void DrawItem(int index, TRect rect, TOwnerDrawState state);
  virtual void MeasureItem(int index, int& height);
  // The text's width in pixels, tabs expanded.
  int TextWidth(const QString& text) const;
  void Relayout();
  // Makes the item list; subclasses call it from their constructor to get their own kind.
  void MakeItems() { items_ = CreateItemList(); }
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

  QPainter* canvas_ = nullptr;

 private:
  friend class TKitListBoxStrings;
  void ApplySelectionMode();
  void ApplyColumns();
  void ScrollToStart();
  int SortedPlace(const QString& text) const;

  std::unique_ptr<TKitListBoxStrings> items_;
  classlib::TBorderStyle borderStyle_ = classlib::TBorderStyle::bsSingle;
  int columns_ = 0;
  int itemHeight_ = 16;
  TListBoxStyle style_ = TListBoxStyle::lbStandard;
  bool integralHeight_ = false;
  bool multiSelect_ = false;
  bool sorted_ = false;
  bool extendedSelect_ = true;
  int tabWidth_ = 0;
  bool autoScroll_ = false;
  bool graySelection_ = false;
  int widestItem_ = 0;
  int horizontalExtent_ = 0;
  TColor color_ = classlib::clWindow;
  TDrawItemEvent onDrawItem_;
  TGetItemWidthEvent onGetItemWidth_;
};

// The plain text list box: the extent always follows the widest item.
class TTextListBox : public TKitCustomListBox {
  Q_OBJECT
 public:
  explicit TTextListBox(QWidget* owner = nullptr);
};

// ---------------------------------------------------------------- check list box

// The items of a check list box: exchanging and moving carry state and enabled flag along.
class TCheckListBoxStrings : public TKitListBoxStrings {
 public:
  using TKitListBoxStrings::TKitListBoxStrings;
  void Exchange(int index1, int index2) override;
  void Move(int curIndex, int newIndex) override;
};

// The shared picture strip of the check images: 6 columns (enabled unchecked, checked, grayed,
// then the same disabled) by 3 rows (check boxes, radio buttons, check marks) of 16 x 13 cells on
// magenta, drawn with the style on first call.
TBitmap* CheckBitmap();
void FreeCheckBitmap();

// The class library's form-stream values, enough for the check list box's own properties.
class TValueWriter {
 public:
  void WriteInteger(int32_t value);
  void WriteBoolean(bool value);
  void WriteString(const std::string& value);
  void WriteListBegin();
  void WriteListEnd();
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what TValueWriter writes; every read checks the bytes left and raises EReadError
// ("Stream read error") on a short or mistyped value.
class TValueReader {
 public:
  explicit TValueReader(std::string bytes) : bytes_(std::move(bytes)) {}
  int32_t ReadInteger();
  bool ReadBoolean();
  std::string ReadString();
  void ReadListBegin();
  void ReadListEnd();
  bool EndOfList();
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  uint8_t Next();
  uint8_t Peek() const;
  std::string bytes_;
  size_t pos_ = 0;
};

// A component's defined properties, each a named value stream.
struct TDefinedProperty {
  std::string Name;
  std::string Data;
};

class TKitCheckListBox : public TKitCustomListBox {
  Q_OBJECT
  Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE SetAllowGrayed)
  Q_PROPERTY(kit::KitListEnums::TCheckKind CheckKind READ CheckKind WRITE SetCheckKind)
  Q_PROPERTY(int CheckedIndex READ GetCheckedIndex WRITE SetCheckedIndex)
  Q_PROPERTY(QStringList Items READ ItemTexts WRITE SetItemTexts STORED false)

 public:
  explicit TKitCheckListBox(QWidget* owner = nullptr);
  ~TKitCheckListBox() override;

  bool AllowGrayed() const;
  void SetAllowGrayed(bool value) { allowGrayed_ = value; }
  TCheckKind CheckKind() const { return checkKind_; }
  void SetCheckKind(TCheckKind value);
  TCheckBoxState GetState(int index) const;
  void SetState(int index, TCheckBoxState state);
  bool GetChecked(int index) const;
  void SetChecked(int index, bool checked);
  bool GetItemEnabled(int index) const;
  void SetItemEnabled(int index, bool value);
  int GetCheckedIndex() const;
  void SetCheckedIndex(int value);
  int GetCheckWidth() const { return CellWidth + 2; }
  // Every enabled item takes the state (check boxes and check marks only).
  void ApplyState(TCheckBoxState state, bool enabledOnly);
  void ToggleClickCheck(int index);
  void UpdateCheckStates();
  void InvalidateCheck(int index);
  void InvalidateItem(int index);
  void SetItems(const TKitListBoxStrings& source) override;

  // The stored form: "Count" and "Item<i>" = state in one section (the component's default
  // section for the four public forms).
  void SaveStates(classlib::TIniFile& storage);
  void RestoreStates(classlib::TIniFile& storage);
  void SaveStatesReg(classlib::TRegIniFile& storage);
  void RestoreStatesReg(classlib::TRegIniFile& storage);
  void InternalSaveStates(classlib::TCustomIniFile& storage, const std::string& section);
  void InternalRestoreStates(classlib::TCustomIniFile& storage, const std::string& section);
  // The placement component whose saving and restoring carry the states along.
  TFormPlacement* GetStorage() const;
  void SetStorage(TFormPlacement* storage);
  void IniSave();
  void IniLoad();

  // The form stream: "InternalVersion" (without an ancestor) and "Strings" when there is
  // something to write (see WriteProperties).
  std::vector<TDefinedProperty> WriteProperties(const TKitCheckListBox* ancestor = nullptr) const;
  void ReadProperties(const std::vector<TDefinedProperty>& properties);
  void Loaded() override;
  bool Reading() const { return reading_; }

  int CellWidth = 16;
  int CellHeight = 13;
  int StreamVersion = 0;
  classlib::TNotifyEvent OnClickCheck;
  TChangeStateEvent OnStateChange;

  void ResetItemHeight();
  int GetItemHeight() const override;
  int GetItemWidth(int index) override;
  int ItemInset() const override { return GetCheckWidth(); }
  int MeasureItemHeight(int index) override;

 protected:
  std::unique_ptr<TKitListBoxStrings> CreateItemList() override;
  void DrawItem(int index, TRect rect, TOwnerDrawState state) override;
  virtual void ClickCheck();
  virtual void ChangeItemState(int index);
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  friend class TCheckListBoxStrings;
  void CheckIndex(int index) const;
  void DrawCheck(const TRect& area, TCheckBoxState state, bool enabled);
  void ReadCheckData(TValueReader& reader);
  void WriteCheckData(TValueWriter& writer) const;
  void SetStoredState(int index, int state);
  int StoredState(int index) const;

  bool allowGrayed_ = false;
  TCheckKind checkKind_ = TCheckKind::ckCheckBoxes;
  bool forcingStates_ = false;
  bool reading_ = false;
  TIniLink iniLink_;
  TBitmap checkImage_;
};

}  // namespace kit
