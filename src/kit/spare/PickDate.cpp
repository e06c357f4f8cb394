/*
 * Provides a month grid widget and two hosts for it: a drop-down popup and a modal date dialog.
 * Each host has a header with four arrow buttons that step by year or month and a title that shows
 * the month and year. The calendar holds one date; changing it lays the grid out again and fires
 * OnChange, and each host uses that event to refresh its title. SelectDate, SelectDateStr and
 * PopupDate create the dialog through NewDateDialog, load it with a date, and write back the
 * chosen date only when it closes with OK.
 */
#include "kit/spare/PickDate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "classlib/DateTime.h"
#include "classlib/Exceptions.h"
#include "kit/KitRes.h"

namespace kit {

namespace {

using classlib::Date;
using classlib::EncodeDate;

// The header arrows, 8 x 6 two-colour pictures.
TBitmap Arrow(const char* name) {
  // Each string is one pixel row. The colour map in the Add call turns '#' into opaque black and
  // '.' into opaque white.
  static const std::map<std::string, std::array<const char*, 6>> kArt = {
      {"PREV2", {"...#...#", "..##..##", ".###.###", ".###.###", "..##..##", "...#...#"}},
      {"PREV1", {"....#...", "...##...", "..###...", "..###...", "...##...", "....#..."}},
      {"NEXT1", {"...#....", "...##...", "...###..", "...###..", "...##...", "...#...."}},
      {"NEXT2", {"#...#...", "##..##..", "###.###.", "###.###.", "##..##..", "#...#..."}},
  };
  // at throws for a name missing from the table; only the four names in kArrows are passed in.
  const auto& rows = kArt.at(name);
  // The picture is added as a resource on the first request only; later calls find it and reuse
  // it.
  if (!HInstance().Find(ResType::Bitmap, name))
    HInstance().Add(ResType::Bitmap, name,
                    {ImageFromArt({rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]},
                                  {{'#', 0xFF000000u}, {'.', 0xFFFFFFFFu}}, QImage::Format_RGB32),
                     true,
                     {}});
  // A null result from MakeBitmap gives an empty bitmap instead.
  std::unique_ptr<TBitmap> bm = MakeBitmap(name);
  return bm ? *bm : TBitmap();
}

struct Ymd {
  uint16_t y = 0, m = 0, d = 0;
};
Ymd Decode(TDateTime date) {
  Ymd r;
  classlib::DecodeDate(date, r.y, r.m, r.d);
  return r;
}

// The text before '|' is the short hint that ShortHint keeps; kArrows uses the same order as these
// hints and as the header buttons.
const char* const kHints[4] = {"Previous Year|", "Previous Month|", "Next Month|", "Next Year|"};
const char* const kArrows[4] = {"PREV2", "PREV1", "NEXT1", "NEXT2"};

// For example, "Previous Year|" gives "Previous Year". A string with no bar is returned whole.
QString ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.left(bar);
}

QString Title(TDateTime date) {
  return QString::fromStdString(classlib::FormatDateTime("MMMM, YYYY", date));
}

// Only the first four hints are used. An empty hint, or a missing one, leaves that button's
// current hint in place.
void ApplyHints(std::array<TKitTimerSpeedButton*, 4>& buttons, const QStringList& hints) {
  for (qsizetype i = 0; i < std::min<qsizetype>(hints.size(), 4); ++i)
    if (!hints[i].isEmpty() && buttons[i]) buttons[i]->SetHint(ShortHint(hints[i]));
}

}  // namespace

TKitTimerSpeedButton::TKitTimerSpeedButton(QWidget* owner) : TKitSpeedButton(owner) {
  SetStyle(TButtonStyle::bsWin31);
  SetAllowTimer(true);
}

// ---------------------------------------------------------------- calendar

TKitCalendar::TKitCalendar(QWidget* owner) : QWidget(owner) {
  // StrongFocus lets the grid take the keyboard by Tab and by click.
  setFocusPolicy(Qt::StrongFocus);
  date_ = Date();
  LayoutMonth(false);
}

int TKitCalendar::DaysInMonthShown() const {
  const Ymd t = Decode(date_);
  return DaysPerMonth(t.y, t.m);
}

