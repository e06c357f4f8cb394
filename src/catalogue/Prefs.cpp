#include "catalogue/Prefs.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "catalogue/Localetext.h"
#include "platform/ProcessLauncher.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"

namespace {

// The longest command line taken from a player registration.
constexpr size_t kMaxCommandChars = 1023;
// A damaged hive must not make us build millions of categories or recurse without end.
constexpr int32_t kMaxCategoriesPerList = 4096;
constexpr int kMaxCategoryDepth = 256;

struct ColumnCaption {
  int locale;
  const char* english;
};

// Indexed by ColumnId.
constexpr ColumnCaption kColumnCaptions[ColumnIdCount] = {
    {24, "File"},     {25, "Title"},  {26, "Artist"}, {27, "Album"},      {77, "Path label"},
    {29, "Comment"},  {30, "Genre"},  {31, "Year"},   {32, "Length"},     {48, "Size"},
    {113, "Bitrate"}, {185, "Track"}, {28, "Path"},   {190, "File time"},
};

const std::array<ColumnId, MaxColumns> kDefaultColumns = {ciArtist, ciAlbum, ciTitle, ciLength, ciComment};
const std::array<ColumnId, MaxColumns> kDefaultExportColumns = {ciArtist, ciAlbum, ciTitle, ciLength, ciSize};

Prefs::Editor& EditorHook() {
  static Prefs::Editor editor;
  return editor;
}

Prefs::ClassesRootLookup& LookupHook() {
  static Prefs::ClassesRootLookup lookup;
  return lookup;
}

// Key paths from the hive's root, whatever key the registry object has open.
std::string RootPath(const std::string& key) {
  return key.rfind('\\', 0) == 0 ? key : "\\" + key;
}

std::optional<std::string> LookupClassesRoot(const std::string& key) {
  if (const auto& hook = LookupHook()) return hook(key);
  return Prefs::DesktopClassesRootLookup(key);
}

// A player command as it was found: a registered value ("%1" for the file) or a command made from
// a desktop entry, which holds "%s" already and "%%" for a literal percent.
struct FoundCommand {
  std::string value;
  bool registryForm = true;
};

std::optional<FoundCommand> LookupPlayerCommand(const std::string& key) {
  if (const auto& hook = LookupHook()) {
    std::optional<std::string> value = hook(key);
    if (!value) return std::nullopt;
    return FoundCommand{std::move(*value), true};
  }
  std::optional<std::string> command = Prefs::DesktopClassesRootLookup(key);
  if (!command) return std::nullopt;
  return FoundCommand{std::move(*command), false};
}

// Every category node of a list, depth first, parents before children.
template <typename Fn>
void ForEachCategory(const ListHead* list, Fn&& fn) {
  if (!list || !list->Head) return;
  for (const ListNode* n = list->Head; n->Next; n = n->Next) {
    const CategoryNode* c = AsCategory(n);
    fn(*c);
    ForEachCategory(&c->Children, fn);
  }
}

bool CategoryIdInUse(const ListHead* list, int32_t id) {
  bool found = false;
  ForEachCategory(list, [&](const CategoryNode& c) { found = found || c.ID == id; });
  return found;
}

// A registered command line made ready for "%s": the character after the first "%" becomes "s"
// ("%1" -> "%s"); without a "%" the quoted "%s" is appended.
std::string CommandFromRegistration(const std::string& value) {
  std::string s = platform::CutChars(value, kMaxCommandChars);
  const size_t pct = s.find('%');
  if (pct == std::string::npos) return s + " \"%s\"";
  if (pct + 1 == s.size()) return s + "s";
  // Replace the whole character, not one byte of it, so the text stays valid UTF-8.
  const std::string rest = s.substr(pct + 1);
  const std::string first = platform::CutChars(rest, 1);
  return s.substr(0, pct + 1) + "s" + rest.substr(first.size());
}

// True when the command's "%s" gives the file a place ("%%s" is a literal "%s").
bool HasFileSlot(std::string_view command) {
  for (size_t i = 0; i + 1 < command.size(); ++i) {
    if (command[i] != '%') continue;
    if (command[i + 1] == 's') return true;
    ++i;  // "%%" and any other pair
  }
  return false;
}

// A command made from a desktop entry stays as it is; one that takes no file gets the quoted "%s".
std::string CommandFromDesktop(const std::string& command) {
  // Cutting would change what the command says; an overlong one is taken for none.
  if (platform::CutChars(command, kMaxCommandChars).size() != command.size()) return {};
  return HasFileSlot(command) ? command : command + " \"%s\"";
}

std::string CommandFrom(const FoundCommand& found) {
  return found.registryForm ? CommandFromRegistration(found.value) : CommandFromDesktop(found.value);
}

// Integer value of a record's category text, as the C library's atoi reads it.
int32_t CategoryNumberOf(std::string_view text) {
  return platform::DecimalValue(text);
}

void CollectIds(const CategoryNode& node, std::set<int32_t>& ids) {
  if (node.ID != 0) ids.insert(node.ID);
  ForEachCategory(&node.Children, [&](const CategoryNode& c) {
    if (c.ID != 0) ids.insert(c.ID);
  });
}

void SaveCategoryList(platform::Registry& reg, const ListHead* list, const std::string& key, int depth) {
  if (depth > kMaxCategoryDepth) return;
  try {
    if (reg.OpenKey(RootPath(key), true)) {
      reg.WriteInteger("Count", static_cast<int32_t>(CountNodes(list)));
      reg.CloseKey();
    }
  } catch (const std::exception&) {
  }
  int index = 0;
  for (const ListNode* n = list->Head; n->Next; n = n->Next, ++index) {
    const CategoryNode* c = AsCategory(n);
    const std::string subkey = key + "\\Category" + std::to_string(index);
    try {
      if (reg.OpenKey(RootPath(subkey), true)) {
        reg.WriteString("Name", c->Name);
        reg.WriteInteger("ID", c->ID);
        reg.CloseKey();
      }
    } catch (const std::exception&) {
    }
    SaveCategoryList(reg, &c->Children, subkey, depth + 1);
  }
}

void LoadCategoryList(platform::Registry& reg, ListHead* list, const std::string& key, int depth) {
  if (depth > kMaxCategoryDepth) return;
  int32_t count = 0;
  std::set<std::string> stored;  // subkeys that are there, folded
  try {
    if (!reg.OpenKey(RootPath(key), false)) return;
    // Most categories have no list below them: asked first, as a throw for each costs the start.
    if (reg.GetDataType("Count") == platform::RegDataType::rdInteger) count = reg.ReadInteger("Count");
    if (count > 0)
      for (const std::string& name : reg.GetKeyNames()) stored.insert(platform::CaseFold(name));
    reg.CloseKey();
  } catch (const std::exception&) {
    return;
  }
  if (count < 0) count = 0;
  if (count > kMaxCategoriesPerList) count = kMaxCategoriesPerList;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = "Category" + std::to_string(i);
    // A count above the stored categories must not conjure up empty ones, nor cost a lookup each.
    if (!stored.count(platform::CaseFold(name))) continue;
    const std::string subkey = key + "\\" + name;
    CategoryNode* c = nullptr;
    try {
      if (!reg.OpenKey(RootPath(subkey), false)) continue;
      c = Prefs::NewCategory();
      if (!c) {
        reg.CloseKey();
        continue;
      }
      AddTail(list, c);
      c->Name = platform::CutChars(reg.ReadString("Name"), CategoryNameMax);
      try {
        const int32_t id = reg.ReadInteger("ID");
        c->ID = id > 0 ? id : 0;  // a damaged number is as good as none: it gets a new one
      } catch (const platform::RegistryError&) {
      }
      reg.CloseKey();
    } catch (const std::exception&) {
      if (!c) continue;
    }
    LoadCategoryList(reg, &c->Children, subkey, depth + 1);
  }
}

