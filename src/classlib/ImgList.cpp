/*
 * Keeps pictures of one fixed size as ARGB32 images whose transparency is baked in when a picture
 * is stored. Add and AddMasked append a null placeholder and then fill it through Replace or
 * ReplaceMasked, so every stored picture goes through Fit and then one of the mask helpers.
 * Replace checks its index and throws, while Draw and Picture quietly do nothing for a bad index.
 */
#include "classlib/ImgList.h"

#include <QPainter>

#include "classlib/Exceptions.h"

namespace classlib {

namespace {

// A mask smaller than the picture only affects the area it covers. Any pixel whose RGB is exactly
// white is cleared to 0, which is fully transparent.
void ApplyMask(QImage& image, const TBitmap& mask) {
  const QImage& m = mask.Image();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      // Outside the mask counts as opaque; a white mask pixel is transparent.
      if (m.valid(x, y) && (m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) image.setPixel(x, y, 0);
}

void ApplyMaskColor(QImage& image, TColor maskColor) {
  // The 0x02000000 flag is stripped so a bitmap's TransparentColor can be passed in. Pixels are
  // matched on 24-bit RGB after any system colour has been resolved.
  const QRgb key = ToQColor(maskColor & ~0x02000000).rgb() & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == key) image.setPixel(x, y, 0);
}

}  // namespace

// Negative sizes are clamped to zero, so Fit then makes empty images.
TImageList::TImageList(int width, int height) : width_(std::max(0, width)), height_(std::max(0, height)) {}
TImageList::~TImageList() = default;

QImage TImageList::Fit(const TBitmap& image) const {
  QImage out(width_, height_, QImage::Format_ARGB32);
  // Padding is opaque black, and source alpha is forced opaque, so transparency comes only from
  // the masks applied afterwards.
  out.fill(0xFF000000u);
  const QImage& src = image.Image();
  for (int y = 0; y < std::min(height_, src.height()); ++y)
    for (int x = 0; x < std::min(width_, src.width()); ++x) out.setPixel(x, y, src.pixel(x, y) | 0xFF000000u);
  return out;
}

void TImageList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EInvalidOperation("Invalid image list index");
}

int TImageList::Add(const TBitmap& image, const TBitmap* mask) {
  // The placeholder makes the new index valid, so Replace's CheckIndex passes for Count() - 1.
  images_.push_back(QImage());
  Replace(Count() - 1, image, mask);
  return Count() - 1;
}

int TImageList::AddMasked(const TBitmap& image, TColor maskColor) {
  images_.push_back(QImage());
  ReplaceMasked(Count() - 1, image, maskColor);
  return Count() - 1;
}

void TImageList::Replace(int index, const TBitmap& image, const TBitmap* mask) {
  CheckIndex(index);
  QImage picture = Fit(image);
  if (mask) ApplyMask(picture, *mask);
  images_[index] = std::move(picture);
}

void TImageList::ReplaceMasked(int index, const TBitmap& image, TColor maskColor) {
  CheckIndex(index);
  QImage picture = Fit(image);
  ApplyMaskColor(picture, maskColor);
  images_[index] = std::move(picture);
}

void TImageList::Draw(QPainter& canvas, int x, int y, int index, TDrawingStyle style) const {
  if (index < 0 || index >= Count()) return;
  const QImage& picture = images_[index];
  if (style == dsNormal) {
    canvas.drawImage(x, y, picture);
    return;
  }
  // Any non-zero alpha counts as opaque, so a half-transparent pixel is drawn black in the mask.
  QImage mask(picture.size(), QImage::Format_RGB32);
  for (int py = 0; py < picture.height(); ++py)
    for (int px = 0; px < picture.width(); ++px)
      mask.setPixel(px, py, qAlpha(picture.pixel(px, py)) ? 0xFF000000u : 0xFFFFFFFFu);
  canvas.drawImage(x, y, mask);
}

QImage TImageList::Picture(int index) const {
  if (index < 0 || index >= Count()) return QImage();
  return images_[index];
}

}  // namespace classlib
