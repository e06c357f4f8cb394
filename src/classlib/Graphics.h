#pragma once
// Colours as the class library numbers them (0x00BBGGRR, system colours with the top bit) and a
// bitmap with its transparent-colour rules, over QColor, QPalette and QImage.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <cstdint>

namespace classlib {

using TColor = int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
// System colours: clSystemColor + the system colour index.
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The palette role that stands for a system colour (index 0..24).
QPalette::ColorRole SystemColorRole(TColor color, QPalette::ColorGroup* group = nullptr);
// The RGB value: system colours through the palette (the application's when none is given).
TColor ColorToRGB(TColor color);
TColor ColorToRGB(TColor color, const QPalette& palette);
QColor ToQColor(TColor color);
QColor ToQColor(TColor color, const QPalette& palette);
TColor FromQColor(const QColor& color);

enum class TTransparentMode { tmAuto, tmFixed };

// A device-independent picture with the class library's transparency: with tmAuto the transparent
// colour is the bottom-left pixel (white for a monochrome bitmap), with tmFixed the colour set.
class TBitmap {
 public:
  TBitmap() = default;
  explicit TBitmap(QImage image) : image_(std::move(image)) {}

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  void SetSize(int width, int height);
  bool Empty() const { return image_.isNull(); }
  bool Monochrome() const { return monochrome_; }
  void SetMonochrome(bool value) { monochrome_ = value; }

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }
  TTransparentMode TransparentMode() const { return mode_; }
  void SetTransparentMode(TTransparentMode mode) { mode_ = mode; }
  TColor TransparentColor() const;
  // Setting a colour switches to tmFixed, as the class library does.
  void SetTransparentColor(TColor color);

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  void Fill(TColor color);

  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }
  // The picture with its transparent pixels cleared when Transparent is set.
  QPixmap ToPixmap() const;
  // The picture with every pixel of `maskColor` cleared.
  QPixmap MaskedPixmap(TColor maskColor) const;

 private:
  QImage image_;
  bool transparent_ = false;
  bool monochrome_ = false;
  TTransparentMode mode_ = TTransparentMode::tmAuto;
  TColor fixedColor_ = clDefault;
};

}  // namespace classlib
