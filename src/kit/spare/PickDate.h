#pragma once
// The month calendar drawn as a grid of our own (weekday names over six rows of days), its
// borderless variant inside the date edit's drop-down, the modal date dialog built in code, the
// auto-repeating speed button of their headers, and the routines that run the dialog or make the
// drop-down.
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <array>

#include "classlib/Forms.h"
#include "kit/KitCtrls.h"
#include "kit/ToolEdit.h"
#include "kit/spare/Dateutil.h"

namespace kit {

// The drop-down's preferred size; it is never smaller than 180 x 120.
inline QPoint PopupCalendarSize{187, 124};

class TKitTimerSpeedButton : public TKitSpeedButton {
  Q_OBJECT
 public:
  explicit TKitTimerSpeedButton(QWidget* owner = nullptr);
};

class TKitCalendar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double CalendarDate READ CalendarDate WRITE SetCalendarDate)
  Q_PROPERTY(int Day READ Day WRITE SetDay STORED false)
  Q_PROPERTY(int Month READ Month WRITE SetMonth STORED false)
  Q_PROPERTY(int Year READ Year WRITE SetYear STORED false)
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
  Q_PROPERTY(kit::DateutilEnums::TDayOfWeekName StartOfWeek READ StartOfWeek WRITE SetStartOfWeek)
  Q_PROPERTY(bool UseCurrentDate READ UseCurrentDate WRITE SetUseCurrentDate)
  Q_PROPERTY(int WeekendColor READ WeekendColor WRITE SetWeekendColor)
  Q_PROPERTY(unsigned Weekends READ Weekends WRITE SetWeekends)

 public:
  explicit TKitCalendar(QWidget* owner = nullptr);

  TDateTime CalendarDate() const { return date_; }
  void SetCalendarDate(TDateTime value);
  int Day() const { return ReadDatePart(3); }
  int Month() const { return ReadDatePart(2); }
  int Year() const { return ReadDatePart(1); }
  void SetDay(int v) { WriteDatePart(3, v); }
  void SetMonth(int v) { WriteDatePart(2, v); }
  void SetYear(int v) { WriteDatePart(1, v); }
  int ReadDatePart(int part) const;
  void WriteDatePart(int part, int value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  TDayOfWeekName StartOfWeek() const { return startOfWeek_; }
  void SetStartOfWeek(TDayOfWeekName value);
  bool UseCurrentDate() const { return useCurrentDate_; }
  void SetUseCurrentDate(bool value);
  TColor WeekendColor() const { return weekendColor_; }
  void SetWeekendColor(TColor value);
  TDaysOfWeek Weekends() const { return weekends_; }
  void SetWeekends(TDaysOfWeek value);

  void PrevMonth() { ShiftMonth(-1); }
  void NextMonth() { ShiftMonth(1); }
  void PrevYear();
  void NextYear();
  void RebuildCalendar() { LayoutMonth(false); }
  QString DayCellText(int col, int row) const;
  bool IsWeekendColumn(int col) const;
  int MonthOffset() const { return monthOffset_; }
  int DaysInMonthShown() const;
  // The grid's current cell and the cell under a point (-1, -1 outside).
  QPoint CurrentCell() const { return current_; }
  QPoint CellAt(QPoint pos) const;
  QRect CellRect(int col, int row) const;
  // Whether the grid may move its current cell there.
  virtual bool SelectCell(int col, int row) const;
  // The class library's key handling: the key is cleared (0) when used.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyPress(QChar& key);

  classlib::TNotifyEvent OnChange;
  classlib::TNotifyEvent OnDblClick;
  TMouseEvent OnMouseUp;

 protected:
  void LayoutMonth(bool repaintNow);
  void ShiftMonth(int delta);
  virtual void Click();
  virtual void NotifyChange();
  virtual void DrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected);
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  bool vertLines_ = true;
  bool horzLines_ = true;
  TColor fixedColor_ = classlib::clBtnFace;
  TColor color_ = classlib::clWindow;

 private:
  TDateTime date_ = 0;
  int monthOffset_ = 1;
  bool readOnly_ = false;
  TDayOfWeekName startOfWeek_ = TDayOfWeekName::Mon;
  bool updating_ = false;
  bool useCurrentDate_ = true;
  TDaysOfWeek weekends_ = DayBit(TDayOfWeekName::Sun);
  TColor weekendColor_ = classlib::clRed;
  QPoint current_{0, 1};
};

// The drop-down's calendar: never takes the focus, no border, only the line under the weekdays,
// today framed.
class TLocCalendar : public TKitCalendar {
  Q_OBJECT
 public:
  explicit TLocCalendar(QWidget* owner = nullptr);

 protected:
  void DrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected) override;
};

class TPopupCalendar : public TPopupWindow {
  Q_OBJECT
 public:
  explicit TPopupCalendar(QWidget* owner);
  QVariant GetValue() const override;
  void SetValue(const QVariant& value) override;
  void KeyDown(uint16_t& key, TShiftState shift);
  void KeyPress(QChar& key);

  TLocCalendar* Calendar = nullptr;
  QLabel* TitleLabel = nullptr;
  bool YearDigitsFlag = false;
  std::array<TKitTimerSpeedButton*, 4> Buttons{};

 private:
  void CalendarChange();
};

class TSelectDateDlg : public classlib::TForm {
  Q_OBJECT
 public:
  TSelectDateDlg();
  void ShowDate(TDateTime date);
  TDateTime ChosenDate() const { return Calendar->CalendarDate(); }
  void CalendarChange();
  void FormKeyDown(uint16_t& key, TShiftState shift);

  TKitCalendar* Calendar = nullptr;
  QLabel* TitleLabel = nullptr;
  std::array<TKitTimerSpeedButton*, 4> Buttons{};

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

TPopupWindow* CreatePopupCalendar(QWidget* owner);
void SetupPopupCalendar(TPopupWindow* popup, TDayOfWeekName startOfWeek, TDaysOfWeek weekends,
                        TColor weekendColor, const QStringList& hints, bool fourDigitYear);
bool SelectDate(TDateTime& date, const QString& caption, TDayOfWeekName startOfWeek, TDaysOfWeek weekends,
                TColor weekendColor, const QStringList& hints);
bool SelectDateStr(std::string& text, const QString& caption, TDayOfWeekName startOfWeek,
                   TDaysOfWeek weekends, TColor weekendColor, const QStringList& hints);
bool PopupDate(TDateTime& date, QWidget* control);
// Made by the caller's owner; freed by the caller.
TSelectDateDlg* NewDateDialog(const QString& caption);
// The system's message font.
void UseMessageFont(QFont& font);

}  // namespace kit