// updating_ lets SelectCell accept cells on a read-only calendar while the layout runs. For
// example, if the 1st is a Wednesday (weekday 3) and startOfWeek is 0, then k is 3 and
// monthOffset_ is -2. Day 15 then gives n = 17 and current_ = (3, 3), and that cell holds -2 + 3 +
// 14 = 15.
void TKitCalendar::LayoutMonth(bool repaintNow) {
  updating_ = true;
  const Ymd t = Decode(date_);
  // A decoded year of 0 counts as no date, so the grid offsets keep their old values.
  if (t.y != 0) {
    const int weekday = classlib::DayOfWeek(EncodeDate(t.y, t.m, 1)) - 1;  // Sunday 0
    // k is the number of blank cells before the 1st in the first day row.
    const int k = (weekday - static_cast<int>(startOfWeek_) + 7) % 7;
    monthOffset_ = 1 - k;
    const int n = t.d - monthOffset_;
    current_ = QPoint(n % 7, n / 7 + 1);
  }
  updating_ = false;
  // repaint draws at once; update only schedules a paint.
  if (repaintNow)
    repaint();
  else
    update();
}

// Row 0 holds the day names, rotated by startOfWeek; with startOfWeek 1, column 0 shows
// ShortDayNames[1]. Rows 1 to 6 hold day numbers through the same formula as LayoutMonth.
QString TKitCalendar::DayCellText(int col, int row) const {
  if (row == 0) {
    const int day = (static_cast<int>(startOfWeek_) + col) % 7;
    return QString::fromStdString(classlib::FormatSettings().ShortDayNames[day]);
  }
  const int n = monthOffset_ + col + (row - 1) * 7;
  // Cells before the 1st or after the month's last day are blank.
  return n >= 1 && n <= DaysInMonthShown() ? QString::number(n) : QString();
}

// weekends_ has one bit per weekday, with bit 0 for Sunday as in LayoutMonth. Column col shows
// weekday (col + startOfWeek) % 7.
bool TKitCalendar::IsWeekendColumn(int col) const {
  return weekends_ & (1u << ((col + static_cast<int>(startOfWeek_)) % 7));
}

// Only day rows 1 to 6 and columns 0 to 6 can be selected, and blank cells never can. A read-only
// calendar refuses every cell outside a layout.
bool TKitCalendar::SelectCell(int col, int row) const {
  if (row < 1 || row > 6 || col < 0 || col > 6) return false;
  if (!updating_ && readOnly_) return false;
  return !DayCellText(col, row).isEmpty();
}

void TKitCalendar::SetCalendarDate(TDateTime value) {
  // Setting the same date does nothing and fires no OnChange.
  if (value == date_) return;
  date_ = value;
  RebuildCalendar();
  NotifyChange();
}

void TKitCalendar::SetUseCurrentDate(bool value) {
  if (value == useCurrentDate_) return;
  useCurrentDate_ = value;
  // Turning the flag on jumps to today without firing OnChange; turning it off keeps the current
  // date.
  if (value) {
    date_ = Date();
    RebuildCalendar();
  }
}

void TKitCalendar::SetStartOfWeek(TDayOfWeekName value) {
  startOfWeek_ = value;
  RebuildCalendar();
}

void TKitCalendar::SetWeekends(TDaysOfWeek value) {
  weekends_ = value;
  RebuildCalendar();
}

void TKitCalendar::SetWeekendColor(TColor value) {
  weekendColor_ = value;
  update();
}

// Part 1 is the year, 2 the month and 3 the day; any other part gives -1.
int TKitCalendar::ReadDatePart(int part) const {
  const Ymd t = Decode(date_);
  switch (part) {
    case 1:
      return t.y;
    case 2:
      return t.m;
    case 3:
      return t.d;
    default:
      return -1;
  }
}

