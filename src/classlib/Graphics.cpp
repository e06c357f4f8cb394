/*
 * Converts class-library colour numbers (0x00BBGGRR, with system colours flagged in the top byte)
 * to plain RGB and QColor, and gives TBitmap its pixel access, resizing and transparency over a
 * QImage. ColorToRGB is the hub: ToQColor, SetPixel, Fill and MaskedPixmap all pass through it,
 * and system colours are resolved through a palette role table. The overloads that take no palette
 * use the application's palette when a QApplication exists. TransparentColor picks the key colour
 * from mode_, fixedColor_, monochrome_ and the image. ToPixmap clears pixels of that colour only
 * when transparent_ is set.
 */
#include "classlib/Graphics.h"

#include <QApplication>

namespace classlib {

namespace {
// Both role and group are kept so that palette.color(group, role) can resolve an inactive or
// disabled shade as well as an active one.
struct RoleOf {
  QPalette::ColorRole role;
  QPalette::ColorGroup group;
};

// Nearest palette role for each system colour index.
const RoleOf kSystemRoles[25] = {
    {QPalette::Button, QPalette::Active},           // scroll bar
    {QPalette::Dark, QPalette::Active},             // desktop
    {QPalette::Highlight, QPalette::Active},        // active caption
    {QPalette::Mid, QPalette::Inactive},            // inactive caption
    {QPalette::Window, QPalette::Active},           // menu
    {QPalette::Base, QPalette::Active},             // window
    {QPalette::Shadow, QPalette::Active},           // window frame
    {QPalette::WindowText, QPalette::Active},       // menu text
    {QPalette::Text, QPalette::Active},             // window text
    {QPalette::HighlightedText, QPalette::Active},  // caption text
    {QPalette::Window, QPalette::Active},           // active border
    {QPalette::Window, QPalette::Inactive},         // inactive border
    {QPalette::Dark, QPalette::Active},             // application work space
    {QPalette::Highlight, QPalette::Active},        // highlight
    {QPalette::HighlightedText, QPalette::Active},  // highlight text
    {QPalette::Button, QPalette::Active},           // button face
    {QPalette::Dark, QPalette::Active},             // button shadow
    {QPalette::WindowText, QPalette::Disabled},     // grey text
    {QPalette::ButtonText, QPalette::Active},       // button text
    {QPalette::WindowText, QPalette::Inactive},     // inactive caption text
    {QPalette::Light, QPalette::Active},            // button highlight
    {QPalette::Shadow, QPalette::Active},           // 3D dark shadow
    {QPalette::Midlight, QPalette::Active},         // 3D light
    {QPalette::ToolTipText, QPalette::Active},      // info text
    {QPalette::ToolTipBase, QPalette::Active},      // info background
};

// qApp is null until a QApplication is constructed, so conversions before then use a
// default-constructed QPalette.
QPalette AppPalette() {
  return qApp ? QApplication::palette() : QPalette();
}

// Only a top byte of exactly 0x80 marks a system colour. For example, clBtnFace 0x8000000F is one,
// but clDefault 0x20000000 and clNone 0x1FFFFFFF are not.
bool IsSystem(TColor color) {
  return (static_cast<uint32_t>(color) & 0xFF000000u) == 0x80000000u;
}
}  // namespace

QPalette::ColorRole SystemColorRole(TColor color, QPalette::ColorGroup* group) {
  // Only the low byte is the index, and indices 25..255 fall back to entry 15, the button face
  // role. For example, 0x80000005 gives index 5, which is Base in the Active group.
  const uint32_t index = static_cast<uint32_t>(color) & 0xFFu;
  const RoleOf& r = kSystemRoles[index < 25 ? index : 15];
  // The group is optional, so callers that only want the role may pass null.
  if (group) *group = r.group;
  return r.role;
}

TColor ColorToRGB(TColor color) {
  return ColorToRGB(color, AppPalette());
}

TColor ColorToRGB(TColor color, const QPalette& palette) {
  if (IsSystem(color)) {
    QPalette::ColorGroup group;
    const QPalette::ColorRole role = SystemColorRole(color, &group);
    return FromQColor(palette.color(group, role));
  }
  // Non-system colours keep only their low 24 bits, so flag bits drop out. For example, clDefault
  // 0x20000000 becomes 0, which is black.
  return color & 0x00FFFFFF;
}

QColor ToQColor(TColor color) {
  return ToQColor(color, AppPalette());
}

QColor ToQColor(TColor color, const QPalette& palette) {
  const TColor rgb = ColorToRGB(color, palette);
  // Red sits in the low byte, so clRed 0x0000FF gives QColor(255, 0, 0).
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
  // This is the inverse of ToQColor; alpha is discarded.
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

void TBitmap::SetSize(int width, int height) {
  // A non-positive dimension empties the bitmap instead of making a zero-sized image.
  if (width <= 0 || height <= 0) {
    image_ = QImage();
    return;
  }
  // Growing pads the new area with white, and shrinking crops. Only the overlapping top-left block
  // is copied, pixel by pixel.
  QImage next(width, height, QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!image_.isNull()) {
    for (int y = 0; y < std::min(height, image_.height()); ++y)
      for (int x = 0; x < std::min(width, image_.width()); ++x) next.setPixel(x, y, image_.pixel(x, y));
  }
  image_ = next;
}

TColor TBitmap::TransparentColor() const {
  // The class library hands every transparent colour back as an RGB value with the 0x02000000 flag.
  if (mode_ == TTransparentMode::tmFixed && fixedColor_ != clDefault)
    return ColorToRGB(fixedColor_) | 0x02000000;
  // Monochrome is consulted only when no fixed colour applies, so a fixed colour wins over the
  // white default.
  if (monochrome_) return clWhite | 0x02000000;
  if (image_.isNull()) return clDefault;
  // In auto mode the key is the bottom-left pixel, read back through Pixel so it comes out in
  // BBGGRR order.
  return Pixel(0, image_.height() - 1) | 0x02000000;
}

void TBitmap::SetTransparentColor(TColor color) {
  fixedColor_ = color;
  // Passing clDefault returns the bitmap to auto mode; any other value fixes it.
  mode_ = color == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
}

TColor TBitmap::Pixel(int x, int y) const {
  // Coordinates outside the image, or any coordinate on a null image, give -1.
  if (!image_.valid(x, y)) return -1;
  return FromQColor(QColor(image_.pixel(x, y)));
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  // Writes outside the image are silently ignored. A system colour is resolved through the
  // application palette as it is at the time of the call.
  if (image_.valid(x, y)) image_.setPixel(x, y, ToQColor(color).rgb());
}

void TBitmap::Fill(TColor color) {
  if (!image_.isNull()) image_.fill(ToQColor(color));
}

QPixmap TBitmap::ToPixmap() const {
  // Without the transparent flag, the image is handed over as it is.
  if (!transparent_ || image_.isNull()) return QPixmap::fromImage(image_);
  return MaskedPixmap(TransparentColor());
}

QPixmap TBitmap::MaskedPixmap(TColor maskColor) const {
  QImage out = image_.convertToFormat(QImage::Format_ARGB32);
  // The 0x02000000 flag is stripped first, so TransparentColor's result can be passed straight in.
  // The comparison is on 24-bit RGB, and each match becomes 0, which is fully transparent in
  // ARGB32.
  const TColor key = ColorToRGB(maskColor & ~0x02000000);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (FromQColor(QColor(out.pixel(x, y))) == key) out.setPixel(x, y, 0);
  return QPixmap::fromImage(out);
}

}  // namespace classlib
