#pragma once
// Settings for window tests: no lookup of the desktop's player, and categories made by hand.
#include <optional>
#include <string>

#include "catalogue/Prefs.h"

namespace testcat {

// The settings' player lookup answers "none" while this lives.
struct NoPlayerLookup {
  NoPlayerLookup() {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  }
  ~NoPlayerLookup() { Prefs::SetClassesRootLookup({}); }
  NoPlayerLookup(const NoPlayerLookup&) = delete;
  NoPlayerLookup& operator=(const NoPlayerLookup&) = delete;
};

// A category appended to the list.
inline CategoryNode* Add(ListHead* list, const char* name, int32_t id) {
  CategoryNode* c = Prefs::NewCategory();
  c->Name = name;
  c->ID = id;
  AddTail(list, c);
  return c;
}

}  // namespace testcat