// Values below 1, values out of range and unchanged values return without a change or an OnChange.
// A successful write clears useCurrentDate_. A day change repaints at once, while a year or month
// change only schedules a paint.
void TKitCalendar::WriteDatePart(int part, int value) {
  if (value < 1) return;
  Ymd t = Decode(date_);
  int y = t.y, m = t.m, d = t.d;
  switch (part) {
    case 1:
      if (value == y || value > 9999) return;
      y = value;
      // For example, 29 February 2024 with the year set to 2023 becomes 28 February 2023.
      d = std::min(d, DaysPerMonth(y, m));  // 29 February of a year that has none
      break;
    case 2:
      if (value > 12 || value == m) return;
      m = value;
      d = std::min(d, DaysPerMonth(y, m));
      break;
    case 3:
      // The upper limit is the length of the month now shown, which is the month the day is
      // written into.
      if (value > DaysInMonthShown() || value == d) return;
      d = value;
      break;
    default:
      return;
  }
  date_ = EncodeDate(y, m, d);
  useCurrentDate_ = false;
  LayoutMonth(part == 3);
  NotifyChange();
}

void TKitCalendar::ShiftMonth(int delta) {
  const Ymd t = Decode(date_);
  // The step starts from the month's last day when moving forward and from its 1st when moving
  // back. A delta of 1 or -1 therefore lands in the next or previous month. For example, 31
  // January 2024 plus 1 gives a day in February, whose 29 days clamp the result to 29 February.
  TDateTime edge = delta > 0 ? EncodeDate(t.y, t.m, DaysPerMonth(t.y, t.m)) : EncodeDate(t.y, t.m, 1);
  edge += delta;
  const Ymd n = Decode(edge);
  // A decoded year of 0 means the step went out of range, so the date stays as it was.
  if (n.y == 0) return;
  const int length = DaysPerMonth(n.y, n.m);
  SetCalendarDate(EncodeDate(n.y, n.m, t.d < length ? t.d : length));
}

void TKitCalendar::PrevYear() {
  // A 29 February is first moved to the 28th. For example, 29 February 2024 becomes 28 February
  // 2023.
  if (IsLeapYear(Year()) && Month() == 2 && Day() == 29) SetDay(28);
  SetYear(Year() - 1);
}

void TKitCalendar::NextYear() {
  if (IsLeapYear(Year()) && Month() == 2 && Day() == 29) SetDay(28);
  SetYear(Year() + 1);
}

// Makes the number in the current cell the date's day. The header row and blank cells are ignored.
void TKitCalendar::Click() {
  const QString text = DayCellText(current_.x(), current_.y());
  if (current_.y() >= 1 && !text.isEmpty()) SetDay(text.toInt());
}

void TKitCalendar::NotifyChange() {
  if (OnChange) OnChange(this);
}

// Left and right, or numeric-pad minus and plus, with no modifier step one day. At a month's edge
// they step date_ by one, so the date crosses into the neighbouring month. Setting key to 0 tells
// keyPressEvent that the key was used.
void TKitCalendar::KeyDown(uint16_t& key, TShiftState shift) {
  if (shift == 0) {
    if (key == VK_LEFT || key == 0x6D /* numeric-pad minus */) {
      if (Day() > 1)
        SetDay(Day() - 1);
      else
        SetCalendarDate(date_ - 1);
      key = 0;
      return;
    }
    if (key == VK_RIGHT || key == 0x6B /* numeric-pad plus */) {
      if (Day() < DaysInMonthShown())
        SetDay(Day() + 1);
      else
        SetCalendarDate(date_ + 1);
      key = 0;
      return;
    }
  }
  // The grid's own keys: its current cell moves among the cells with day numbers.
  QPoint target = current_;
  // Up and down move one row. Home and End jump to the row's first or last column and then walk
  // inward to the nearest cell with a number.
  if (key == VK_UP)
    target.ry() -= 1;
  else if (key == VK_DOWN)
    target.ry() += 1;
  else if (key == VK_HOME)
    target = QPoint(0, current_.y());
  else if (key == VK_END)
    target = QPoint(6, current_.y());
  else
    return;
  // Up and down do not search: a blank or off-grid target simply leaves the selection where it is.
  while (target.x() >= 0 && target.x() <= 6 && !SelectCell(target.x(), target.y())) {
    if (key == VK_HOME)
      target.rx() += 1;
    else if (key == VK_END)
      target.rx() -= 1;
    else
      break;
  }
  // The current cell moves only to a different cell that can be selected; Click then copies that
  // cell's number into the date. The key is marked as used even when nothing moved.
  if (target != current_ && SelectCell(target.x(), target.y())) {
    current_ = target;
    Click();
  }
  key = 0;
}

