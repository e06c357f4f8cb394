#pragma once
// Pixel tests: a fixed palette for the system colours, and pictures written as character art so
// that a failing comparison shows where the pixels differ.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <map>
#include <string>

namespace pixelart {

// The system colours the kit draws with, as the tests pin them.
inline constexpr QRgb kFace = 0xFFC0C0C0, kHighlight = 0xFFFFFFFF, kShadow = 0xFF808080, kFrame = 0xFF000000,
                      kText = 0xFF000000, kWindow = 0xFFFFFFFF;

inline void UseFixedPalette() {
  QPalette p = QApplication::palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Button, QColor(kFace));
    p.setColor(group, QPalette::Window, QColor(kFace));
    p.setColor(group, QPalette::Light, QColor(kHighlight));
    p.setColor(group, QPalette::Dark, QColor(kShadow));
    p.setColor(group, QPalette::Shadow, QColor(kFrame));
    p.setColor(group, QPalette::ButtonText, QColor(kText));
    p.setColor(group, QPalette::Base, QColor(kWindow));
  }
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(kShadow));
  QApplication::setPalette(p);
}

// The default legend: '.' face, 'h' highlight, 's' shadow, '#' black.
inline std::map<QRgb, char> Legend(std::map<QRgb, char> extra = {}) {
  std::map<QRgb, char> legend = {{kFace, '.'}, {kHighlight, 'h'}, {kShadow, 's'}, {kFrame, '#'}};
  for (auto& [rgb, c] : extra) legend[rgb | 0xFF000000u] = c;
  return legend;
}

// Rows of the area, one character a pixel, lines ended by '\n'; a colour not in the legend is '?',
// a transparent pixel ' '.
inline std::string Art(const QImage& image, const QRect& area, const std::map<QRgb, char>& legend) {
  std::string out;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!image.valid(x, y)) {
        out += '!';
        continue;
      }
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) == 0) {
        out += ' ';
        continue;
      }
      auto it = legend.find(p | 0xFF000000u);
      out += it == legend.end() ? '?' : it->second;
    }
    out += '\n';
  }
  return out;
}

inline std::string Art(const QImage& image, const std::map<QRgb, char>& legend) {
  return Art(image, image.rect(), legend);
}

// Joins rows into the form Art returns.
inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) out += std::string(r) + '\n';
  return out;
}

}  // namespace pixelart
