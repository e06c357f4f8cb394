#pragma once
// The settings object: scan pattern, player commands, column lists, double-click action, list font
// and the user's category tree, kept in the registry under "Software\VodAvireved\Musdex".
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/Columns.h"
#include "qorsupport/Qorsupport.h"

namespace platform {
class Registry;
}
class DBManager;

// Registry keys of the settings.
inline constexpr const char* SettingsKey = "Software\\VodAvireved\\Musdex\\Settings";
inline constexpr const char* ListFontKey = "Software\\VodAvireved\\Musdex\\Settings\\ListFont";
inline constexpr const char* CategoriesKey = "Software\\VodAvireved\\Musdex\\Categories";

// Bits of CategoryNode::Flags, used by the options window.
inline constexpr int32_t CategoryRemovedFlag = 1;
inline constexpr int32_t CategoryAddedFlag = 2;
// Player command used until a registered player is found; "%s" stands for the file.
inline constexpr const char* BuiltInPlayerCommand = "xdg-open \"%s\"";
// Longest category name, in characters.
inline constexpr size_t CategoryNameMax = 31;

// A node of the user's category tree; listed in its parent's Children (or Prefs::Categories).
// Made only by Prefs::NewCategory and freed only by Prefs::FreeCategory.
struct CategoryNode : ListNode {
  int32_t Flags = 0;      // CategoryRemovedFlag, CategoryAddedFlag
  int32_t ID = 0;         // 1 and up; 0 = not yet numbered
  ListHead Children;      // sub-categories
  std::string Name;       // at most CategoryNameMax characters
  std::string PathCache;  // last "/"-joined path computed for this category
  std::string IdText;     // ID in decimal, written by the grouping by category
};

// The list font as stored text; the window layer maps it onto a real font.
struct ListFontSpec {
  std::string Name = "MS Sans Serif";
  int32_t Height = -11;  // the class library's height: negative = character height in pixels
  int32_t Charset = 1;   // default character set
  int32_t Pitch = 0;     // 0 default, 1 variable, 2 fixed
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;

  // Point size at 96 pixels per inch (8 for the default height), and its inverse.
  int Size() const;
  void SetSize(int points);
  bool operator==(const ListFontSpec&) const = default;
};

class Prefs {
 public:
  // Answers a classes-root lookup: the default (unnamed) value of a key such as
  // "Winamp.File\shell\open\command", or nothing when the key does not exist.
  using ClassesRootLookup = std::function<std::optional<std::string>(const std::string& key)>;
  // Runs the options window for these settings; true when it closed with OK.
  using Editor = std::function<bool(Prefs& prefs)>;

  explicit Prefs(DBManager* db);
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  std::string Pattern = "*.mp3;*.wma";
  // The player's command lines. Until stored ones are loaded, the desktop's registered player is
  // looked up only when a command is first needed (EnsurePlayerCommands), so that start-up never
  // waits on outside programs.
  std::string PlayerPlay;
  std::string PlayerEnqueue;
  std::array<ColumnId, MaxColumns> Columns{};
  int16_t ColumnCount = 0;
  std::array<ColumnId, MaxColumns> SavedColumns{};
  int16_t SavedColumnCount = 0;
  bool ColumnAutoResize = true;
  std::array<ColumnId, MaxColumns> ExportColumns{};
  int16_t ExportColumnCount = 0;
  int16_t DoubleClickAction = daProperties;
  ListHead Categories;
  int32_t LastCategoryID = 1;
  DBManager* DB = nullptr;
  ListFontSpec ListFont;

  // Player commands from the player registered for MPEG audio; false when none is.
  bool DetectPlayerCommands();
  bool DetectPlaylistCommand();
  // Looks up the registered player once, unless stored commands were loaded; call before using
  // PlayerPlay or PlayerEnqueue.
  void EnsurePlayerCommands();
  // Runs the options window (installed by the window layer); false without one.
  bool Edit();
  bool ColumnsChanged() const;
  void Load();
  void Save();
  static void ReadColumns(platform::Registry& reg, const std::string& name, int16_t& count,
                          std::array<ColumnId, MaxColumns>& ids);
  static void WriteColumns(platform::Registry& reg, const std::string& name, int16_t count,
                           const std::array<ColumnId, MaxColumns>& ids);
  // Caption of a column (localised); "" for an id above 13.
  static std::string GetColumnName(int id);
  void SetListFont(const ListFontSpec& font) { ListFont = font; }

  // Category tree.
  static CategoryNode* NewCategory();
  // The node must already be out of its list; frees its sub-categories too.
  static void FreeCategory(CategoryNode* node);
  void SaveCategories(ListHead* list, const std::string& key);
  void LoadCategories(ListHead* list, const std::string& key);
  // Removes the categories flagged removed (and everything beneath them) and clears the
  // category of the catalogue's records that referred to any of them. Null means Categories.
  // Returns how many records lost their category; any sets RecordsChanged.
  size_t PurgeRemovedCategories(ListHead* list = nullptr);
  // Set when the settings changed records; whoever shows the catalogue marks it modified and
  // clears the flag.
  bool RecordsChanged = false;
  // A number no category carries: the lowest free one in the searched range, else LastCategoryID.
  int32_t NewCategoryID();
  // Sets bit (ID - 1) for every numbered category at every depth, within size bytes.
  static void MarkCategoryIDs(uint8_t* bitmap, size_t size, const ListHead* list);
  // "/"-joined path of the category with that number, or null. The text belongs to the category's
  // PathCache and stays valid until its path is computed again or the category is freed.
  const char* GetCategoryPath(int32_t number, ListHead* list = nullptr, std::string* path = nullptr);
  // Numbers every category whose ID is 0. Null means Categories.
  void AssignCategoryIDs(ListHead* list = nullptr);

  // Seams: the window layer installs the options window; tests replace the player lookup
  // (the default asks the desktop's default application for audio/mpeg).
  static void SetEditor(Editor editor);
  static void SetClassesRootLookup(ClassesRootLookup lookup);  // empty restores the default
  // The default lookup's answer is a command already ("%s" for the file, "%%" for a percent), not a
  // registered value: the registry's "%1" rule is applied only to what an installed lookup answers.
  static std::optional<std::string> DesktopClassesRootLookup(const std::string& key);

 private:
  void RaiseLastCategoryID();
  bool playerKnown_ = false;  // stored or detected commands are in place
};

// The category at a node of a category list.
inline CategoryNode* AsCategory(ListNode* node) {
  return static_cast<CategoryNode*>(node);
}
inline const CategoryNode* AsCategory(const ListNode* node) {
  return static_cast<const CategoryNode*>(node);
}

// What a desktop entry's %c, %i and %k stand for.
struct DesktopEntryFields {
  std::string name;  // its Name
  std::string icon;  // its Icon; empty when it has none
  std::string file;  // the entry's own file
};
// Turns a desktop entry's Exec value into a player command: %f %F %u %U as an unquoted argument of
// their own become the file's place "%s", %c the name, %i "--icon" and the icon as two arguments,
// %k the entry's file, "%%" a percent; other field codes are dropped, and an argument they leave
// empty with them. A file code inside quotes or joined to other text is text, never the file's
// place.
std::string DesktopExecToCommand(const std::string& exec, const DesktopEntryFields& entry = {});
// The player command of a desktop entry file: its main Exec line, or with enqueue that of its
// "Enqueue" action; nullopt when the file names none.
std::optional<std::string> DesktopFileCommand(const std::string& desktopFile, bool enqueue);
