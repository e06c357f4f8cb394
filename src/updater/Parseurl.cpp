#include "updater/Parseurl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Text.h"
#include "updater/Allocator.h"

namespace {
// A port as the C library's atol reads it (leading blanks, sign, digits up to the first other
// character); anything outside 0..65535 reads as 0.
int ReadPort(const char* text) {
  const int32_t value = platform::DecimalValue(text);
  return value >= 0 && value <= 65535 ? value : 0;
}

char* Dup(const std::string& s) {
  return LockedStrNDup(s.data(), s.size());
}
}  // namespace

URL::URL() = default;

URL::URL(const char* text) {
  Parse(text);
}

URL::~URL() {
  Clear();
}

void URL::Clear() {
  for (char** part : {&Scheme, &Host, &Path, &User, &Password, &Text}) {
    LockedFree(*part);
    *part = nullptr;
  }
  Port = 80;
}

void URL::FreeHost() {
  LockedFree(Host);
  Host = nullptr;
}

void URL::Parse(const char* text) {
  Clear();
  if (!text || !*text) return;
  // Cut at the first blank; control characters end it too, so no line break reaches a request.
  std::string work(text);
  for (size_t i = 0; i < work.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(work[i]);
    if (c <= ' ' || c == 0x7F) {
      work.resize(i);
      break;
    }
  }
  std::string rest;
  bool authority = false;
  size_t colon = work.find(':');
  if (colon != std::string::npos && work.compare(colon + 1, 2, "//") == 0) {
    Scheme = Dup(work.substr(0, colon));
    rest = work.substr(colon + 3);
    authority = true;
  } else {
    rest = work;
  }
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    if (slash + 1 < rest.size()) Path = Dup(rest.substr(slash));
    rest.resize(slash);
  }
  size_t at = rest.find('@');
  if (at != std::string::npos) {
    std::string info = rest.substr(0, at);
    size_t infoColon = info.find(':');
    if (infoColon != std::string::npos) {
      User = Dup(info.substr(0, infoColon));
      Password = Dup(info.substr(infoColon + 1));
    } else {
      User = Dup(info);
    }
    rest = rest.substr(at + 1);
    authority = true;
  }
  if (!authority) return;
  size_t portColon = rest.find(':');
  if (portColon != std::string::npos) {
    Port = ReadPort(rest.c_str() + portColon + 1);
    rest.resize(portColon);
  }
  if (!rest.empty()) Host = Dup(rest);
}

int URL::TextSize() const {
  size_t size = 40;
  for (const char* part : {Scheme, User, Password, Host, Path})
    if (part) size += std::strlen(part);
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
}

const char* URL::GetText() {
  LockedFree(Text);
  Text = nullptr;
  std::string built;
  if (Host && *Host) {
    if (Scheme && *Scheme) built += std::string(Scheme) + "://";
    if (User) {  // also an empty one, so that a host holding "@" builds back the same
      built += User;
      if (Password) built += std::string(":") + Password;
      built += "@";
    }
    built += Host;
    if (Port != 0) built += ":" + std::to_string(Port);
  }
  built += (Path && *Path) ? Path : "/";
  Text = Dup(built);
  return Text ? Text : "";
}
