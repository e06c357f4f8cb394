// The INI reader and writer on any file: reading never fails, and writing one value changes that
// value alone.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "FuzzFolder.h"
#include "classlib/Exceptions.h"
#include "classlib/IniFiles.h"
#include "platform/Text.h"

namespace {

using Snapshot = std::map<std::string, std::string>;

Snapshot Read(classlib::TIniFile& ini) {
  Snapshot all;
  for (const std::string& section : ini.ReadSections())
    for (const std::string& key : ini.ReadSection(section))
      all[platform::CaseFold(section) + "\n" + platform::CaseFold(key)] = ini.ReadString(section, key, "");
  return all;
}

const std::string& Folder() {
  return FuzzFolder("ini");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/f.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  classlib::TIniFile ini(path);
  const Snapshot before = Read(ini);
  const auto sections = ini.ReadSections();
  const std::string section = sections.empty() ? std::string("Fuzz") : sections.front();
  try {
    ini.WriteString(section, "FuzzKey", "written value");
  } catch (const classlib::Exception&) {
    std::filesystem::remove(path);
    return 0;  // a name the file cannot hold is refused
  }
  if (ini.ReadString(section, "FuzzKey", "") != "written value") __builtin_trap();
  Snapshot after = Read(ini);
  const std::string written = platform::CaseFold(section) + "\n" + platform::CaseFold(std::string("FuzzKey"));
  Snapshot expected = before;
  expected[written] = "written value";
  if (after != expected) __builtin_trap();
  ini.EraseSection(section);
  if (ini.ReadString(section, "FuzzKey", "gone") != "gone") __builtin_trap();
  std::filesystem::remove(path);
  return 0;
}
