#pragma once
// The date edit: a combo edit for one calendar date, held under an edit mask built from the
// locale's date order, whose button opens the drop-down calendar or the date dialog, whose keys
// step the date or jump to today, and which follows a change of the locale's date settings.
#include <QStringList>

#include "kit/ToolEdit.h"
#include "kit/spare/Dateutil.h"
#include "kit/spare/PickDate.h"

namespace kit {

class DateEditEnums {
  Q_GADGET
 public:
  enum TCalendarStyle { csPopup, csDialog };
  Q_ENUM(TCalendarStyle)
  enum TYearDigits { dyDefault, dyFour, dyTwo };
  Q_ENUM(TYearDigits)
};
using TCalendarStyle = DateEditEnums::TCalendarStyle;
using TYearDigits = DateEditEnums::TYearDigits;

using TExecDateDialog = std::function<void(QObject* Sender, TDateTime& ADate, bool& Action)>;

class TCustomDateEdit : public TCustomComboEdit {
  Q_OBJECT
  Q_PROPERTY(int BlanksChar READ BlanksCharCode WRITE SetBlanksCharCode)
  Q_PROPERTY(QStringList CalendarHints READ CalendarHints WRITE SetCalendarHints)
  Q_PROPERTY(kit::DateEditEnums::TCalendarStyle CalendarStyle READ CalendarStyle WRITE SetCalendarStyle)
  Q_PROPERTY(bool CheckOnExit READ CheckOnExit WRITE SetCheckOnExit)
  Q_PROPERTY(bool DefaultToday READ DefaultToday WRITE SetDefaultToday)
  Q_PROPERTY(QString DialogTitle READ DialogTitle WRITE SetDialogTitle)
  Q_PROPERTY(int PopupColor READ PopupColor WRITE SetPopupColor)
  Q_PROPERTY(kit::DateutilEnums::TDayOfWeekName StartOfWeek READ StartOfWeek WRITE SetStartOfWeek)
  Q_PROPERTY(unsigned Weekends READ Weekends WRITE SetWeekends)
  Q_PROPERTY(int WeekendColor READ WeekendColor WRITE SetWeekendColor)
  Q_PROPERTY(kit::DateEditEnums::TYearDigits YearDigits READ YearDigits WRITE SetYearDigits)

 public:
  explicit TCustomDateEdit(QWidget* owner = nullptr);
  ~TCustomDateEdit() override;

  TDateTime GetDate() const;
  void SetDate(TDateTime date);
  // SetDate, then the text is selected.
  virtual void ApplyDate(TDateTime date);
  // Raises EConvertError for a text that is no date; the focus comes back to the edit.
  void CheckValidDate();
  void UpdateFormat();
  virtual void UpdateMask();
  void UpdatePopup();
  std::string GetDateFormat() const { return dateFormat_; }
  bool FourDigitYear() const;
  std::string GetDateMask() const;
  // The mask in the class library's notation, as GetDateMask gave it.
  std::string DateMaskText() const { return maskText_; }

  char BlanksChar() const { return blanksChar_; }
  void SetBlanksChar(char value);
  int BlanksCharCode() const { return static_cast<unsigned char>(blanksChar_); }
  void SetBlanksCharCode(int value) { SetBlanksChar(static_cast<char>(value)); }
  QStringList CalendarHints() const { return hints_; }
  // At most four lines are kept.
  void SetCalendarHints(const QStringList& hints);
  TCalendarStyle CalendarStyle() const { return Popup ? TCalendarStyle::csPopup : TCalendarStyle::csDialog; }
  void SetCalendarStyle(TCalendarStyle style);
  bool CheckOnExit() const { return checkOnExit_; }
  void SetCheckOnExit(bool value) { checkOnExit_ = value; }
  bool DefaultToday() const { return defaultToday_; }
  void SetDefaultToday(bool value) { defaultToday_ = value; }
  QString DialogTitle() const { return title_; }
  void SetDialogTitle(const QString& title) { title_ = title; }
  bool IsCustomTitle() const { return !title_.isEmpty() && title_ != QLatin1String("Select a Date"); }
  TColor PopupColor() const;
  void SetPopupColor(TColor color);
  TDayOfWeekName StartOfWeek() const { return startOfWeek_; }
  void SetStartOfWeek(TDayOfWeekName value);
  TDaysOfWeek Weekends() const { return weekends_; }
  void SetWeekends(TDaysOfWeek value);
  TColor WeekendColor() const { return weekendColor_; }
  void SetWeekendColor(TColor value);
  TYearDigits YearDigits() const { return yearDigits_; }
  void SetYearDigits(TYearDigits value);

  void ButtonClick() override;
  TExecDateDialog OnAcceptDate;

 protected:
  TBitmap* GetDefaultBitmap(bool& destroyNeeded) override;
  bool AcceptPopup(QVariant& value) override;
  void AcceptValue(const QVariant& value) override;
  void SetPopupValue(const QVariant& value) override;
  void Change() override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyMask(const std::string& mask);
  void MakePopup();
  bool TextHoldsSomething() const;

  QString title_ = QStringLiteral("Select a Date");
  bool defaultToday_ = false;
  TColor popupColor_ = classlib::clBtnFace;
  bool checkOnExit_ = false;
  char blanksChar_ = ' ';
  QStringList hints_;
  TDayOfWeekName startOfWeek_ = TDayOfWeekName::Mon;
  TDaysOfWeek weekends_ = DayBit(TDayOfWeekName::Sun);
  TColor weekendColor_ = classlib::clRed;
  TYearDigits yearDigits_ = TYearDigits::dyDefault;
  std::string dateFormat_;
  std::string maskText_;
  char maskSeparator_ = 0;
  bool formatting_ = false;
};

class TDateEdit : public TCustomDateEdit {
  Q_OBJECT
 public:
  explicit TDateEdit(QWidget* owner = nullptr);
};

// Re-masks every date edit of every window (after the locale's date settings changed).
void DateFormatChanged();
TDateTime DateOrDefault(TDateTime date, TDateTime def);

}  // namespace kit
