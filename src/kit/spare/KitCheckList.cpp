// The check list box: states and enabled flags in item roles, the check pictures, the form stream.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <algorithm>
#include <cstring>

#include "classlib/Exceptions.h"
#include "classlib/IniFiles.h"
#include "kit/Apputils.h"
#include "kit/spare/KitLists.h"

namespace kit {

namespace {

// Per-item data roles for the check state and the enabled flag. An item without the enabled role
// counts as enabled.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kEnabledRole = Qt::UserRole + 2;
// One cell of the check strip, which is 6 columns by 3 rows of these cells.
constexpr int kCellW = 16, kCellH = 13;
// Opaque magenta serves as the transparent key colour of the strip.
constexpr QRgb kMagenta = 0xFFFF00FFu;

// The function-local static holds the single strip shared by all boxes until FreeCheckBitmap.
std::unique_ptr<TBitmap>& CheckSlot() {
  static std::unique_ptr<TBitmap> slot;
  return slot;
}

// One cell drawn with the style on a see-through picture, then put on magenta: half-covered
// pixels become the picture's colour, the rest the transparent magenta, so no pink fringe remains.
void DrawCell(QImage& strip, int col, int row) {
  QImage cell(kCellW, kCellH, QImage::Format_ARGB32);
  cell.fill(Qt::transparent);
  {
    QPainter p(&cell);
    // Columns 0 to 2 hold the enabled unchecked, checked and grayed cells, and columns 3 to 5 the
    // disabled ones. Row 0 holds check boxes, row 1 radio buttons, and row 2 bare marks.
    const int state = col % 3;
    const bool enabled = col < 3;
    QStyle* style = QApplication::style();
    QStyleOptionButton opt;
    // The 13 by 13 indicator sits one pixel in from the left of the 16-pixel cell.
    opt.rect = QRect(1, 0, 13, 13);
    opt.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    opt.palette = QApplication::palette();
    if (!enabled) opt.palette.setCurrentColorGroup(QPalette::Disabled);
    opt.state |= state == 1 ? QStyle::State_On : state == 2 ? QStyle::State_NoChange : QStyle::State_Off;
    if (row == 0) {
      style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
    } else if (row == 1) {
      // A radio button has no third state, so grayed is drawn as a sunken checked button.
      if (state == 2)
        opt.state = (opt.state & ~QStyle::State_NoChange) | QStyle::State_On | QStyle::State_Sunken;
      style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &opt, &p);
    } else if (state != 0) {
      // A bare check mark; grayed draws it in the disabled text colour.
      const QColor c = state == 2 || !enabled ? opt.palette.color(QPalette::Disabled, QPalette::Text)
                                              : opt.palette.color(QPalette::Active, QPalette::Text);
      p.setPen(QPen(c, 2));
      p.drawLine(3, 6, 6, 9);
      p.drawLine(6, 9, 12, 3);
    }
  }
  for (int y = 0; y < kCellH; ++y)
    for (int x = 0; x < kCellW; ++x) {
      const QRgb px = cell.pixel(x, y);
      // Pixels at least half covered become fully opaque, and the rest take the magenta key.
      strip.setPixel(col * kCellW + x, row * kCellH + y, qAlpha(px) < 128 ? kMagenta : (px | 0xFF000000u));
    }
}

TCheckBoxState ValidState(int value) {
  // A state from outside (a stream, a file) beyond the three reads as unchecked.
  return value >= 0 && value <= 2 ? static_cast<TCheckBoxState>(value) : TCheckBoxState::cbUnchecked;
}

// The class library's value types.
enum : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,
  // Read like a long string but never written by TValueWriter.
  vaUTF8String = 20
};

[[noreturn]] void ReadError() {
  throw classlib::EReadError(classlib::texts::SReadError);
}

}  // namespace

