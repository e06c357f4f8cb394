#pragma once
// The program's resources: named pictures, icons and cursors, looked up by name or by number as
// the kit's loaders do. A unit adds its own resources when it starts; pictures are drawn from
// character art in the sources rather than kept as binary files.
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// A resource name: a text, or a number (what the loaders call an integer identifier).
class ResName {
 public:
  ResName(const char* text) : text_(text ? text : "") {}  // NOLINT: names read as texts
  ResName(std::string text) : text_(std::move(text)) {}   // NOLINT
  ResName(int id) : id_(id), isId_(true) {}               // NOLINT
  bool IsId() const { return isId_; }
  int Id() const { return id_; }
  const std::string& Text() const { return text_; }
  // Numbers as their decimal text, names as they are.
  std::string Display() const { return isId_ ? std::to_string(id_) : text_; }
  bool operator<(const ResName& other) const;

 private:
  std::string text_;
  int id_ = 0;
  bool isId_ = false;
};

enum class ResType { Bitmap, Icon, Cursor, AniCursor };

struct ResEntry {
  QImage image;             // ARGB32 for icons and cursors, RGB32 for bitmaps
  bool monochrome = false;  // a two-colour bitmap
  QPoint hotSpot;           // cursors
};

class TResourceModule {
 public:
  // Names compare without case, as resource names do.
  void Add(ResType type, const ResName& name, ResEntry entry);
  const ResEntry* Find(ResType type, const ResName& name) const;

 private:
  std::map<std::pair<ResType, std::string>, ResEntry> entries_;
};

// The program's own module (what the loaders call the program instance).
TResourceModule& HInstance();

// A picture from character art: each character of a row is one pixel, looked up in `colours`
// (unknown characters are transparent). All rows are as long as the first.
using ArtPalette = std::map<char, QRgb>;
QImage ImageFromArt(std::initializer_list<const char*> rows, const ArtPalette& colours,
                    QImage::Format format = QImage::Format_ARGB32);

}  // namespace kit