void TKitCalendar::KeyPress(QChar& key) {
  // T or t jumps to today, and clearing key marks it as used.
  if (key == QLatin1Char('T') || key == QLatin1Char('t')) {
    SetCalendarDate(Date());
    key = QChar();
  }
}

// The grid is seven cells by seven, with lines one pixel wide. For example, at 218 × 107 with
// vertical lines, cells are (218 − 6) / 7 = 30 wide and (107 − 6) / 7 = 14 high. Column 2 starts
// at x = 62, and with horizontal lines row 2 starts at y = 30. Without horizontal lines, the day
// rows move down one pixel to make room for the separator line that paintEvent draws.
QRect TKitCalendar::CellRect(int col, int row) const {
  const int lw = 1;
  const int cw = (width() - (vertLines_ ? 6 * lw : 0)) / 7;
  const int rh = (height() - 6 * lw) / 7;
  const int x = col * (cw + (vertLines_ ? lw : 0));
  const int y = horzLines_ ? row * (rh + lw) : row * rh + (row >= 1 ? lw : 0);
  return QRect(x, y, cw, rh);
}

// Points in the gaps between cells, or outside the grid, give (-1, -1).
QPoint TKitCalendar::CellAt(QPoint pos) const {
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c)
      if (CellRect(c, r).contains(pos)) return QPoint(c, r);
  return QPoint(-1, -1);
}

// The header row uses fixedColor_ and the day rows use color_; a selected cell uses the highlight
// colours instead. Weekend columns, header row included, take weekendColor_ unless selected. The
// text is centred with the font metrics.
void TKitCalendar::DrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected) {
  const QPalette& pal = QApplication::palette();
  QColor back = classlib::ToQColor(row == 0 ? fixedColor_ : color_, pal);
  QColor text = pal.color(QPalette::Text);
  if (selected) {
    back = classlib::ToQColor(classlib::clHighlight, pal);
    text = classlib::ToQColor(classlib::clHighlightText, pal);
  }
  canvas.fillRect(rect, back);
  if (IsWeekendColumn(col) && !selected) text = classlib::ToQColor(weekendColor_, pal);
  const QString s = DayCellText(col, row);
  const QFontMetrics fm(canvas.font());
  const int x = rect.left() + (rect.width() - fm.horizontalAdvance(s)) / 2;
  const int y = rect.top() + (rect.height() - fm.height()) / 2;
  canvas.setPen(text);
  canvas.drawText(QRect(x, y, fm.horizontalAdvance(s) + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, s);
}

void TKitCalendar::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  canvas.setFont(font());
  const QPalette& pal = QApplication::palette();
  // The background shows through the gaps between cells as the grid lines, in button-face colour
  // when vertical lines are on.
  canvas.fillRect(rect(), classlib::ToQColor(vertLines_ ? classlib::clBtnFace : color_, pal));
  // Without horizontal lines, one shadow line still separates the header from the days.
  if (!horzLines_) {
    const QRect r0 = CellRect(0, 0);
    canvas.fillRect(QRect(0, r0.bottom() + 1, width(), 1), classlib::ToQColor(classlib::clBtnShadow, pal));
  }
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c)
      classlib::Guarded(this,
                        [&] { DrawCell(canvas, c, r, CellRect(c, r), r >= 1 && QPoint(c, r) == current_); });
}

// The grid takes focus unless its policy is NoFocus, as for the drop-down. Only a left press on a
// cell that can be selected changes the current cell.
void TKitCalendar::mousePressEvent(QMouseEvent* event) {
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QPoint cell = CellAt(event->position().toPoint());
  if (cell.x() < 0 || !SelectCell(cell.x(), cell.y())) return;
  current_ = cell;
  classlib::Guarded(this, [&] { Click(); });
}

void TKitCalendar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Any button other than right or middle is reported as left.
  const TMouseButton button = event->button() == Qt::RightButton    ? mbRight
                              : event->button() == Qt::MiddleButton ? mbMiddle
                                                                    : mbLeft;
  classlib::Guarded(this, [&] {
    if (OnMouseUp) OnMouseUp(this, button, ShiftStateOf(event->modifiers()), p.x(), p.y());
  });
}

