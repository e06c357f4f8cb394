#pragma once
// What poppler's tools read from a PDF file, for checking printed output.
#include <string>

namespace pdftools {

// The page count pdfinfo reports; -1 when it cannot read the file.
int Pages(const std::string& path);
// The text pdftotext finds, in reading order; pages first..last (0: from the start, to the end).
std::string Text(const std::string& path, int first = 0, int last = 0);
// Renders one page to a PNG file at the given resolution; true when it was written.
bool RenderPng(const std::string& path, int page, const std::string& pngBase, int dpi = 100);

}  // namespace pdftools