// The strip is built on the first call, at 96 by 39 pixels. Later calls return the same pointer
// until FreeCheckBitmap, after which the next call builds it again.
TBitmap* CheckBitmap() {
  auto& slot = CheckSlot();
  if (!slot) {
    QImage strip(6 * kCellW, 3 * kCellH, QImage::Format_RGB32);
    strip.fill(kMagenta);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 6; ++col) DrawCell(strip, col, row);
    slot = std::make_unique<TBitmap>(strip);
  }
  return slot.get();
}

void FreeCheckBitmap() {
  CheckSlot().reset();
}

// ---------------------------------------------------------------- value stream

void TValueWriter::WriteInteger(int32_t value) {
  // The smallest of three little-endian encodings is used: 300 becomes vaInt16 followed by the
  // bytes 0x2C and 0x01.
  if (value >= -128 && value <= 127) {
    bytes_ += static_cast<char>(vaInt8);
    bytes_ += static_cast<char>(static_cast<int8_t>(value));
  } else if (value >= -32768 && value <= 32767) {
    bytes_ += static_cast<char>(vaInt16);
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
    bytes_ += static_cast<char>(v & 0xFF);
    bytes_ += static_cast<char>(v >> 8);
  } else {
    bytes_ += static_cast<char>(vaInt32);
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

void TValueWriter::WriteBoolean(bool value) {
  bytes_ += static_cast<char>(value ? vaTrue : vaFalse);
}

void TValueWriter::WriteString(const std::string& value) {
  // Lengths count bytes, not characters. Up to 255 bytes take a one-byte length, and longer
  // strings take four little-endian bytes.
  if (value.size() <= 255) {
    bytes_ += static_cast<char>(vaString);
    bytes_ += static_cast<char>(value.size());
  } else {
    bytes_ += static_cast<char>(vaLString);
    const auto n = static_cast<uint32_t>(value.size());
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  bytes_ += value;
}

void TValueWriter::WriteListBegin() {
  bytes_ += static_cast<char>(vaList);
}

void TValueWriter::WriteListEnd() {
  // The list ends with a vaNull tag, which EndOfList looks for.
  bytes_ += static_cast<char>(vaNull);
}

uint8_t TValueReader::Next() {
  // Reading past the end throws EReadError instead of reading beyond the buffer.
  if (pos_ >= bytes_.size()) ReadError();
  return static_cast<uint8_t>(bytes_[pos_++]);
}

uint8_t TValueReader::Peek() const {
  if (pos_ >= bytes_.size()) ReadError();
  return static_cast<uint8_t>(bytes_[pos_]);
}

int32_t TValueReader::ReadInteger() {
  const uint8_t type = Next();
  // Any of the three widths is accepted whatever the value, and each is sign-extended.
  if (type == vaInt8) return static_cast<int8_t>(Next());
  if (type == vaInt16) {
    const uint16_t lo = Next(), hi = Next();
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }
  if (type == vaInt32) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Next()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  ReadError();
}

bool TValueReader::ReadBoolean() {
  const uint8_t type = Next();
  if (type == vaTrue) return true;
  if (type == vaFalse) return false;
  ReadError();
}

std::string TValueReader::ReadString() {
  const uint8_t type = Next();
  uint32_t n = 0;
  if (type == vaString) {
    n = Next();
  } else if (type == vaLString || type == vaUTF8String) {
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(Next()) << (8 * i);
  } else {
    ReadError();
  }
  // The stated length is checked against what is there before anything is taken.
  if (n > bytes_.size() - pos_) ReadError();
  std::string s = bytes_.substr(pos_, n);
  pos_ += n;
  return s;
}

void TValueReader::ReadListBegin() {
  if (Next() != vaList) ReadError();
}

void TValueReader::ReadListEnd() {
  if (Next() != vaNull) ReadError();
}

bool TValueReader::EndOfList() {
  // Peek throws when the data ends before the vaNull terminator.
  return Peek() == vaNull;
}

// ---------------------------------------------------------------- item list

void TCheckListBoxStrings::Exchange(int index1, int index2) {
  auto* box = static_cast<TKitCheckListBox*>(ListBox);
  // Both indices are checked before anything moves. The state and enabled flag are read before the
  // base exchange and written back swapped afterwards, so they stay with their texts.
  box->CheckIndex(index1);
  box->CheckIndex(index2);
  const int s1 = box->StoredState(index1), s2 = box->StoredState(index2);
  const bool e1 = box->GetItemEnabled(index1), e2 = box->GetItemEnabled(index2);
  TKitListBoxStrings::Exchange(index1, index2);
  box->item(index1)->setData(kStateRole, s2);
  box->item(index2)->setData(kStateRole, s1);
  box->item(index1)->setData(kEnabledRole, e2);
  box->item(index2)->setData(kEnabledRole, e1);
}

void TCheckListBoxStrings::Move(int curIndex, int newIndex) {
  auto* box = static_cast<TKitCheckListBox*>(ListBox);
  // The flags are captured before the base move and put back at newIndex, so they travel with the
  // text.
  box->CheckIndex(curIndex);
  const int s = box->StoredState(curIndex);
  const bool e = box->GetItemEnabled(curIndex);
  TKitListBoxStrings::Move(curIndex, newIndex);
  box->item(newIndex)->setData(kStateRole, s);
  box->item(newIndex)->setData(kEnabledRole, e);
}

// ---------------------------------------------------------------- check list box

TKitCheckListBox::TKitCheckListBox(QWidget* owner) : TKitCustomListBox(owner) {
  MakeItems();
  const TBitmap* strip = CheckBitmap();
  // Taken from the shared strip: 96 / 6 = 16 and 39 / 3 = 13.
  CellWidth = strip->Width() / 6;
  CellHeight = strip->Height() / 3;
  SetAutoScroll(true);
  // The callbacks capture this. iniLink_ is a member, so they cannot outlive the box.
  iniLink_.OnSave = [this](TIniLink*) { IniSave(); };
  iniLink_.OnLoad = [this](TIniLink*) { IniLoad(); };
}

TKitCheckListBox::~TKitCheckListBox() = default;

std::unique_ptr<TKitListBoxStrings> TKitCheckListBox::CreateItemList() {
  return std::make_unique<TCheckListBoxStrings>(this);
}

void TKitCheckListBox::CheckIndex(int index) const {
  // Indices outside 0 to count() - 1 are handed to classlib::ListIndexError.
  if (index < 0 || index >= count()) classlib::ListIndexError(index);
}

int TKitCheckListBox::StoredState(int index) const {
  // A missing role reads as 0, which is unchecked. The raw value is returned even when the list
  // shows radio buttons.
  return ValidState(item(index)->data(kStateRole).toInt());
}

void TKitCheckListBox::SetStoredState(int index, int state) {
  item(index)->setData(kStateRole, static_cast<int>(ValidState(state)));
}

bool TKitCheckListBox::AllowGrayed() const {
  // Radio lists never offer grayed, whatever allowGrayed_ holds.
  return allowGrayed_ && checkKind_ != TCheckKind::ckRadioButtons;
}

void TKitCheckListBox::SetCheckKind(TCheckKind value) {
  if (value == checkKind_) return;
  checkKind_ = value;
  // Switching kinds re-applies the radio rule of exactly one checked item.
  UpdateCheckStates();
  viewport()->update();
}

TCheckBoxState TKitCheckListBox::GetState(int index) const {
  CheckIndex(index);
  const auto s = static_cast<TCheckBoxState>(StoredState(index));
  // A grayed state is only hidden in radio mode, not erased, so switching back to check boxes
  // shows it again.
  if (checkKind_ == TCheckKind::ckRadioButtons && s == TCheckBoxState::cbGrayed)
    return TCheckBoxState::cbUnchecked;
  return s;
}

void TKitCheckListBox::SetState(int index, TCheckBoxState state) {
  CheckIndex(index);
  const auto current = static_cast<TCheckBoxState>(StoredState(index));
  // forcingStates_ lets UpdateCheckStates re-apply an unchanged checked state so that the clearing
  // below still runs.
  if (state == current && !forcingStates_) return;
  const bool radio = checkKind_ == TCheckKind::ckRadioButtons;
  // In radio mode the checked item cannot be unchecked directly, only by checking another item:
  // SetState(0, cbUnchecked) on the checked item 0 does nothing.
  if (radio && current == TCheckBoxState::cbChecked && state != TCheckBoxState::cbChecked) return;
  SetStoredState(index, state);
  if (radio && state == TCheckBoxState::cbChecked) {
    // Checking item 2 while item 0 is checked clears item 0 and repaints its check.
    for (int i = count() - 1; i >= 0; --i) {
      if (i != index && StoredState(i) == TCheckBoxState::cbChecked) {
        SetStoredState(i, TCheckBoxState::cbUnchecked);
        InvalidateCheck(i);
      }
    }
  }
  InvalidateCheck(index);
  // During stream reading no OnStateChange is fired.
  if (!reading_) ChangeItemState(index);
}

bool TKitCheckListBox::GetChecked(int index) const {
  return GetState(index) == TCheckBoxState::cbChecked;
}

void TKitCheckListBox::SetChecked(int index, bool checked) {
  SetState(index, checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

bool TKitCheckListBox::GetItemEnabled(int index) const {
  CheckIndex(index);
  const QVariant v = item(index)->data(kEnabledRole);
  return !v.isValid() || v.toBool();
}

void TKitCheckListBox::SetItemEnabled(int index, bool value) {
  // Writes and repaints only when the flag actually changes.
  if (GetItemEnabled(index) == value) return;
  item(index)->setData(kEnabledRole, value);
  InvalidateItem(index);
}

int TKitCheckListBox::GetCheckedIndex() const {
  // -1 is returned for non-radio lists and for a radio list with nothing checked.
  if (checkKind_ != TCheckKind::ckRadioButtons) return -1;
  for (int i = 0; i < count(); ++i)
    if (GetState(i) == TCheckBoxState::cbChecked) return i;
  return -1;
}

void TKitCheckListBox::SetCheckedIndex(int value) {
  // A negative value selects item 0. An index past the end reaches CheckIndex through SetChecked.
  if (checkKind_ == TCheckKind::ckRadioButtons && count() > 0) SetChecked(std::max(value, 0), true);
}

void TKitCheckListBox::UpdateCheckStates() {
  if (checkKind_ != TCheckKind::ckRadioButtons || count() == 0) return;
  forcingStates_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{forcingStates_};
  // Re-checks the first checked item, or item 0 if none is checked. Forcing makes the radio loop
  // clear the others: items 1 and 3 checked leaves only item 1. Reset clears the flag even if
  // SetChecked throws.
  SetChecked(std::max(GetCheckedIndex(), 0), true);
}

void TKitCheckListBox::ApplyState(TCheckBoxState state, bool enabledOnly) {
  for (int i = 0; i < count(); ++i)
    if (!enabledOnly || GetItemEnabled(i)) SetState(i, state);
}

void TKitCheckListBox::ToggleClickCheck(int index) {
  // A disabled or out-of-range item changes nothing and fires no click event.
  if (index < 0 || index >= count() || !GetItemEnabled(index)) return;
  TCheckBoxState next = TCheckBoxState::cbChecked;
  switch (GetState(index)) {
    case TCheckBoxState::cbUnchecked:
      // With grayed allowed the cycle runs unchecked, grayed, checked. Without it the item just
      // flips.
      next = AllowGrayed() ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked;
      break;
    case TCheckBoxState::cbChecked:
      next = TCheckBoxState::cbUnchecked;
      break;
    case TCheckBoxState::cbGrayed:
      next = TCheckBoxState::cbChecked;
      break;
  }
  SetState(index, next);
  // Fires even when SetState refused the change, as for the checked item of a radio list.
  ClickCheck();
}

void TKitCheckListBox::InvalidateCheck(int index) {
  QRect r = visualItemRect(item(index));
  // Only the check column is repainted, not the text.
  r.setWidth(GetCheckWidth());
  viewport()->update(r);
}

void TKitCheckListBox::InvalidateItem(int index) {
  viewport()->update(visualItemRect(item(index)));
}

void TKitCheckListBox::ClickCheck() {
  if (OnClickCheck) OnClickCheck(this);
}

void TKitCheckListBox::ChangeItemState(int index) {
  if (OnStateChange) OnStateChange(this, index);
}

void TKitCheckListBox::SetItems(const TKitListBoxStrings& source) {
  Items().BeginUpdate();
  try {
    TKitCustomListBox::SetItems(source);
    // States and enabled flags are copied by position, up to the shorter list, only when the
    // source belongs to a check list box. EndUpdate is paired on both the normal and the exception
    // path.
    if (auto* other = dynamic_cast<TKitCheckListBox*>(source.ListBox)) {
      const int n = std::min(count(), other->count());
      for (int i = 0; i < n; ++i) {
        SetStoredState(i, other->StoredState(i));
        item(i)->setData(kEnabledRole, other->GetItemEnabled(i));
      }
    }
  } catch (...) {
    Items().EndUpdate();
    throw;
  }
  Items().EndUpdate();
}

int TKitCheckListBox::MeasureItemHeight(int index) {
  // The box measures itself only for styles whose text it draws itself. Other styles defer to the
  // base.
  const bool own =
      Style() == TListBoxStyle::lbStandard || (Style() == TListBoxStyle::lbOwnerDrawFixed && !OnDrawItem());
  if (!own) return TKitCustomListBox::MeasureItemHeight(index);
  // The height is never less than the 13-pixel check cell or the font's line height. Fixed
  // owner-draw also honours the stored item height.
  int h = std::max(QFontMetrics(font()).boundingRect(QStringLiteral("Wg")).height(), CellHeight);
  h = std::max(h, QFontMetrics(font()).height());
  if (Style() == TListBoxStyle::lbOwnerDrawFixed) h = std::max(h, StoredItemHeight());
  return h;
}

void TKitCheckListBox::ResetItemHeight() {
  Relayout();
}

int TKitCheckListBox::GetItemHeight() const {
  // const_cast lets the const getter call the non-const measuring method.
  return const_cast<TKitCheckListBox*>(this)->MeasureItemHeight(0);
}

int TKitCheckListBox::GetItemWidth(int index) {
  return TKitCustomListBox::GetItemWidth(index) + GetCheckWidth();
}

void TKitCheckListBox::DrawCheck(const TRect& area, TCheckBoxState state, bool enabled) {
  // checkKind_ picks the strip row. Disabled adds 3 and the state adds 0 to 2, so a disabled
  // grayed check in row k is cell k * 6 + 5.
  const int cell = static_cast<int>(checkKind_) * 6 + (enabled ? 0 : 3) + static_cast<int>(state);
  AssignBitmapCell(CheckBitmap(), &checkImage_, 6, 3, cell);
  const int x = area.Left + (WidthOf(area) - CellWidth) / 2;
  const int y = area.Top + (HeightOf(area) - CellHeight) / 2;
  const QBrush saved = canvas_->brush();
  canvas_->fillRect(QRect(x, y, CellWidth, CellHeight), classlib::ToQColor(Color(), QApplication::palette()));
  // The transparent colour is read from the cell's bottom-left pixel, and the cell is drawn
  // centred on the list's background colour.
  DrawBitmapTransparent(*canvas_, x, y, checkImage_, checkImage_.Pixel(0, checkImage_.Height() - 1));
  canvas_->setBrush(saved);
}

void TKitCheckListBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
  // The rectangle starts right of the check, which stands outside the selection's colours.
  const int checkWidth = GetCheckWidth();
  if (index < count()) {
    // The check area is the checkWidth pixels left of rect, outside the selection colours.
    const TRect area{rect.Left - checkWidth, rect.Top, rect.Left, rect.Bottom};
    const bool enabled = GetItemEnabled(index);
    DrawCheck(area, GetState(index), enabled);
    if (!enabled)
      canvas_->setPen(
          classlib::ToQColor((state & odSelected) ? classlib::clInactiveCaptionText : classlib::clGrayText,
                             QApplication::palette()));
  }
  if (Style() == TListBoxStyle::lbStandard && OnDrawItem()) {
    // The standard style draws its own text even with a drawing handler assigned.
    TDrawItemEvent saved = OnDrawItem();
    // The handler is cleared so the base draws the text itself. It is restored on both paths.
    SetOnDrawItem({});
    try {
      TKitCustomListBox::DrawItem(index, rect, state);
    } catch (...) {
      SetOnDrawItem(saved);
      throw;
    }
    SetOnDrawItem(saved);
    return;
  }
  TKitCustomListBox::DrawItem(index, rect, state);
}

void TKitCheckListBox::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text == QLatin1String(" ")) {
    // Space toggles the item at ItemIndex, or the current row when ItemIndex is -1, and the key is
    // consumed.
    const int index = GetItemIndex() >= 0 ? GetItemIndex() : currentRow();
    classlib::Guarded(this, [&] { ToggleClickCheck(index); });
    event->accept();
    return;
  }
  TKitCustomListBox::keyPressEvent(event);
  // Plus and minus pass through to the base first. They then check or uncheck every enabled item
  // except in radio lists, but the click event fires in both cases.
  if (text == QLatin1String("+") || text == QLatin1String("-")) {
    classlib::Guarded(this, [&] {
      if (checkKind_ != TCheckKind::ckRadioButtons)
        ApplyState(text == QLatin1String("+") ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked,
                   true);
      ClickCheck();
    });
  }
}

void TKitCheckListBox::mousePressEvent(QMouseEvent* event) {
  // The base handles selection first. Only a left click within the check column, measured from the
  // item's left edge, toggles the item.
  TKitCustomListBox::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const int index = ItemAtPos(pos, true);
  if (index < 0) return;
  const TRect r = ItemRect(index);
  if (pos.x() - r.Left < GetCheckWidth()) classlib::Guarded(this, [&] { ToggleClickCheck(index); });
}

void TKitCheckListBox::Loaded() {
  TKitCustomListBox::Loaded();
  // After loading, a radio list is reduced to exactly one checked item.
  UpdateCheckStates();
}

// ---------------------------------------------------------------- stored states

void TKitCheckListBox::InternalSaveStates(classlib::TCustomIniFile& storage, const std::string& section) {
  // Erasing first drops the "Item" keys left over from a longer list. Raw states are saved, grayed
  // included.
  storage.EraseSection(section);
  storage.WriteInteger(section, "Count", count());
  for (int i = 0; i < count(); ++i) storage.WriteInteger(section, "Item" + std::to_string(i), StoredState(i));
}

void TKitCheckListBox::InternalRestoreStates(classlib::TCustomIniFile& storage, const std::string& section) {
  // Only as many entries as both the stored count and the list allow are restored. Going through
  // SetState fires state events.
  const int n = std::min(storage.ReadInteger(section, "Count", 0), count());
  for (int i = 0; i < n; ++i) {
    SetState(i, ValidState(storage.ReadInteger(section, "Item" + std::to_string(i), 0)));
    // A radio list stops at its first checked entry, so later entries cannot move the check.
    if (checkKind_ == TCheckKind::ckRadioButtons && GetState(i) == TCheckBoxState::cbChecked) break;
  }
}

void TKitCheckListBox::SaveStates(classlib::TIniFile& storage) {
  InternalSaveStates(storage, GetDefaultSection(this));
}

void TKitCheckListBox::RestoreStates(classlib::TIniFile& storage) {
  InternalRestoreStates(storage, GetDefaultSection(this));
}

void TKitCheckListBox::SaveStatesReg(classlib::TRegIniFile& storage) {
  InternalSaveStates(storage, GetDefaultSection(this));
}

void TKitCheckListBox::RestoreStatesReg(classlib::TRegIniFile& storage) {
  InternalRestoreStates(storage, GetDefaultSection(this));
}

TFormPlacement* TKitCheckListBox::GetStorage() const {
  return iniLink_.Storage();
}

void TKitCheckListBox::SetStorage(TFormPlacement* storage) {
  iniLink_.SetStorage(storage);
}

void TKitCheckListBox::IniSave() {
  classlib::TCustomIniFile* ini = iniLink_.IniObject();
  // Nothing is saved for a box without an objectName or without an ini object.
  if (objectName().isEmpty() || !ini) return;
  InternalSaveStates(*ini, iniLink_.RootSection() + GetDefaultSection(this));
}

void TKitCheckListBox::IniLoad() {
  classlib::TCustomIniFile* ini = iniLink_.IniObject();
  // Loading skips the same cases as IniSave.
  if (objectName().isEmpty() || !ini) return;
  InternalRestoreStates(*ini, iniLink_.RootSection() + GetDefaultSection(this));
}

// ---------------------------------------------------------------- form stream

void TKitCheckListBox::WriteCheckData(TValueWriter& writer) const {
  writer.WriteListBegin();
  // Each item is written as a text, state and enabled-flag triple, the layout read for version 202
  // and later.
  for (int i = 0; i < count(); ++i) {
    writer.WriteString(item(i)->text().toStdString());
    writer.WriteInteger(StoredState(i));
    writer.WriteBoolean(GetItemEnabled(i));
  }
  writer.WriteListEnd();
}

void TKitCheckListBox::ReadCheckData(TValueReader& reader) {
  // reading_ keeps OnStateChange silent while items are read. Done ends the update and clears the
  // flag even when the reader throws.
  reading_ = true;
  Items().BeginUpdate();
  struct Done {
    TKitCheckListBox* box;
    ~Done() {
      box->Items().EndUpdate();
      box->reading_ = false;
    }
  } done{this};
  Items().Clear();
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    const QString text = QString::fromStdString(reader.ReadString());
    int state = 0;
    bool enabled = true;
    if (StreamVersion >= 202) {
      state = reader.ReadInteger();
      enabled = reader.ReadBoolean();
    } else {
      // Before version 202 the layout is a checked flag and an enabled flag. Versions above 0 also
      // carry an integer state, which replaces the flag.
      const bool checked = reader.ReadBoolean();
      enabled = reader.ReadBoolean();
      state = checked ? 1 : 0;
      if (StreamVersion > 0) state = reader.ReadInteger();
    }
    const int index = Items().Add(text);
    SetChecked(index, state == 1);
    SetState(index, ValidState(state));
    SetItemEnabled(index, enabled);
  }
  reader.ReadListEnd();
}

std::vector<TDefinedProperty> TKitCheckListBox::WriteProperties(const TKitCheckListBox* ancestor) const {
  std::vector<TDefinedProperty> out;
  // The version is written only when there is no ancestor to compare with.
  if (!ancestor) {
    TValueWriter w;
    w.WriteInteger(202);
    out.push_back({"InternalVersion", w.Bytes()});
  }
  bool write = count() > 0;
  // Against an ancestor with the same non-zero count, the items are written only if some text
  // (ignoring case), state or enabled flag differs. An empty list writes nothing.
  if (ancestor && ancestor->count() == count() && count() != 0) {
    write = false;
    for (int i = 0; i < count() && !write; ++i)
      write = QString::compare(item(i)->text(), ancestor->item(i)->text(), Qt::CaseInsensitive) != 0 ||
              StoredState(i) != ancestor->StoredState(i) || GetItemEnabled(i) != ancestor->GetItemEnabled(i);
  }
  if (write) {
    TValueWriter w;
    WriteCheckData(w);
    out.push_back({"Strings", w.Bytes()});
  }
  return out;
}

void TKitCheckListBox::ReadProperties(const std::vector<TDefinedProperty>& properties) {
  // Properties are read in their given order, so InternalVersion affects the Strings read only
  // when it comes first.
  for (const TDefinedProperty& p : properties) {
    TValueReader reader(p.Data);
    if (p.Name == "InternalVersion") {
      StreamVersion = reader.ReadInteger();
    } else if (p.Name == "Strings") {
      ReadCheckData(reader);
      // After reading, a radio list is reduced to exactly one checked item.
      UpdateCheckStates();
    }
  }
}

}  // namespace kit
