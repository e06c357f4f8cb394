// Loads arbitrary bytes as a catalogue and groups the result in every mode.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    return true;
  }();
  (void)once;
  DBManager db;
  Prefs settings(&db);
  db.Settings = &settings;
  CategoryNode* rock = Prefs::NewCategory();
  rock->Name = "Rock";
  rock->ID = 1;
  AddTail(&settings.Categories, rock);
  CategoryNode* metal = Prefs::NewCategory();
  metal->Name = "Metal";
  metal->ID = 2;
  AddTail(&rock->Children, metal);

  db.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size), false);
  db.UpdateStats();
  for (int mode = gmAlbum; mode <= gmPath; ++mode) {
    db.Regroup(mode);
    if (DBRecord* last = db.GetRecord(db.GetCount() - 1)) {
      last->Album = last->Album + "x";
      db.UnlinkTrackRef(last);
      db.Regroup(mode, last);
    }
  }
  if (DBRecord* first = db.GetRecord(0)) {
    db.UnlinkTrackRef(first);
    db.RemoveRecord(first);
  }
  db.Regroup(gmPath);
  return 0;
}