// Desktop entry handling for the player lookup.

struct DesktopGroup {
  std::string name;  // "Desktop Entry" or "Desktop Action <id>"
  std::string exec;
  std::string title;  // the unlocalised Name
  std::string icon;
};

std::string UnescapeDesktopValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char e = v[++i];
      switch (e) {
        case 's':
          out += ' ';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '\\':
          out += '\\';
          break;
        default:
          out += '\\';
          out += e;
      }
    } else {
      out += v[i];
    }
  }
  return out;
}

std::vector<DesktopGroup> ReadDesktopFile(const std::string& path) {
  std::vector<DesktopGroup> groups;
  std::ifstream in(path, std::ios::binary);
  if (!in) return groups;
  std::string line;
  size_t total = 0;
  while (std::getline(in, line)) {
    total += line.size();
    if (total > (1u << 20)) break;  // no desktop entry is that large
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      groups.push_back({line.substr(1, end == std::string::npos ? std::string::npos : end - 1), "", "", ""});
      continue;
    }
    if (groups.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    if (k == "Exec") groups.back().exec = UnescapeDesktopValue(v);
    if (k == "Name") groups.back().title = UnescapeDesktopValue(v);
    if (k == "Icon") groups.back().icon = UnescapeDesktopValue(v);
  }
  return groups;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The desktop file of the default application for MPEG audio, or "" when there is none.
std::string DefaultAudioDesktopFile() {
  QProcess proc;
  proc.start(QStringLiteral("xdg-mime"),
             {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("audio/mpeg")});
  if (!proc.waitForStarted(3000)) return {};
  if (!proc.waitForFinished(5000)) {
    proc.kill();
    proc.waitForFinished(1000);
    return {};
  }
  if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) return {};
  const std::string id =
      QString::fromUtf8(proc.readAllStandardOutput()).trimmed().section('\n', 0, 0).toStdString();
  // The answer names a file in an applications folder, never a path.
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return {};

  const std::string home = EnvOr("HOME", "");
  std::vector<std::string> dirs{EnvOr("XDG_DATA_HOME", home + "/.local/share")};
  std::stringstream rest(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  for (std::string d; std::getline(rest, d, ':');)
    if (!d.empty()) dirs.push_back(d);
  for (const auto& d : dirs) {
    const std::string path = d + "/applications/" + id;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    // An id with "-" may name a file in a subfolder ("kde-player.desktop" -> kde/player.desktop).
    for (size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
      std::string nested = id;
      for (size_t k = 0; k <= dash; ++k)
        if (nested[k] == '-') nested[k] = '/';
      if (std::filesystem::is_regular_file(d + "/applications/" + nested, ec))
        return d + "/applications/" + nested;
    }
  }
  return {};
}

}  // namespace

