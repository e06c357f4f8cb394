// Desktop entries as the player lookup reads them: any file as the default audio player's entry, for
// opening and for enqueueing; and an Exec value of any bytes, escaped as the entry format escapes
// it, gives the command its own text gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "catalogue/Prefs.h"

namespace {

const std::string& EntryPath() {
  static const std::string path = FuzzFolder("desktop") + "/player.desktop";
  return path;
}

void Write(std::string_view bytes) {
  std::ofstream out(EntryPath(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every "%" of a command stands in "%s" or "%%": no other field code reaches the player. (An
// empty command, of an Exec line of field codes alone, is taken for none by the lookup's callers.)
void CheckCommand(const std::optional<std::string>& command) {
  if (!command) return;
  if (!command->empty() && command->back() == ' ') __builtin_trap();
  for (size_t i = 0; i < command->size(); ++i) {
    if ((*command)[i] != '%') continue;
    if (i + 1 >= command->size() || ((*command)[i + 1] != 's' && (*command)[i + 1] != '%')) __builtin_trap();
    ++i;
  }
}

std::string Escaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case ' ':
        out += "\\s";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Write(bytes);
  CheckCommand(DesktopFileCommand(EntryPath(), false));
  CheckCommand(DesktopFileCommand(EntryPath(), true));

  const std::string exec(bytes.substr(0, bytes.find('\0')));
  Write("[Desktop Entry]\nName=Player\nExec=" + Escaped(exec) +
        "\n[Desktop Action Enqueue]\nExec=" + Escaped(exec) + " --enqueue\n");
  // An Exec line that leaves no command gives none, or an empty one.
  const DesktopEntryFields fields{"Player", "", EntryPath()};
  if (DesktopFileCommand(EntryPath(), false).value_or("") != DesktopExecToCommand(exec, fields))
    __builtin_trap();
  // Blanks before a value are no part of it.
  const std::string enqueue = exec.empty() ? "--enqueue" : exec + " --enqueue";
  if (DesktopFileCommand(EntryPath(), true).value_or("") != DesktopExecToCommand(enqueue, fields))
    __builtin_trap();
  return 0;
}
