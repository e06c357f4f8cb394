#pragma once
// Localised texts of the catalogue (group names such as "Unknown", its messages). The catalogue
// sits below the application's localisation library, so the application installs a hook here;
// until it does, every text is its English default.
#include <functional>
#include <string>

using LocaleTextHook = std::function<std::string(int number, const char* english)>;

// Installs the hook (an empty one restores the English defaults).
void SetLocaleTextHook(LocaleTextHook hook);
// The text of that number, or the English default.
std::string LocaleText(int number, const char* english);