void TKitCalendar::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click first gets the same handling as a press, then fires OnDblClick.
  mousePressEvent(event);
  classlib::Guarded(this, [&] {
    if (OnDblClick) OnDblClick(this);
  });
}

void TKitCalendar::keyPressEvent(QKeyEvent* event) {
  uint16_t key = VirtualKeyOf(event->key());
  // The numeric-pad plus and minus are given their own key codes so KeyDown can tell them apart
  // from the main-keyboard keys.
  if (event->modifiers() & Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Plus) key = 0x6B;
    if (event->key() == Qt::Key_Minus) key = 0x6D;
  }
  bool used = false;
  if (key != 0) {
    classlib::Guarded(this, [&] { KeyDown(key, ShiftStateOf(event->modifiers())); });
    used = key == 0;
  }
  // A key that KeyDown did not use goes to KeyPress as its first character. Anything still unused
  // goes to QWidget.
  if (!used && !event->text().isEmpty()) {
    QChar c = event->text().front();
    classlib::Guarded(this, [&] { KeyPress(c); });
    used = c.isNull();
  }
  if (!used) QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- drop-down

TLocCalendar::TLocCalendar(QWidget* owner) : TKitCalendar(owner) {
  setFocusPolicy(Qt::NoFocus);  // it never takes the keyboard from the edit
  // The drop-down has no grid lines and uses button-face colours for both the header and the days.
  vertLines_ = false;
  horzLines_ = false;
  color_ = classlib::clBtnFace;
  fixedColor_ = color_;
  SetUseCurrentDate(false);
}

// Puts a bevel frame around today's cell when the month shown contains today.
void TLocCalendar::DrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected) {
  TKitCalendar::DrawCell(canvas, col, row, rect, selected);
  if (row < 1) return;
  const QString text = DayCellText(col, row);
  if (text.isEmpty()) return;
  const Ymd today = Decode(Date());
  if (today.y == Year() && today.m == Month() && today.d == text.toInt()) {
    TRect r = TRect::FromQRect(rect);
    DrawBevelFrame(canvas, r, classlib::clBtnShadow, classlib::clBtnHighlight);
  }
}

TPopupCalendar::TPopupCalendar(QWidget* owner) : TPopupWindow(owner) {
  YearDigitsFlag = FourDigitYear;
  // The popup is at least 180 × 120, even when PopupCalendarSize is smaller.
  resize(std::max(PopupCalendarSize.x(), 180), std::max(PopupCalendarSize.y(), 120));
  QFont f = font();
  UseMessageFont(f);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::Window, classlib::ToQColor(classlib::clBtnFace));
  setPalette(p);
  setAutoFillBackground(true);
  auto* back = new QWidget(this);
  back->setGeometry(contentsRect());
  auto* header = new QWidget(back);
  // The header is 18 pixels high, and the calendar fills the space below it.
  header->setGeometry(0, 0, width() - 4, 18);
  Calendar = new TLocCalendar(back);
  Calendar->setGeometry(0, 18, back->width(), back->height() - 18);
  Calendar->OnChange = [this](QObject*) { CalendarChange(); };
  // A plain left release on a day cell closes the popup and accepts the date. Any Shift, Ctrl or
  // Alt, a header cell or a blank cell keeps it open.
  Calendar->OnMouseUp = [this](QObject*, TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || (shift & (ssShift | ssCtrl | ssAlt))) return;
    const QPoint cell = Calendar->CellAt(QPoint(x, y));
    if (cell.y() > 0 && !Calendar->DayCellText(cell.x(), cell.y()).isEmpty()) CloseUp(true);
  };
  const int hw = header->width();
  // Two buttons sit at the header's left edge and two at its right; each is 14 pixels wide.
  const int lefts[4] = {-1, 12, hw - 26, hw - 13};
  for (int i = 0; i < 4; ++i) {
    Buttons[i] = new TKitTimerSpeedButton(header);
    Buttons[i]->setGeometry(lefts[i], -1, 14, 14);
    Buttons[i]->SetGlyph(Arrow(kArrows[i]));
    Buttons[i]->SetHint(ShortHint(kHints[i]));
  }
  Buttons[0]->OnClick = [this](QObject*) { Calendar->PrevYear(); };
  Buttons[1]->OnClick = [this](QObject*) { Calendar->PrevMonth(); };
  Buttons[2]->OnClick = [this](QObject*) { Calendar->NextMonth(); };
  Buttons[3]->OnClick = [this](QObject*) { Calendar->NextYear(); };
  TitleLabel = new QLabel(header);
  TitleLabel->setGeometry(29, 1, hw - 58, 14);
  TitleLabel->setAlignment(Qt::AlignCenter);
  TitleLabel->installEventFilter(this);
  // Fills the title at once, since no OnChange has fired yet.
  CalendarChange();
}

