/*
 * Holds one hook in a function-local static. LocaleText asks it when set, otherwise returns the
 * English text ("" for null).
 */
#include "catalogue/Localetext.h"

#include <utility>

namespace {
LocaleTextHook& Hook() {
  static LocaleTextHook hook;
  return hook;
}
}  // namespace

void SetLocaleTextHook(LocaleTextHook hook) {
  Hook() = std::move(hook);
}

std::string LocaleText(int number, const char* english) {
  if (const auto& hook = Hook()) return hook(number, english);
  return english ? english : "";
}