int ListFontSpec::Size() const {
  // The class library's MulDiv: rounded half away from zero, at 96 pixels per inch. In 64 bits,
  // since the height comes from the registry and may be any 32-bit value.
  const int64_t h = Height < 0 ? -int64_t(Height) : int64_t(Height);
  return static_cast<int>((h * 72 + 48) / 96);
}

void ListFontSpec::SetSize(int points) {
  const int64_t p = points < 0 ? -int64_t(points) : int64_t(points);
  Height = static_cast<int32_t>(-std::min<int64_t>((p * 96 + 36) / 72, INT32_MAX));
}

namespace {

// A literal text of a command: its percents doubled, so that none is taken for the file's place.
std::string CommandText(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

}  // namespace

std::string DesktopExecToCommand(const std::string& exec, const DesktopEntryFields& entry) {
  std::vector<std::string> arguments;  // in command form: "%s" the file's place, "%%" a percent
  for (const platform::MarkedArgument& a : platform::SplitCommandLineMarked(exec)) {
    const auto unquoted = [&a](size_t k) { return k < a.size() && !a[k].quoted; };
    const bool codeAlone = a.size() == 2 && unquoted(0) && unquoted(1) && a[0].c == '%';
    if (codeAlone && a[1].c == 'i') {
      // Two arguments of their own, or none.
      if (!entry.icon.empty()) {
        arguments.push_back("--icon");
        arguments.push_back(CommandText(entry.icon));
      }
      continue;
    }
    std::string current;
    for (size_t k = 0; k < a.size(); ++k) {
      if (a[k].c != '%') {
        current += a[k].c;
        continue;
      }
      // Inside quotes a field code is text: the shell a quoted argument goes to would read a file
      // name put there.
      if (a[k].quoted) {
        if (k + 1 < a.size() && a[k + 1].quoted && a[k + 1].c == '%') ++k;
        current += "%%";
        continue;
      }
      if (!unquoted(k + 1)) continue;  // a lone "%" is no field code
      const char code = a[++k].c;
      switch (code) {
        case 'f':
        case 'F':
        case 'u':
        case 'U':
          // The path goes only into an argument of its own: joined to other text, it could become
          // part of a shell's command.
          current += codeAlone ? std::string("%s") : CommandText(std::string("%") + code);
          break;
        case '%':
          current += "%%";
          break;
        case 'c':
          current += CommandText(entry.name);
          break;
        case 'k':
          current += CommandText(entry.file);
          break;
        default:
          break;  // %i inside other text, deprecated and unknown codes are dropped
      }
    }
    // A code that stands for nothing leaves no argument; "" stays one.
    if (!current.empty() || a.empty()) arguments.push_back(current);
  }
  return platform::JoinCommandLine(arguments);
}

std::optional<std::string> Prefs::DesktopClassesRootLookup(const std::string& key) {
  const bool open = platform::EqualNoCase(key, "Winamp.File\\shell\\open\\command");
  const bool enqueue = platform::EqualNoCase(key, "Winamp.File\\shell\\Enqueue\\command");
  if (!open && !enqueue) return std::nullopt;
  const std::string file = DefaultAudioDesktopFile();
  if (file.empty()) return std::nullopt;
  return DesktopFileCommand(file, enqueue);
}

std::optional<std::string> DesktopFileCommand(const std::string& desktopFile, bool enqueue) {
  const bool open = !enqueue;
  const auto groups = ReadDesktopFile(desktopFile);
  // %c and %i name the application, in its actions too.
  DesktopEntryFields fields{"", "", desktopFile};
  for (const auto& g : groups)
    if (g.name == "Desktop Entry") {
      fields.name = g.title;
      fields.icon = g.icon;
      break;
    }
  for (const auto& g : groups) {
    if (open && g.name == "Desktop Entry" && !g.exec.empty()) return DesktopExecToCommand(g.exec, fields);
    if (enqueue && g.name.rfind("Desktop Action ", 0) == 0 && !g.exec.empty() &&
        (platform::EqualNoCase(g.name.substr(15), "Enqueue") || platform::EqualNoCase(g.title, "Enqueue")))
      return DesktopExecToCommand(g.exec, fields);
  }
  return std::nullopt;
}

void Prefs::SetEditor(Editor editor) {
  EditorHook() = std::move(editor);
}

void Prefs::SetClassesRootLookup(ClassesRootLookup lookup) {
  LookupHook() = std::move(lookup);
}

Prefs::Prefs(DBManager* db) : DB(db) {
  NewList(&Categories);
  PlayerPlay = BuiltInPlayerCommand;
  PlayerEnqueue = BuiltInPlayerCommand;
  Columns = kDefaultColumns;
  ColumnCount = 5;
  ExportColumns = kDefaultExportColumns;
  ExportColumnCount = 5;
}

Prefs::~Prefs() {
  while (ListNode* n = RemTail(&Categories)) FreeCategory(AsCategory(n));
}

bool Prefs::DetectPlayerCommands() {
  bool result = false;
  try {
    const auto play = LookupPlayerCommand("Winamp.File\\shell\\open\\command");
    if (play && !play->value.empty()) {
      if (std::string command = CommandFrom(*play); !command.empty()) {
        PlayerPlay = std::move(command);
        result = true;
      }
    }
    const auto enqueue = LookupPlayerCommand("Winamp.File\\shell\\Enqueue\\command");
    if (enqueue && !enqueue->value.empty()) {
      if (std::string command = CommandFrom(*enqueue); !command.empty()) {
        PlayerEnqueue = std::move(command);
        result = true;
      }
    }
  } catch (const std::exception&) {
  }
  return result;
}

void Prefs::EnsurePlayerCommands() {
  if (playerKnown_) return;
  playerKnown_ = true;
  if (!DetectPlayerCommands()) DetectPlaylistCommand();
}

bool Prefs::DetectPlaylistCommand() {
  std::optional<std::string> value;
  try {
    value = LookupClassesRoot("Directory\\shell\\Add to playlist\\command");
  } catch (const std::exception&) {
    return false;
  }
  if (!value || value->empty()) return false;
  const std::string s = platform::CutChars(*value, kMaxCommandChars);
  std::string program;
  if (s[0] == '"') {
    const size_t q = s.find('"', 1);
    if (q == std::string::npos) return false;
    program = s.substr(0, q + 1);
  } else {
    const size_t b = s.find(' ', 1);
    if (b == std::string::npos) return false;
    program = s.substr(0, b);
  }
  PlayerPlay = program + " -startsong \"%s\"";
  PlayerEnqueue = program + " -appendonly \"%s\"";
  return true;
}

bool Prefs::Edit() {
  SavedColumns = Columns;
  SavedColumnCount = ColumnCount;
  const Editor& editor = EditorHook();
  return editor ? editor(*this) : false;
}

bool Prefs::ColumnsChanged() const {
  if (ColumnCount != SavedColumnCount) return true;
  const int n = ColumnCount < 0 ? 0 : (ColumnCount > MaxColumns ? MaxColumns : ColumnCount);
  for (int i = 0; i < n; ++i)
    if (Columns[i] != SavedColumns[i]) return true;
  return false;
}

void Prefs::Load() {
  try {
    platform::Registry reg;
    try {
      if (reg.OpenKey(RootPath(SettingsKey), false)) {
        std::string s = reg.ReadString("Pattern");
        if (!s.empty()) Pattern = s;
        s = reg.ReadString("PlayerPlay");
        if (!s.empty()) PlayerPlay = s, playerKnown_ = true;
        s = reg.ReadString("PlayerEnqueue");
        if (!s.empty()) PlayerEnqueue = s, playerKnown_ = true;
        try {
          LastCategoryID = reg.ReadInteger("LastCategoryID");
        } catch (const platform::RegistryError&) {
        }
        try {
          const int32_t action = reg.ReadInteger("DoubleClickAction");
          if (action >= daProperties && action <= daEnqueue) DoubleClickAction = static_cast<int16_t>(action);
        } catch (const platform::RegistryError&) {
        }
        try {
          ColumnAutoResize = reg.ReadBool("ColumnAutoResize");
        } catch (const platform::RegistryError&) {
        }
        reg.CloseKey();
      }
    } catch (const std::exception&) {
    }
    try {
      if (reg.OpenKey(RootPath(ListFontKey), false)) {
        // One guard for the whole font: a missing value ends it, what came before stays.
        try {
          const std::string name = reg.ReadString("Name");
          if (!name.empty()) ListFont.Name = name;
          ListFont.Height = reg.ReadInteger("Height");
          ListFont.Charset = reg.ReadInteger("Charset");
          const int32_t pitch = reg.ReadInteger("Pitch");
          if (pitch < 0 || pitch > 2) throw platform::RegistryError("Pitch");
          ListFont.Pitch = pitch;
          const bool bold = reg.ReadBool("Bold");
          const bool italic = reg.ReadBool("Italic");
          const bool underline = reg.ReadBool("Underline");
          const bool strikeOut = reg.ReadBool("StrikeOut");
          ListFont.Bold = bold;
          ListFont.Italic = italic;
          ListFont.Underline = underline;
          ListFont.StrikeOut = strikeOut;
        } catch (const platform::RegistryError&) {
        }
        reg.CloseKey();
      }
    } catch (const std::exception&) {
    }
    ReadColumns(reg, "Columns", ColumnCount, Columns);
    ReadColumns(reg, "ExportColumns", ExportColumnCount, ExportColumns);
  } catch (const std::exception&) {
    // The hive cannot be opened: everything keeps its default.
  }
  LoadCategories(&Categories, CategoriesKey);
  RaiseLastCategoryID();
}

void Prefs::ReadColumns(platform::Registry& reg, const std::string& name, int16_t& count,
                        std::array<ColumnId, MaxColumns>& ids) {
  try {
    if (!reg.OpenKey(RootPath(std::string(SettingsKey) + "\\" + name), false)) return;
    int32_t n = 0;
    try {
      n = reg.ReadInteger("Count");
    } catch (const platform::RegistryError&) {
    }
    if (n < 0) n = 0;  // damaged: as if missing
    if (n > MaxColumns) n = MaxColumns;
    count = static_cast<int16_t>(n);
    int next = 0;
    for (int i = 0; i < n; ++i) {
      try {
        const int32_t id = reg.ReadInteger("Column" + std::to_string(i));
        if (IsValidColumnId(id)) ids[next++] = static_cast<ColumnId>(id);
      } catch (const platform::RegistryError&) {
        // skipped without using up an entry
      }
    }
    reg.CloseKey();
  } catch (const std::exception&) {
  }
}

void Prefs::Save() {
  try {
    platform::Registry reg;
    try {
      if (reg.OpenKey(RootPath(SettingsKey), true)) {
        reg.WriteString("Pattern", Pattern);
        reg.WriteString("PlayerPlay", PlayerPlay);
        reg.WriteString("PlayerEnqueue", PlayerEnqueue);
        reg.WriteInteger("LastCategoryID", LastCategoryID);
        reg.WriteInteger("DoubleClickAction", DoubleClickAction);
        reg.WriteBool("ColumnAutoResize", ColumnAutoResize);
        reg.CloseKey();
      }
    } catch (const std::exception&) {
    }
    try {
      if (reg.OpenKey(RootPath(ListFontKey), true)) {
        reg.WriteString("Name", ListFont.Name);
        reg.WriteInteger("Height", ListFont.Height);
        reg.WriteInteger("Charset", ListFont.Charset);
        reg.WriteInteger("Pitch", ListFont.Pitch);
        reg.WriteBool("Bold", ListFont.Bold);
        reg.WriteBool("Italic", ListFont.Italic);
        reg.WriteBool("Underline", ListFont.Underline);
        reg.WriteBool("StrikeOut", ListFont.StrikeOut);
        reg.CloseKey();
      }
    } catch (const std::exception&) {
    }
    WriteColumns(reg, "Columns", ColumnCount, Columns);
    WriteColumns(reg, "ExportColumns", ExportColumnCount, ExportColumns);
  } catch (const std::exception&) {
  }
  try {
    RecursiveDeleteKey(CategoriesKey);
  } catch (const std::exception&) {
  }
  SaveCategories(&Categories, CategoriesKey);
}

void Prefs::WriteColumns(platform::Registry& reg, const std::string& name, int16_t count,
                         const std::array<ColumnId, MaxColumns>& ids) {
  const int n = count < 0 ? 0 : (count > MaxColumns ? MaxColumns : count);
  try {
    if (!reg.OpenKey(RootPath(std::string(SettingsKey) + "\\" + name), true)) return;
    reg.WriteInteger("Count", n);
    for (int i = 0; i < n; ++i) reg.WriteInteger("Column" + std::to_string(i), ids[i]);
    reg.CloseKey();
  } catch (const std::exception&) {
  }
}

std::string Prefs::GetColumnName(int id) {
  if (!IsValidColumnId(id)) return {};
  return LocaleText(kColumnCaptions[id].locale, kColumnCaptions[id].english);
}

CategoryNode* Prefs::NewCategory() {
  auto* node = new (std::nothrow) CategoryNode();
  if (!node) return nullptr;
  NewList(&node->Children);
  return node;
}

void Prefs::FreeCategory(CategoryNode* node) {
  if (!node) return;
  while (ListNode* child = RemTail(&node->Children)) FreeCategory(AsCategory(child));
  delete node;
}

void Prefs::SaveCategories(ListHead* list, const std::string& key) {
  try {
    platform::Registry reg;
    SaveCategoryList(reg, list, key, 0);
  } catch (const std::exception&) {
  }
}

void Prefs::LoadCategories(ListHead* list, const std::string& key) {
  try {
    platform::Registry reg;
    LoadCategoryList(reg, list, key, 0);
  } catch (const std::exception&) {
  }
}

size_t Prefs::PurgeRemovedCategories(ListHead* list) {
  if (!list) list = &Categories;
  size_t cleared = 0;
  ListNode* n = list->Head;
  while (n && n->Next) {
    ListNode* following = n->Next;
    CategoryNode* c = AsCategory(n);
    if (!(c->Flags & CategoryRemovedFlag)) {
      cleared += PurgeRemovedCategories(&c->Children);
    } else {
      std::set<int32_t> ids;
      CollectIds(*c, ids);
      if (DB && !ids.empty()) {
        for (int i = 0; i < DB->GetCount(); ++i) {
          DBRecord* r = DB->GetRecord(i);
          if (r && ids.count(CategoryNumberOf(r->Category))) {
            r->Category.clear();
            ++cleared;
          }
        }
      }
      RemoveNode(c);
      FreeCategory(c);
    }
    n = following;
  }
  if (cleared > 0) RecordsChanged = true;
  return cleared;
}

int32_t Prefs::NewCategoryID() {
  int32_t result = LastCategoryID;
  try {
    const size_t size = (static_cast<size_t>(CountNodes(&Categories)) + 7) / 8;
    std::vector<uint8_t> bitmap(size, 0);
    MarkCategoryIDs(bitmap.data(), size, &Categories);
    for (size_t i = 0; i < size; ++i) {
      if (bitmap[i] == 0xFF) continue;
      int pos = 1;
      while (bitmap[i] & (0x80 >> (pos - 1))) ++pos;
      result = static_cast<int32_t>(8 * i) + pos;
      break;
    }
  } catch (const std::bad_alloc&) {
  }
  // The counter can lag behind numbers in use (a hand-edited hive, a number at the very top):
  // fall back to the lowest number nobody carries.
  if (result <= 0 || CategoryIdInUse(&Categories, result)) {
    std::set<int32_t> used;
    ForEachCategory(&Categories, [&](const CategoryNode& c) {
      if (c.ID > 0) used.insert(c.ID);
    });
    result = 1;
    for (int32_t id : used) {
      if (id != result) break;
      ++result;
    }
  }
  // The counter stays above every number handed out.
  if (result >= LastCategoryID && result < INT32_MAX) LastCategoryID = result + 1;
  return result;
}

void Prefs::MarkCategoryIDs(uint8_t* bitmap, size_t size, const ListHead* list) {
  // Every depth is marked, beneath unnumbered categories too, so no number in use is handed out.
  ForEachCategory(list, [&](const CategoryNode& c) {
    if (c.ID <= 0) return;
    const size_t bit = static_cast<size_t>(c.ID) - 1;
    if (bit / 8 < size) bitmap[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  });
}

const char* Prefs::GetCategoryPath(int32_t number, ListHead* list, std::string* path) {
  std::string local;
  if (!list) list = &Categories;
  if (!path) path = &local;
  if (!list->Head) return nullptr;
  for (ListNode* n = list->Head; n->Next; n = n->Next) {
    CategoryNode* c = AsCategory(n);
    const size_t mark = path->size();
    *path += c->Name;
    if (c->ID == number) {
      c->PathCache = *path;
      return c->PathCache.c_str();
    }
    *path += "/";
    if (const char* found = GetCategoryPath(number, &c->Children, path)) return found;
    path->resize(mark);
  }
  return nullptr;
}

void Prefs::AssignCategoryIDs(ListHead* list) {
  if (!list) list = &Categories;
  if (!list->Head) return;
  for (ListNode* n = list->Head; n->Next; n = n->Next) {
    CategoryNode* c = AsCategory(n);
    if (c->ID == 0) c->ID = NewCategoryID();
    AssignCategoryIDs(&c->Children);
  }
}

void Prefs::RaiseLastCategoryID() {
  int32_t highest = 0;
  ForEachCategory(&Categories, [&](const CategoryNode& c) {
    if (c.ID > highest) highest = c.ID;
  });
  if (highest >= LastCategoryID) LastCategoryID = highest < INT32_MAX ? highest + 1 : INT32_MAX;
  if (LastCategoryID < 1) LastCategoryID = 1;
}
