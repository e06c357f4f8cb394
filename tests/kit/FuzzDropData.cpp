// Drop and clipboard data: any bytes as a URI list, the paths its URIs name, the name maps beside it,
// and a file manager's cut-or-copy mark, as a drop target and a paste read them.
#include <QByteArray>
#include <QMimeData>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/DropPIDLUtils.h"
#include "kit/DropSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  std::vector<std::string> lists;
  const bool any = kit::ReadShellIDListArray(bytes, lists);
  if (lists.empty() || !lists.front().empty() || any != (lists.size() > 1)) __builtin_trap();
  for (size_t i = 1; i < lists.size(); ++i) {
    const std::string& uri = lists[i];
    if (uri.empty() || uri.front() == '#' || uri.find('\n') != std::string::npos) __builtin_trap();
    const std::string path = kit::PathFromIDList(uri);
    // A path is absolute, holds no NUL, and is never longer than its URI.
    if (!path.empty() &&
        (path.front() != '/' || path.find('\0') != std::string::npos || path.size() > uri.size()))
      __builtin_trap();
  }
  // Every byte but NUL escaped comes back as it was.
  std::string escaped = "file://";
  std::string plain = "/";
  escaped += "/";
  for (const char c : bytes) {
    if (c == '\0') continue;
    static const char digits[] = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    escaped += '%';
    escaped += digits[u >> 4];
    escaped += digits[u & 15];
    plain += c;
  }
  if (kit::PathFromIDList(escaped) != plain) __builtin_trap();

  for (const std::string& name : kit::ReadNameMap(bytes))
    if (name.empty()) __builtin_trap();
  for (const std::string& name : kit::ReadNameMapW(bytes))
    if (name.empty()) __builtin_trap();

  for (const QString& format : {kit::kGnomeCopiedFilesFormat, kit::kKdeCutSelectionFormat}) {
    QMimeData mime;
    mime.setData(format, bytes);
    const uint32_t effect = kit::PreferredDropEffect(&mime);
    if (effect != kit::deNone && effect != kit::deCopy && effect != kit::deMove) __builtin_trap();
    if (format == kit::kKdeCutSelectionFormat && effect == kit::deNone) __builtin_trap();
  }
  return 0;
}