void TPopupCalendar::CalendarChange() {
  TitleLabel->setText(Title(Calendar->CalendarDate()));
}

QVariant TPopupCalendar::GetValue() const {
  return QVariant(Calendar->CalendarDate());
}

// The value is read as text with date separators and spaces removed, only to test whether it is
// empty; an empty or null value gives today. A double is taken as the date itself. Other values
// are parsed as the original text with the short date format, and a classlib::Exception from
// parsing or setting gives today.
void TPopupCalendar::SetValue(const QVariant& value) {
  try {
    QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
    text.remove(QLatin1Char(classlib::FormatSettings().DateSeparator));
    text = text.trimmed();
    if (text.isEmpty()) {
      Calendar->SetCalendarDate(Date());
    } else if (value.typeId() == QMetaType::Double) {
      Calendar->SetCalendarDate(value.toDouble());
    } else {
      Calendar->SetCalendarDate(
          StrToDateFmt(classlib::FormatSettings().ShortDateFormat, value.toString().toStdString()));
    }
  } catch (const classlib::Exception&) {
    Calendar->SetCalendarDate(Date());
  }
  CalendarChange();
}

// Page Up and Page Down step a month, or a year with Ctrl; other keys go to the grid.
void TPopupCalendar::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_PRIOR) {
    (shift & ssCtrl) ? Calendar->PrevYear() : Calendar->PrevMonth();
  } else if (key == VK_NEXT) {
    (shift & ssCtrl) ? Calendar->NextYear() : Calendar->NextMonth();
  } else {
    Calendar->KeyDown(key, shift);
  }
}

void TPopupCalendar::KeyPress(QChar& key) {
  Calendar->KeyPress(key);
}

TPopupWindow* CreatePopupCalendar(QWidget* owner) {
  return new TPopupCalendar(owner);
}

void SetupPopupCalendar(TPopupWindow* popup, TDayOfWeekName startOfWeek, TDaysOfWeek weekends,
                        TColor weekendColor, const QStringList& hints, bool fourDigitYear) {
  // A popup that is not a TPopupCalendar is left untouched.
  auto* calendar = dynamic_cast<TPopupCalendar*>(popup);
  if (!calendar) return;
  calendar->YearDigitsFlag = fourDigitYear;
  if (calendar->Calendar) {
    calendar->Calendar->SetStartOfWeek(startOfWeek);
    calendar->Calendar->SetWeekendColor(weekendColor);
    calendar->Calendar->SetWeekends(weekends);
  }
  ApplyHints(calendar->Buttons, hints);
}

