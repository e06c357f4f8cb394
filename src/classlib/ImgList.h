#pragma once
// The class library's image list: pictures of one size kept with their transparency and drawn by
// index. A mask bitmap marks transparent pixels white, opaque ones black.
#include <QImage>
#include <vector>

#include "classlib/Graphics.h"

class QPainter;

namespace classlib {

class TImageList {
 public:
  TImageList(int width, int height);
  virtual ~TImageList();
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }

  // Each returns the index of the new picture. A picture of another size is cut or padded.
  int Add(const TBitmap& image, const TBitmap* mask);
  int AddMasked(const TBitmap& image, TColor maskColor);
  // Raises EInvalidOperation "Invalid image list index" for an index outside 0..Count-1.
  void Replace(int index, const TBitmap& image, const TBitmap* mask);
  void ReplaceMasked(int index, const TBitmap& image, TColor maskColor);

  enum TDrawingStyle { dsNormal, dsMask };
  // dsNormal draws the opaque pixels; dsMask draws black where the picture is opaque and white
  // where it is transparent. Nothing for an index outside the list.
  void Draw(QPainter& canvas, int x, int y, int index, TDrawingStyle style = dsNormal) const;
  // The picture with its transparent pixels cleared (ARGB32); null for a bad index.
  QImage Picture(int index) const;

 private:
  QImage Fit(const TBitmap& image) const;
  void CheckIndex(int index) const;
  int width_, height_;
  std::vector<QImage> images_;
};

}  // namespace classlib
