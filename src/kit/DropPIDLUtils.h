#pragma once
// The dropped items as a drop delivers them on Linux: a text/uri-list block (RFC 2483) whose
// absolute URIs stand for the shell's item lists, and the file paths they name.
#include <QByteArray>
#include <string>
#include <vector>

namespace kit {

// Appends the items' parent folder (empty: every URI of the list is absolute), then each URI of the
// block in order (comment and blank lines skipped). True when the list then holds at least one item.
bool ReadShellIDListArray(const QByteArray& uriList, std::vector<std::string>& lists);

// The local file-system path a URI names ("file:///a%20b.mp3" -> "/a b.mp3"), or "" when it names
// none (another scheme, another host, a malformed escape or a NUL).
std::string PathFromIDList(const std::string& uri);

// The texts of a name map: NUL-terminated texts ended by an empty one; 8-bit texts that are not
// UTF-8 are read as Windows-1252. A text cut off by the end of the data is not taken.
std::vector<std::string> ReadNameMap(const QByteArray& data);
std::vector<std::string> ReadNameMapW(const QByteArray& data);

}  // namespace kit