void UseMessageFont(QFont& font) {
  // Whatever the font held is replaced by the system's general font.
  font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// ---------------------------------------------------------------- date dialog

TSelectDateDlg::TSelectDateDlg() {
  SetName(QStringLiteral("SelectDateDlg"));
  SetCaption(QStringLiteral("Select a Date"));
  SetBorderStyle(classlib::TBorderStyle::bsToolWindow);
  SetBorderIcons(1u << biSystemMenu);
  SetPosition(classlib::TPosition::poScreenCenter);
  QFont f = font();
  UseMessageFont(f);
  setFont(f);
  // The fixed height is the sum of the three bands: 22 for the header, 111 for the calendar and 21
  // for the buttons.
  setFixedSize(222, 154);
  auto* top = new QFrame(this);
  top->setGeometry(0, 0, 222, 22);
  top->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  TitleLabel = new QLabel(top);
  TitleLabel->setGeometry(35, 4, 152, 14);
  TitleLabel->setAlignment(Qt::AlignCenter);
  QFont bold = f;
  bold.setBold(true);
  TitleLabel->setFont(bold);
  TitleLabel->setStyleSheet(QStringLiteral("color: blue"));
  TitleLabel->installEventFilter(this);
  // Two buttons sit at the left of the title and two at its right.
  const int lefts[4] = {3, 18, 188, 203};
  for (int i = 0; i < 4; ++i) {
    Buttons[i] = new TKitTimerSpeedButton(top);
    Buttons[i]->setGeometry(lefts[i], 3, 16, 16);
    Buttons[i]->SetGlyph(Arrow(kArrows[i]));
    Buttons[i]->SetHint(ShortHint(kHints[i]));
  }
  auto* middle = new QFrame(this);
  middle->setGeometry(0, 22, 222, 111);
  middle->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Calendar = new TKitCalendar(middle);
  Calendar->setObjectName(QStringLiteral("Calendar"));
  Calendar->setGeometry(2, 2, 218, 107);
  Calendar->SetUseCurrentDate(false);
  Calendar->OnChange = [this](QObject*) { CalendarChange(); };
  // A double click on a day accepts the dialog.
  Calendar->OnDblClick = [this](QObject*) { SetModalResult(classlib::mrOk); };
  // The filter lets FormKeyDown see the grid's keys before the grid does.
  Calendar->installEventFilter(this);
  Buttons[0]->OnClick = [this](QObject*) { Calendar->PrevYear(); };
  Buttons[1]->OnClick = [this](QObject*) { Calendar->PrevMonth(); };
  Buttons[2]->OnClick = [this](QObject*) { Calendar->NextMonth(); };
  Buttons[3]->OnClick = [this](QObject*) { Calendar->NextYear(); };
  auto* bottom = new QWidget(this);
  bottom->setGeometry(0, 133, 222, 21);
  auto* ok = new QPushButton(QStringLiteral("OK"), bottom);
  ok->setObjectName(QStringLiteral("OkBtn"));
  ok->setGeometry(0, 0, 112, 21);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), bottom);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  cancel->setGeometry(111, 0, 111, 21);
  SetButtonModalResult(ok, classlib::mrOk);
  SetButtonModalResult(cancel, classlib::mrCancel);
  SetCancelButton(cancel);
  ok->installEventFilter(this);
  cancel->installEventFilter(this);
  setTabOrder(Calendar, ok);
  setTabOrder(ok, cancel);
  // The dialog starts on today until ShowDate sets another date.
  Calendar->SetCalendarDate(Date());
  CalendarChange();
  SetActiveControl(Calendar);
}

void TSelectDateDlg::ShowDate(TDateTime date) {
  try {
    // NullDate, or a date that raises a classlib::Exception, shows today.
    Calendar->SetCalendarDate(date == NullDate ? Date() : date);
  } catch (const classlib::Exception&) {
    Calendar->SetCalendarDate(Date());
  }
  CalendarChange();
}

void TSelectDateDlg::CalendarChange() {
  TitleLabel->setText(Title(Calendar->CalendarDate()));
}

// Return and Escape close the dialog with OK or Cancel. Tab, Page Up and Page Down step the month,
// or the year with Ctrl, and the title is repainted after a step.
void TSelectDateDlg::FormKeyDown(uint16_t& key, TShiftState shift) {
  bool moved = false;
  switch (key) {
    case VK_RETURN:
      SetModalResult(classlib::mrOk);
      break;
    case VK_ESCAPE:
      SetModalResult(classlib::mrCancel);
      break;
    case VK_TAB:
      // Only Shift alone steps back; Shift together with another modifier steps forward.
      shift == ssShift ? Calendar->PrevMonth() : Calendar->NextMonth();
      moved = true;
      break;
    case VK_PRIOR:
      (shift & ssCtrl) ? Calendar->PrevYear() : Calendar->PrevMonth();
      moved = true;
      break;
    case VK_NEXT:
      (shift & ssCtrl) ? Calendar->NextYear() : Calendar->NextMonth();
      moved = true;
      break;
    default:
      break;
  }
  if (moved) TitleLabel->repaint();
}

void TSelectDateDlg::keyPressEvent(QKeyEvent* event) {
  // The controls' filters have shown the key to FormKeyDown already.
  classlib::TForm::keyPressEvent(event);
}

