#pragma once
// With MUSDEX_SHOTS naming a folder, window tests save a picture of each window there, to be
// looked at by a person; otherwise nothing happens.
#include <QWidget>
#include <cstdlib>
#include <string>

namespace testshot {

inline void Save(QWidget* window, const std::string& name) {
  const char* dir = std::getenv("MUSDEX_SHOTS");
  if (!dir || !*dir) return;
  window->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace testshot
