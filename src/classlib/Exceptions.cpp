/*
 * Fills the first "%s" or "%d" of a library text with an argument by plain text replacement, and
 * raises EAbort or an EStringListError built from such a text.
 */
#include "classlib/Exceptions.h"

namespace classlib {

namespace {
std::string FillFirst(const char* templ, const char* marker, const std::string& arg) {
  std::string text = templ;
  const size_t at = text.find(marker);
  // Replaces exactly two characters, the marker's length. Later markers stay as they are, and a
  // text without the marker comes back unchanged.
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}
}  // namespace

std::string FormatText(const char* templ, const std::string& arg) {
  return FillFirst(templ, "%s", arg);
}

std::string FormatText(const char* templ, int64_t arg) {
  return FillFirst(templ, "%d", std::to_string(arg));
}

void Abort() {
  throw EAbort();
}

void ListIndexError(int64_t index) {
  // For example, index 5 gives "List index out of bounds (5)".
  throw EStringListError(FormatText(texts::SListIndexError, index));
}

}  // namespace classlib