bool TSelectDateDlg::eventFilter(QObject* watched, QEvent* event) {
  // A double click on the title jumps to today.
  if (watched == TitleLabel && event->type() == QEvent::MouseButtonDblClick) {
    ShowDate(Date());
    return true;
  }
  // The form sees keys first; they go on to the control.
  if (qobject_cast<QWidget*>(watched) && watched != TitleLabel && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    uint16_t key = VirtualKeyOf(k->key());
    // Qt reports Shift+Tab as Backtab, so it is mapped back to Tab with Shift still set.
    if (k->key() == Qt::Key_Backtab) key = VK_TAB;
    classlib::Guarded(this, [&] { FormKeyDown(key, ShiftStateOf(k->modifiers())); });
    // Return and Escape are consumed here; every other key goes on to the control.
    return key == VK_RETURN || key == VK_ESCAPE;
  }
  return classlib::TForm::eventFilter(watched, event);
}

TSelectDateDlg* NewDateDialog(const QString& caption) {
  auto* dialog = new TSelectDateDlg();
  // If setup throws, the dialog is freed and the exception rethrown; otherwise the caller owns the
  // dialog. An empty caption keeps "Select a Date".
  try {
    if (!caption.isEmpty()) dialog->SetCaption(caption);
    dialog->FinishCreate();
  } catch (...) {
    classlib::Free(dialog);
    throw;
  }
  return dialog;
}

bool SelectDate(TDateTime& date, const QString& caption, TDayOfWeekName startOfWeek, TDaysOfWeek weekends,
                TColor weekendColor, const QStringList& hints) {
  classlib::FormPtr<TSelectDateDlg> dialog(NewDateDialog(caption));
  dialog->ShowDate(date);
  dialog->Calendar->SetStartOfWeek(startOfWeek);
  dialog->Calendar->SetWeekends(weekends);
  dialog->Calendar->SetWeekendColor(weekendColor);
  ApplyHints(dialog->Buttons, hints);
  // On Cancel, date is left as it was.
  if (dialog->ShowModal() != classlib::mrOk) return false;
  date = dialog->ChosenDate();
  return true;
}

bool SelectDateStr(std::string& text, const QString& caption, TDayOfWeekName startOfWeek,
                   TDaysOfWeek weekends, TColor weekendColor, const QStringList& hints) {
  const std::string& format = classlib::FormatSettings().ShortDateFormat;
  TDateTime d = Date();
  // Empty text starts at today, and so does text that does not parse.
  if (!text.empty()) d = StrToDateFmtDef(format, text, Date());
  if (!SelectDate(d, caption, startOfWeek, weekends, weekendColor, hints)) return false;
  // The text is written back in the short date format only after OK.
  text = classlib::FormatDateTime(format, d);
  return true;
}

bool PopupDate(TDateTime& date, QWidget* control) {
  classlib::FormPtr<TSelectDateDlg> dialog(NewDateDialog(QString()));
  dialog->SetBorderIcons(0);
  dialog->SetPosition(classlib::TPosition::poDesigned);
  if (control) {
    const QPoint p = control->mapToGlobal(QPoint(0, 0));
    // The dialog's right edge is aligned with the control's right edge, just below the control.
    // For example, a control at y = 700 and 21 high on a 768-pixel screen gives top 720; a
    // 154-pixel dialog would pass the bottom, so it goes above at 700 − 154 + 1 = 547.
    const int screenH = classlib::Screen().Height();
    int top = p.y() + control->height() - 1;
    if (top + dialog->Height() > screenH) top = p.y() - dialog->Height() + 1;
    // If placing it above would go past the top of the screen, it goes back below the control.
    if (top < 0) top = p.y() + control->height() - 1;
    int left = p.x() + control->width() - dialog->Width();
    // If right alignment would push it off the left edge, it aligns with the control's left edge
    // instead.
    if (left < 0) left = p.x();
    dialog->SetLeft(left);
    dialog->SetTop(top);
  }
  dialog->ShowDate(date);
  if (dialog->ShowModal() != classlib::mrOk) return false;
  date = dialog->ChosenDate();
  return true;
}

}  // namespace kit
