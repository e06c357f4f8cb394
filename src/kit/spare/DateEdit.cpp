/*
 * A one-line edit for a date: its text is read and written in a date format and mask built from
 * the locale's separator, the blanks character and the year digits, and its button drops down a
 * calendar popup or opens a date dialog. GetDate and SetDate convert between the text and a
 * TDateTime, with NullDate for an empty text. UpdateMask rebuilds the format and mask whenever one
 * of its inputs changes and rewrites the current date in the new form. While the calendar is down,
 * step keys go to it; otherwise keypad plus and minus and T change the date directly.
 * DateFormatChanged pushes a new date format to every date edit in the application.
 */
#include "kit/spare/DateEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <cmath>

#include "classlib/DateTime.h"
#include "classlib/Exceptions.h"
#include "kit/Strutils.h"

namespace kit {

// NullDate stands for "no date", so it is replaced by def; every other value is returned
// unchanged.
TDateTime DateOrDefault(TDateTime date, TDateTime def) {
  return date == NullDate ? def : date;
}

// DefaultNumGlyphs is 2 because the shared date picture holds two calendars. Creating stays set
// across the glyph change so the button takes its width without checks.
TCustomDateEdit::TCustomDateEdit(QWidget* owner) : TCustomComboEdit(owner) {
  DefaultNumGlyphs = 2;
  Creating = true;
  UpdateFormat();
  MakePopup();
  SetGlyphKind(TGlyphKind::gkDefault);
  Creating = false;
}

// Popup is cleared before the delete, so code running during the deletion sees no popup and
// GetPopupVisible returns false.
TCustomDateEdit::~TCustomDateEdit() {
  if (Popup) {
    TPopupWindow* popup = Popup;
    Popup = nullptr;
    delete popup;
  }
}

// The popup's close-up is routed to PopupCloseUp, its background takes popupColor_, and
// UpdatePopup applies the week and hint settings.
void TCustomDateEdit::MakePopup() {
  Popup = CreatePopupCalendar(this);
  Popup->OnCloseUp = [this](QObject* sender, bool accept) { PopupCloseUp(sender, accept); };
  QPalette p = Popup->palette();
  p.setColor(QPalette::Window, classlib::ToQColor(popupColor_));
  Popup->setPalette(p);
  UpdatePopup();
}

// The bitmap is shared, so the caller must not free it.
TBitmap* TCustomDateEdit::GetDefaultBitmap(bool& destroyNeeded) {
  destroyNeeded = false;
  return DateEditBitmap();
}

// dyFour and dyTwo fix the digit count; any other setting follows the global FourDigitYear.
bool TCustomDateEdit::FourDigitYear() const {
  switch (yearDigits_) {
    case TYearDigits::dyFour:
      return true;
    case TYearDigits::dyTwo:
      return false;
    default:
      return kit::FourDigitYear;
  }
}

std::string TCustomDateEdit::GetDateMask() const {
  return DefDateMask(blanksChar_, FourDigitYear());
}

void TCustomDateEdit::UpdateFormat() {
  dateFormat_ = DefDateFormat(FourDigitYear());
}

// A text made only of blanks, NULs, the blanks character and date separators counts as empty; for
// example, a fully blank mask shows "  /  /    " with '/' as separator, which holds nothing.
bool TCustomDateEdit::TextHoldsSomething() const {
  TSysCharSet empty{' ', '\0', blanksChar_, classlib::FormatSettings().DateSeparator};
  return !IsEmptyStr(text().toStdString(), empty);
}

// An empty text and an unparsable text both give the default: today when defaultToday_ is set,
// else NullDate.
TDateTime TCustomDateEdit::GetDate() const {
  const TDateTime def = defaultToday_ ? classlib::Date() : NullDate;
  if (!TextHoldsSomething()) return def;
  return StrToDateFmtDef(dateFormat_, text().toStdString(), def);
}

// An invalid or null date is replaced by the same default, and a null date is written as an empty
// text. The modified flag is set only when the date read back differs from the date before the
// call.
void TCustomDateEdit::SetDate(TDateTime date) {
  if (!ValidDate(date) || date == NullDate) date = defaultToday_ ? classlib::Date() : NullDate;
  const TDateTime old = GetDate();
  SetText(date == NullDate ? QString() : QString::fromStdString(classlib::FormatDateTime(dateFormat_, date)));
  setModified(GetDate() != old);
}

void TCustomDateEdit::ApplyDate(TDateTime date) {
  SetDate(date);
  SelectAll();
}

// formatting_ keeps Change silent while the text is rewritten. The Done guard clears the flag even
// when StrToDateFmt throws. On a parse error the focus returns to the edit and the exception is
// passed on.
void TCustomDateEdit::CheckValidDate() {
  if (!TextHoldsSomething()) return;
  formatting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{formatting_};
  try {
    SetDate(StrToDateFmt(dateFormat_, text().toStdString()));
  } catch (...) {
    if (isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
    throw;
  }
}

void TCustomDateEdit::ApplyMask(const std::string& mask) {
  // The class library's "!99/99/9999;1;c": optional digits, the locale's separator, blanks shown
  // as c. Qt's mask says the same with "0" for an optional digit.
  maskText_ = mask;
  maskSeparator_ = classlib::FormatSettings().DateSeparator;
  QString qt;
  // Without a ';' the find gives npos, and the min bound below then covers the whole mask.
  const size_t end = mask.find(';');
  const QChar sep = QLatin1Char(classlib::FormatSettings().DateSeparator);
  for (size_t i = 0; i < std::min(end, mask.size()); ++i) {
    const char c = mask[i];
    if (c == '!') continue;
    if (c == '9')
      qt += QLatin1Char('0');
    else if (c == '/')
      qt += sep;
    else {
      // Every character other than '!', '9' and '/' is escaped, so Qt shows it as a literal. For
      // example, "!99/99/9999;1;_" with '.' as separator and '_' as blanks character becomes
      // "00.00.0000;_".
      qt += QLatin1Char('\\');
      qt += QLatin1Char(c);
    }
  }
  // An empty mask removes the edit mask entirely.
  if (mask.empty()) {
    SetEditMask(QString());
    return;
  }
  // The blank character comes from blanksChar_, not from the tail of the library mask.
  SetEditMask(qt + QLatin1Char(';') + QLatin1Char(blanksChar_));
}

// The date is read before the format changes so it can be written back in the new form. The empty
// mask clears the old one before the new one is applied.
void TCustomDateEdit::UpdateMask() {
  const TDateTime old = GetDate();
  const std::string oldFormat = dateFormat_;
  UpdateFormat();
  const std::string mask = GetDateMask();
  const char separator = classlib::FormatSettings().DateSeparator;
  // The mask is rebuilt only when the mask, the format or the locale separator differs from the
  // one last applied.
  if (mask != maskText_ || dateFormat_ != oldFormat || separator != maskSeparator_) {
    ApplyMask(std::string());
    ApplyMask(mask);
  }
  UpdatePopup();
  SetDate(old);
}

void TCustomDateEdit::UpdatePopup() {
  if (Popup) SetupPopupCalendar(Popup, startOfWeek_, weekends_, weekendColor_, hints_, FourDigitYear());
}

void TCustomDateEdit::SetBlanksChar(char value) {
  // Control characters cannot serve as blanks, so they become a space.
  if (static_cast<unsigned char>(value) < 32) value = ' ';
  if (value == blanksChar_) return;
  blanksChar_ = value;
  UpdateMask();
}

void TCustomDateEdit::SetYearDigits(TYearDigits value) {
  if (value == yearDigits_) return;
  yearDigits_ = value;
  UpdateMask();
}

void TCustomDateEdit::SetStartOfWeek(TDayOfWeekName value) {
  if (value == startOfWeek_) return;
  startOfWeek_ = value;
  UpdatePopup();
}

void TCustomDateEdit::SetWeekends(TDaysOfWeek value) {
  if (value == weekends_) return;
  weekends_ = value;
  UpdatePopup();
}

void TCustomDateEdit::SetWeekendColor(TColor value) {
  if (value == weekendColor_) return;
  weekendColor_ = value;
  UpdatePopup();
}

void TCustomDateEdit::SetCalendarHints(const QStringList& hints) {
  // Only the first four hints are kept.
  hints_ = hints.mid(0, 4);
  UpdatePopup();
}

TColor TCustomDateEdit::PopupColor() const {
  // With a popup, the colour is read back from its palette.
  return Popup ? classlib::FromQColor(Popup->palette().color(QPalette::Window)) : popupColor_;
}

void TCustomDateEdit::SetPopupColor(TColor color) {
  popupColor_ = color;
  if (Popup) {
    QPalette p = Popup->palette();
    p.setColor(QPalette::Window, classlib::ToQColor(color));
    Popup->setPalette(p);
  }
}

void TCustomDateEdit::SetCalendarStyle(TCalendarStyle style) {
  if (style == CalendarStyle()) return;
  // Switching to csPopup builds a new popup. Any other style closes a visible popup without
  // accepting it and then deletes it.
  if (style == TCalendarStyle::csPopup) {
    MakePopup();
  } else {
    if (GetPopupVisible()) PopupCloseUp(Popup, false);
    TPopupWindow* popup = Popup;
    Popup = nullptr;
    delete popup;
  }
}

// The base action runs first. The dialog opens only in csDialog style. OnAcceptDate may change the
// chosen date, or clear action to reject it.
void TCustomDateEdit::ButtonClick() {
  TCustomComboEdit::ButtonClick();
  if (CalendarStyle() != TCalendarStyle::csDialog) return;
  TDateTime d = GetDate();
  bool action = SelectDate(d, title_, startOfWeek_, weekends_, weekendColor_, hints_);
  if (isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
  if (!action) return;
  if (OnAcceptDate) OnAcceptDate(this, d, action);
  if (!action) return;
  SetDate(d);
  if (hasFocus()) SelectAll();
}

void TCustomDateEdit::SetPopupValue(const QVariant& value) {
  if (!Popup) return;
  const QString text = value.isNull() ? QString() : value.toString();
  // An empty or unparsable text starts the calendar at today.
  Popup->SetValue(QVariant(StrToDateFmtDef(dateFormat_, text.toStdString(), classlib::Date())));
}

// Without OnAcceptDate the value is accepted as it is. Otherwise the value is read as a numeric
// date, with NullDate for an empty value and the default for a non-numeric one.
bool TCustomDateEdit::AcceptPopup(QVariant& value) {
  if (!OnAcceptDate) return true;
  TDateTime d = NullDate;
  if (value.isValid() && !value.isNull() && !value.toString().isEmpty()) {
    bool ok = false;
    d = value.toDouble(&ok);
    if (!ok) d = defaultToday_ ? classlib::Date() : NullDate;
  }
  bool action = true;
  OnAcceptDate(this, d, action);
  if (action) value = QVariant(d);
  return action;
}

void TCustomDateEdit::AcceptValue(const QVariant& value) {
  SetDate(value.toDouble());
  UpdatePopupVisible();
  // Change fires only when SetDate marked the text modified, that is, when the date actually
  // differs.
  if (isModified()) TCustomComboEdit::Change();
}

void TCustomDateEdit::Change() {
  if (formatting_) return;
  TCustomComboEdit::Change();
}

void TCustomDateEdit::keyPressEvent(QKeyEvent* event) {
  const int k = event->key();
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  const Qt::KeyboardModifiers shift =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  auto* popup = dynamic_cast<TPopupCalendar*>(Popup);
  const bool stepKey = k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Left ||
                       k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down ||
                       (keypad && (k == Qt::Key_Plus || k == Qt::Key_Minus));
  const QString text = event->text();
  const bool charKey = text == QLatin1String("+") || text == QLatin1String("-") ||
                       text == QLatin1String("T") || text == QLatin1String("t");
  // Alt+Down is left out here so it still reaches the base class as the click key.
  if (GetPopupVisible() && popup && (stepKey || charKey) &&
      !(k == Qt::Key_Down && (shift & Qt::AltModifier))) {
    classlib::Guarded(this, [&] {
      uint16_t key = VirtualKeyOf(k);
      if (keypad && k == Qt::Key_Plus) key = 0x6B;
      if (keypad && k == Qt::Key_Minus) key = 0x6D;
      if (stepKey)
        popup->KeyDown(key, ShiftStateOf(event->modifiers()));
      else {
        QChar c = text.front();
        popup->KeyPress(c);
      }
    });
    event->accept();
    return;
  }
  if (DirectInput()) {
    // With no modifiers, keypad plus and minus step one day from the current date, or from now
    // when the text is empty; for example, 10 March becomes 11 March.
    if (keypad && shift == Qt::NoModifier && (k == Qt::Key_Plus || k == Qt::Key_Minus)) {
      const int step = k == Qt::Key_Plus ? 1 : -1;
      classlib::Guarded(this, [&] { ApplyDate(DateOrDefault(GetDate(), classlib::Now()) + step); });
      event->accept();
      return;
    }
    // Any other '+' or '-' is swallowed, so it never enters the text.
    if (text == QLatin1String("+") || text == QLatin1String("-")) {
      event->accept();
      return;
    }
    if (text == QLatin1String("T") || text == QLatin1String("t")) {
      classlib::Guarded(this, [&] { ApplyDate(classlib::Date()); });
      event->accept();
      return;
    }
  }
  TCustomComboEdit::keyPressEvent(event);
}

void TCustomDateEdit::focusOutEvent(QFocusEvent* event) {
  // A text that is no date is shown as the error and the focus comes back.
  if (checkOnExit_) classlib::Guarded(this, [&] { CheckValidDate(); });
  TCustomComboEdit::focusOutEvent(event);
}

void TCustomDateEdit::changeEvent(QEvent* event) {
  TCustomComboEdit::changeEvent(event);
  // The separator may differ after a locale change, so the mask is rebuilt.
  if (event->type() == QEvent::LocaleChange) classlib::Guarded(this, [&] { UpdateMask(); });
}

TDateEdit::TDateEdit(QWidget* owner) : TCustomDateEdit(owner) {
  // The base constructor only sets the format; the mask is applied here.
  UpdateMask();
}

// The date settings are read again first. Then every date edit, whether it is a top-level window
// itself or a child of one, rebuilds its mask.
void DateFormatChanged() {
  DateutilStartup();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* self = dynamic_cast<TCustomDateEdit*>(top)) self->UpdateMask();
    for (TCustomDateEdit* edit : top->findChildren<TCustomDateEdit*>()) edit->UpdateMask();
  }
}

}  // namespace kit
