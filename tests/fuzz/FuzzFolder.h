#pragma once
// A temporary folder for a fuzz target's files, made once for the run and removed at its exit,
// whatever input the run ended on.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& FuzzFolder(const char* name) {
  // Never freed: the handler that removes it at exit runs after static objects are gone.
  static const std::string* folder = [name] {
    const std::string leaf = std::string("/musdex-fuzz-") + name + "-XXXXXX";
    // Under TMPDIR when it names a folder that can be written, else under /tmp.
    const char* tmp = ::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + leaf;
    if (!::mkdtemp(templ.data())) {
      templ = "/tmp" + leaf;
      if (!::mkdtemp(templ.data())) __builtin_trap();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*folder, ec);
    });
    return new std::string(templ);
  }();
  return *folder;
}
