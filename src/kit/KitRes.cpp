/*
 * Stores the program's resources in one map keyed by resource type and a normalised name, and
 * builds pictures from rows of character art. Text names are case-folded before lookup, so names
 * that differ only in case find the same entry.
 */
#include "kit/KitRes.h"

#include <cstring>

#include "platform/Text.h"

namespace kit {

namespace {
// Numbers become "#" and their decimal digits (12 gives "#12"); texts are case-folded, so "Arrow"
// and "ARROW" give one key.
std::string KeyOf(const ResName& name) {
  return name.IsId() ? "#" + std::to_string(name.Id()) : platform::CaseFold(name.Text());
}
}  // namespace

bool ResName::operator<(const ResName& other) const {
  return KeyOf(*this) < KeyOf(other);
}

void TResourceModule::Add(ResType type, const ResName& name, ResEntry entry) {
  // Adding under a key that is already present replaces the earlier entry.
  entries_[{type, KeyOf(name)}] = std::move(entry);
}

const ResEntry* TResourceModule::Find(ResType type, const ResName& name) const {
  auto it = entries_.find({type, KeyOf(name)});
  return it == entries_.end() ? nullptr : &it->second;
}

TResourceModule& HInstance() {
  static TResourceModule module;
  return module;
}

// The width comes from the first row: shorter rows leave their remaining pixels at the fill value
// and longer rows are cut. No rows give a 0 by 0 image.
QImage ImageFromArt(std::initializer_list<const char*> rows, const ArtPalette& colours,
                    QImage::Format format) {
  const int height = static_cast<int>(rows.size());
  const int width = height ? static_cast<int>(std::strlen(*rows.begin())) : 0;
  QImage image(width, height, format);
  // Zero is transparent black in the ARGB formats and plain black in RGB32.
  image.fill(0);
  int y = 0;
  for (const char* row : rows) {
    const int n = std::min(width, static_cast<int>(std::strlen(row)));
    for (int x = 0; x < n; ++x) {
      auto it = colours.find(row[x]);
      if (it != colours.end()) image.setPixel(x, y, it->second);
    }
    ++y;
  }
  return image;
}

}  // namespace kit
