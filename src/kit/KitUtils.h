#pragma once
// The kit's free routines: bitmaps and icons from resources, transparent, disabled and gradient
// drawing, text in cells, window and form helpers, the wait cursor, memory blocks, small string
// routines and command-line splitting, and error checks.
//
// A canvas is a QPainter; drawing follows the pixel rules of the class library's canvas when the
// painter works without antialiasing on a QImage or a widget: rectangles end one pixel before
// their right and bottom edge, transparent colours clear alpha.
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "kit/KitRes.h"

class QPainter;
class QWidget;

namespace classlib {
class TImageList;
}

namespace kit {

using classlib::TBitmap;
using classlib::TColor;
using classlib::TCursor;

// The class library's enumerations the kit publishes.
class KitEnums {
  Q_GADGET
 public:
  enum TAlignment { taLeftJustify, taRightJustify, taCenter };
  Q_ENUM(TAlignment)
  enum TVertAlignment { vaTopJustify, vaCenter, vaBottomJustify };
  Q_ENUM(TVertAlignment)
  enum TFillDirection { fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };
  Q_ENUM(TFillDirection)
  enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
  Q_ENUM(TAlign)
};
using TAlignment = KitEnums::TAlignment;
using TVertAlignment = KitEnums::TVertAlignment;
using TFillDirection = KitEnums::TFillDirection;
using TAlign = KitEnums::TAlign;

// A rectangle as the class library counts it: Right and Bottom lie just outside.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  static TRect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int left, int top, int right, int bottom) {
  return {left, top, right, bottom};
}
inline TRect Bounds(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}
inline void InflateRect(TRect& r, int dx, int dy) {
  r = {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}
inline void OffsetRect(TRect& r, int dx, int dy) {
  r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// An icon: a picture with its own transparency.
struct TIcon {
  QImage Image;  // ARGB32
  int Width() const { return Image.width(); }
  int Height() const { return Image.height(); }
  bool Empty() const { return Image.isNull(); }
};

// The class library's operating-system error, with the error number.
class EWin32Error : public classlib::Exception {
 public:
  EWin32Error(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

// The predefined system bitmap of a combo box's drop-down arrow.
inline constexpr int OBM_COMBO = 32738;
// The module of the system's predefined bitmaps.
TResourceModule& SystemModule();

// ---------------------------------------------------------------- resources, bitmaps and icons

// Raises EResNotFound "Resource %s not found" (a number shown in decimal).
[[noreturn]] void ResourceNotFound(const ResName& name);
// The bitmap resource of the module (null: a system bitmap); none when it cannot be made.
std::unique_ptr<TBitmap> MakeModuleBitmap(const TResourceModule* module, const ResName& name);
std::unique_ptr<TBitmap> MakeBitmap(const ResName& name);
std::unique_ptr<TBitmap> MakeBitmapID(int id);
std::unique_ptr<TIcon> MakeModuleIcon(const TResourceModule* module, const ResName& name);
std::unique_ptr<TIcon> MakeIcon(const ResName& name);
std::unique_ptr<TIcon> MakeIconID(int id);
// One cell of a strip of cols x rows equal cells into dest.
void AssignBitmapCell(const TBitmap* source, TBitmap* dest, int cols, int rows, int index);
void AssignBitmapCell(const TIcon* source, TBitmap* dest, int cols, int rows, int index);
// A copy whose pixels of `color` are `newColor`.
std::unique_ptr<TBitmap> ChangeBitmapColor(const TBitmap& bitmap, TColor color, TColor newColor);
std::unique_ptr<TBitmap> CreateBitmapFromIcon(const TIcon& icon, TColor backColor);
// clDefault takes the bitmap's own transparent colour.
std::unique_ptr<TIcon> CreateIconFromBitmap(const TBitmap& bitmap, TColor transparentColor);
// 8 x 8 checkerboard whose (0, 0) pixel is color2.
std::unique_ptr<TBitmap> CreateTwoColorsBrushPattern(TColor color1, TColor color2);

// ---------------------------------------------------------------- transparent and special drawing

// Copies (stretching) the source rectangle; source pixels of the transparent colour leave the
// destination unchanged.
void StretchBltTransparent(QPainter& dst, int x, int y, int w, int h, const QImage& src, int sx, int sy,
                           int sw, int sh, TColor transparentColor);
void DrawTransparentBitmap(QPainter& dc, const QImage& bitmap, int x, int y, TColor transparentColor);
// transparentColor clNone copies everything; clDefault takes the bottom-left pixel; a monochrome
// bitmap always uses white. w or h below 1 take the source's size.
void StretchBitmapRectTransparent(QPainter& canvas, int x, int y, int w, int h, const TRect& srcRect,
                                  const TBitmap& bitmap, TColor transparentColor);
void DrawBitmapRectTransparent(QPainter& canvas, int x, int y, const TRect& srcRect, const TBitmap& bitmap,
                               TColor transparentColor);
void DrawBitmapTransparent(QPainter& canvas, int x, int y, const TBitmap& bitmap, TColor transparentColor);
TColor PaletteColor(TColor color);
// Entries of an indexed picture's colour table (0 for true-colour pictures).
int PaletteEntries(const QImage& picture);
// The embossed grey picture: the pixels of the outline colour (black ones of a monochrome source)
// in the shadow colour over the highlight colour offset by one, on the back colour.
std::unique_ptr<TBitmap> CreateDisabledBitmapEx(const TBitmap& source, TColor outlineColor, TColor backColor,
                                                TColor highlightColor, TColor shadowColor,
                                                bool drawHighlight);
std::unique_ptr<TBitmap> CreateDisabledBitmap(const TBitmap& source, TColor outlineColor);
// The opaque pixels of an image-list picture, embossed in the two colours.
void ImageListDrawDisabled(const classlib::TImageList& images, QPainter& canvas, int x, int y, int index,
                           TColor highlightColor, TColor grayColor, bool drawHighlight);
// Paints into dest (in the control's coordinates) what lies under the control on its parent:
// the parent's background and painting, then the siblings below the control that overlap it.
void CopyParentImage(QWidget* control, QPainter& dest);
// True while the widget paints a copy of itself for a see-through child.
bool IsPaintingCopy(const QWidget* widget);
// Blackens the rectangle's pixels on diagonal lines (an 8 x 8 pattern aligned to the origin).
void ShadeRect(QPainter& dc, const TRect& rect);
void GradientFillRect(QPainter& canvas, const TRect& rect, TColor startColor, TColor endColor,
                      TFillDirection direction, int colors);
// Drawing on the screen outside the program's windows is not open to a Linux desktop program:
// these two do nothing.
void PaintInverseRect(QPoint topLeft, QPoint bottomRight);
void DrawInvertFrame(const TRect& rect, int width);

// ---------------------------------------------------------------- geometry and units

inline int WidthOf(const TRect& r) {
  return r.Right - r.Left;
}
inline int HeightOf(const TRect& r) {
  return r.Bottom - r.Top;
}
// Edges included.
bool PointInRect(QPoint p, const TRect& r);
// Inside the polygon filled by the winding rule.
bool PointInPolyRgn(QPoint p, std::span<const QPoint> points);
// The dialog base units are the application font's average letter width and height.
int DialogUnitsToPixelsX(uint16_t units);
int DialogUnitsToPixelsY(uint16_t units);
int PixelsToDialogUnitsX(int pixels);
int PixelsToDialogUnitsY(int pixels);
TRect ScreenWorkArea();
// Average width (truncating) and height of the 52 letters in the canvas's font.
QPoint GetAveCharSize(QPainter& canvas);
QPoint GetAveCharSize(const QFont& font);

// ---------------------------------------------------------------- text

// Fills rect with the canvas's brush and writes the text at (dx, dy) inside it in the pen colour.
void WriteText(QPainter& canvas, const TRect& rect, int dx, int dy, const QString& text, TAlignment alignment,
               bool wordWrap);
void DrawCellTextEx(QPainter& canvas, int col, int row, const QString& text, const TRect& rect,
                    TAlignment align, TVertAlignment vertAlign, bool wordWrap);
// Wraps words exactly when centred.
void DrawCellText(QPainter& canvas, int col, int row, const QString& text, const TRect& rect,
                  TAlignment align, TVertAlignment vertAlign);
void DrawCellBitmap(QPainter& canvas, int col, int row, const QImage& graphic, const TRect& rect);
// The text cut from the end, "..." appended, until it fits maxWidth ("..." alone at worst).
QString MinimizeText(const QString& text, QPainter& canvas, int maxWidth);
// A font turned by `angle` degrees: Qt draws turned text through the painter, so the result is the
// font (with "Default" resolved to the application's font) and the angle in tenths of a degree
// for the caller's painter.rotate(-Escapement / 10.0).
struct TRotatedFont {
  QFont Font;
  int Escapement = 0;
};
TRotatedFont CreateRotatedFont(const QFont& font, int angle);

// ---------------------------------------------------------------- windows, forms and messages

// Centres a window on the screen and a child control in its parent; never left or above 0.
void CenterControl(QWidget* control);
// Moves a window (frame included) to the middle of the screen, at least at (0, 0).
void CenterWindow(QWidget* window);
// Docks a form inside host: no border, host as parent, aligned (kept so on host resizes) or at
// the host's origin.
void MergeForm(QWidget* host, classlib::TCustomForm* form, TAlign align, bool show);
// A frame's sunken edge on or off.
void ShowMDIClientEdge(QWidget* client, bool showEdge);
// The full class name (no length limit).
std::string WindowClassName(const QObject* window);
// The show commands of the class library's ShowWindow.
enum TShowCommand {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_SHOWNA = 8,
  SW_RESTORE = 9
};
// There is no minimise animation to switch off: the window is simply shown by the command.
void ShowWinNoAnimate(QWidget* window, int cmdShow);
void SwitchToWindow(QWidget* window, bool restore);
void ActivateWindow(QWidget* window);
// Another instance's windows cannot be found from a Linux program: none, and false.
QWidget* FindPrevInstance(const std::string& mainFormClass, const std::string& title);
bool ActivatePrevInstance(const std::string& mainFormClass, const std::string& title);
// True when one of the program's windows is active.
bool IsForegroundTask();
// Input already queued cannot be taken back out of Qt's event queue: a documented no-op. The kit's
// popups keep their closing click instead (Qt::WA_NoMouseReplay).
void KillMessage(QWidget* window, int msg);
// Runs the event loop for ms milliseconds.
void Delay(int ms);
// The class library's message box flags and answers.
inline constexpr unsigned MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3,
                          MB_YESNO = 4, MB_RETRYCANCEL = 5, MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40, MB_DEFBUTTON2 = 0x100,
                          MB_DEFBUTTON3 = 0x200;
int MsgBox(const std::string& caption, const std::string& text, unsigned flags);
int MsgDlg(const std::string& text, classlib::TMsgDlgType type, classlib::TMsgDlgButtons buttons,
           int helpContext);
// Shows "Function not yet implemented", then aborts silently.
[[noreturn]] void NotImplemented();
void Beep();

// ---------------------------------------------------------------- cursors

// The cursor StartWait shows.
inline TCursor WaitCursor = classlib::crHourGlass;
// Nested: the outermost StartWait shows the wait cursor, the matching StopWait restores.
void StartWait();
void StopWait();
// Animated cursors play no part on Linux: the first picture of an animated cursor resource, or
// none when the module has none of that name.
std::optional<QCursor> LoadAniCursor(const TResourceModule* module, const ResName& name);
// Loads the cursor resource into the first free screen cursor index from 100 and returns it.
TCursor DefineCursor(const TResourceModule* module, const ResName& name);

// ---------------------------------------------------------------- memory, strings and variants

// Zero-filled blocks whose size can be asked afterwards.
void* AllocMemo(int64_t size);
void* ReallocMemo(void* block, int64_t size);
void FreeMemo(void*& block);
// 0 for none or for a pointer that is no such block.
int64_t GetMemoSize(const void* block);
bool CompareMem(const void* a, const void* b, int64_t n);
template <class T>
void FreeAndNil(T*& object) {
  T* held = object;
  object = nullptr;
  delete held;
}
void HugeInc(void*& p, int64_t n);
void HugeDec(void*& p, int64_t n);
void* HugeOffset(void* p, int64_t n);
void HMemCpy(void* dst, const void* src, int64_t n);
// Moves count 4-byte elements of the array at base from srcIndex to dstIndex.
void HugeMove(void* base, int64_t dstIndex, int64_t srcIndex, int64_t count);
std::unique_ptr<char[]> StrPAlloc(const std::string& text);
char* StringToPChar(std::string& text);
// Without a leading "T" or "t" when the text is longer than one character.
std::string DropT(const std::string& text);
// Lower case with the first character in upper case.
std::string AnsiUpperFirstChar(const std::string& text);
std::string ResStr(const std::string& text);
// None: a null variant; one: that value; more: a list of all.
QVariant MakeVariant(std::span<const QVariant> values);
// The whole value; empty when not set.
std::string GetEnvVar(const std::string& name);
// The first, possibly quoted, item of a command line, and the rest each separated by one blank
// (items with a blank quoted again).
void SplitCommandLine(const std::string& commandLine, std::string& program, std::string& parameters);

// ---------------------------------------------------------------- system and errors

// dlopen; raises EWin32Error with the loader's reason when the library cannot be loaded.
void* LoadDLL(const std::string& name);
// Calls the library's "DllRegisterServer" when it has one.
bool RegisterServer(const std::string& name);
// There is no OLE automation library to let go of: a no-op.
void FreeUnusedOle();
// Raises EWin32Error "Win32 Error.  Code: %d." + line feed + the system's text (an errno value).
void RaiseWin32Error(int code);
// Raises the last error (errno) when ok is false.
void CheckWin32(bool ok);
// The system's name and kernel version in the kit's format, e.g. "Linux 6.01.000 18-amd64".
std::string GetWindowsVersion();

// A canvas over the whole screen. A Linux program cannot draw on the screen outside its windows:
// it draws into a picture of the screen's size that nobody sees.
class TScreenCanvas {
 public:
  TScreenCanvas();
  ~TScreenCanvas();
  TScreenCanvas(const TScreenCanvas&) = delete;
  TScreenCanvas& operator=(const TScreenCanvas&) = delete;
  // Made on first use.
  QPainter& Canvas();
  bool HandleAllocated() const { return painter_ != nullptr; }
  void FreeHandle();
  void SetOrigin(int x, int y);

 private:
  QImage screen_;
  std::unique_ptr<QPainter> painter_;
  QPoint origin_;
};

// The unit's exit: frees the shared text bitmap.
void KitUtilsExit();

}  // namespace kit
