/*
 * Builds the web addresses for store and CD database searches and pages from a fixed table and
 * percent-encoded text, and checks file names and paths for rename, copy and delete. Each store
 * function looks its store up by index through StoreOf and returns an empty string for any index
 * outside the table. UrlEncode escapes the text byte by byte, and every search address goes
 * through it.
 */
#include "app/Misc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "catalogue/Exportmanager.h"
#include "forms/QorLocale.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tracks/Dbrecord.h"

namespace {

// Hosts and partner identifiers of the stores, and the CD database service.
struct Store {
  const char* host;
  const char* partner;
  const char* searchMode;  // the query part between the partner and the keyword
  const char* homeQuery;   // the query of the music page, "%t" standing for the partner
  const char* homePath;
};
// The entries are ordered as wsUs..wsFrance, and StoreOf uses those values directly as indexes.
constexpr Store kStores[] = {
    {"https://www.amazon.com", "musdex-20", "&Go=Go&mode=music&keyword=", "tag=%t&path=subst/home/music.html",
     "/exec/obidos/redirect"},
    {"https://www.amazon.co.uk", "musdex-21", "&Go=Go&mode=music&keyword=", "tag=%t&site=music",
     "/exec/obidos/redirect-home"},
    {"https://www.amazon.de", "musdex03-21", "&Go=Go&index=music&keyword=", "tag=%t&site=musik",
     "/exec/obidos/redirect-home"},
    {"https://www.amazon.fr", "musdex0b-21", "&Go=Go&mode=music-fr&keyword=", "site=musique&tag=%t",
     "/exec/obidos/redirect-home"},
};
constexpr const char* kCddbHost = "https://www.cddb.com";
// Indexed by SearchField: sfArtist, sfTitle and sfAlbum pick the first, second and third entry.
constexpr const char* kCddbFields[] = {"artist", "track", "disc"};

bool Encoded(unsigned char c) {
  // Control bytes, 127 and every byte of a multi-byte UTF-8 character are escaped, so the result
  // is plain ASCII.
  if (c < 32 || c >= 127) return true;
  return std::string_view(";/?:@&=+ \"#%<>").find(static_cast<char>(c)) != std::string_view::npos;
}

const Store* StoreOf(int store) {
  return store >= wsUs && store <= wsFrance ? &kStores[store] : nullptr;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the most an escape can take.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Encoded(c)) {
      out += '%';
      // The high nibble comes first, then the low one. A blank (32) becomes "%20", and UTF-8 "é"
      // (bytes C3 A9) becomes "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string StoreSearchUrl(int store, std::string_view text) {
  const Store* s = StoreOf(store);
  if (!s) return {};
  return std::string(s->host) + "/exec/obidos/external-search?tag=" + s->partner + s->searchMode +
         UrlEncode(text);
}

std::string CddbSearchUrl(std::string_view text, int field) {
  if (field < sfArtist || field > sfAlbum) return {};
  // For example, text "x" in field sfTitle gives the host followed by "/xm/search?q=x&f=track".
  return std::string(kCddbHost) + "/xm/search?q=" + UrlEncode(text) + "&f=" + kCddbFields[field];
}

std::string StoreHomeUrl(int store) {
  const Store* s = StoreOf(store);
  if (!s) return {};
  std::string query = s->homeQuery;
  // The first "%t" in the query is replaced by the store's partner.
  query.replace(query.find("%t"), 2, s->partner);
  return std::string(s->host) + s->homePath + "?" + query;
}

std::string GiftPageUrl() {
  std::string site = MakerHomePage;
  // A trailing slash is dropped so that the joined path does not get two slashes.
  if (!site.empty() && site.back() == '/') site.pop_back();
  return site + "/software/giftware.html";
}

std::string CheckNewFileName(std::string_view name) {
  if (name.empty()) return "The new name is empty.";
  // The checks run in order, so an empty name is reported before any other problem.
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" is not a file name.";
  if (name.find('/') != std::string_view::npos)
    return "A file name cannot contain \"/\"; the file stays in its folder.";
  if (name.find('\0') != std::string_view::npos) return "A file name cannot contain a null character.";
  return {};
}

std::string PlainFileName(std::string_view fileName) {
  const size_t slash = fileName.rfind('/');
  // Only what follows the last slash is kept: "a/b/c.mp3" gives "c.mp3", and "dir/" gives "".
  std::string name(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  if (name == "." || name == "..") name.clear();
  return name;
}

std::string OwnTrackFileProblem(const DBRecord& record) {
  if (std::string why = StoredPathProblem(record); !why.empty()) return why;
  struct stat st {};
  // Gone meanwhile: nothing stays to be told of.
  if (::lstat(record.FullPath.c_str(), &st) != 0)
    return errno == ENOENT ? std::string() : std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link, not the file itself";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return {};
}

std::string MissingDocumentationText(const std::string& path) {
  return platform::Substitute(GetLocaleStr(195, "The documentation \"%s\" is not there."), {path});
}
