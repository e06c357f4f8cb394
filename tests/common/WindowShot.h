#pragma once
// With MUSDEX_SHOTS naming a folder, window tests save a picture of each window there, to be
// looked at by a person; otherwise nothing happens.
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace testshot {

// The picture's file, or "" when pictures are not wanted.
inline std::string PathFor(const std::string& name) {
  const char* dir = std::getenv("MUSDEX_SHOTS");
  if (!dir || !*dir) return {};
  return std::string(dir) + "/" + name + ".png";
}

inline void Save(const QImage& image, const std::string& name) {
  const std::string path = PathFor(name);
  if (!path.empty()) image.save(QString::fromStdString(path));
}

inline void Save(QWidget* window, const std::string& name) {
  const std::string path = PathFor(name);
  if (!path.empty()) window->grab().save(QString::fromStdString(path));
}

}  // namespace testshot
