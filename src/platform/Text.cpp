/*
 * Text helpers that share one strict UTF-8 decoder, DecodeOne, so that counting, cutting,
 * converting and case mapping all treat a byte that starts no valid sequence alike: as one
 * character of one byte. Code page conversions go through single bytes or a 32-entry table. Case
 * operations take an ASCII fast path and otherwise map code point by code point through Qt.
 * Collation uses one QCollator per thread. Batch ranking keys each distinct text once and sorts on
 * up to eight threads before merging.
 */
#include "Text.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform {
namespace {

// What the public decoders give in place of a byte that starts no valid sequence.
constexpr char32_t kReplacement = 0xFFFD;
// Above every code point, so it cannot collide with a decoded character; DecodeOne's failure mark,
// never returned by the public functions.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one character at s[i]; kInvalid (length 1) for a byte that does not start a valid sequence.
char32_t DecodeOne(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  size_t need;
  char32_t cp;
  char32_t min;
  // Lead bytes C0 and C1 could only encode values below 0x80, and F5 and above only values beyond
  // 0x10FFFF, so they fall to the invalid branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  // Fewer than `need` bytes after the lead is a cut sequence: a lone C3 at the end has size-i of 1
  // and need of 1, so it is invalid.
  if (s.size() - i <= need) return kInvalid;
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and surrogate halves; E0 80 80 decodes
  // to 0, below min 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  // Only a good sequence reports its full length; every failure leaves len at 1, so walkers resume
  // at the next byte.
  len = need + 1;
  return cp;
}

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 controls as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t Cp1252ToCodePoint(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kCp1252High[b - 0x80];
  return b;
}

// The inverse of Cp1252ToCodePoint: direct for ASCII and A0..FF, a linear search of the table for
// the rest, -1 when the code page has no byte for it.
int CodePointToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

// Calls fn with each character and its raw bytes; an invalid byte arrives as kInvalid with a
// one-byte slice.
template <typename Fn>
void ForEachChar(std::string_view s, Fn fn) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    const char32_t cp = DecodeOne(s, i, len);
    fn(cp, s.substr(i, len));
    i += len;
  }
}

// Only A..Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// untouched.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Maps every character through fn; bytes that are not valid UTF-8 pass unchanged.
template <typename Fn>
std::string MapChars(std::string_view s, Fn fn) {
  std::string out;
  out.reserve(s.size());
  ForEachChar(s, [&](char32_t cp, std::string_view raw) {
    if (cp == kInvalid)
      out.append(raw);
    else
      AppendUtf8(out, fn(cp));
  });
  return out;
}

QString ToQString(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

bool IsAscii(std::string_view s) {
  // Eight bytes at a time: most texts of a catalogue are ASCII and long lists ask for every one.
  size_t i = 0;
  // memcpy avoids an unaligned load; the mask holds the high bit of each of the 8 bytes, so any
  // byte from 0x80 up makes it nonzero.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) & 0x80) return false;
  return true;
}

// i always advances by at least one, so a caller looping over invalid bytes still ends.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  size_t len;
  const char32_t cp = DecodeOne(s, i, len);
  i += len;
  return cp == kInvalid ? kReplacement : cp;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    if (DecodeOne(s, i, len) == kInvalid) return false;
    i += len;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  // Room for some bytes from 0x80 up taking two bytes each; the string still grows if there are
  // more.
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Utf8ToLatin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  ForEachChar(s, [&](char32_t cp, std::string_view) {
    // One "?" for each invalid byte and each character above 0xFF, whatever its UTF-8 length.
    out += (cp != kInvalid && cp <= 0xFF) ? static_cast<char>(cp) : '?';
  });
  return out;
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  ForEachChar(s, [&](char32_t cp, std::string_view) {
    // One "?" for each invalid byte and each character the code page has no byte for.
    const int b = cp == kInvalid ? -1 : CodePointToCp1252(cp);
    out += b >= 0 ? static_cast<char>(b) : '?';
  });
  return out;
}

std::string CatalogueTextToUtf8(std::string_view s) {
  // Text that happens to be valid UTF-8 is taken as such; only invalid text is reread byte by
  // byte.
  if (IsValidUtf8(s)) return std::string(s);
  return Cp1252ToUtf8(s);
}

std::string FixedFieldTextToUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  // The start of a character of `need` more bytes, followed by fewer than that, all continuations.
  for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const auto lead = static_cast<unsigned char>(s[s.size() - k]);
    if ((lead & 0xC0) == 0x80) continue;
    const size_t need = lead >= 0xC2 && lead <= 0xDF   ? 1
                        : lead >= 0xE0 && lead <= 0xEF ? 2
                        : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                       : 0;
    const std::string_view rest = s.substr(0, s.size() - k);
    if (need >= k && IsValidUtf8(rest)) return std::string(rest);
    // Only the last lead is tried: a whole final character has need below k, and any damage
    // elsewhere makes the whole text Windows-1252.
    break;
  }
  return Cp1252ToUtf8(s);
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
        ++i;
      } else {
        AppendUtf8(out, kReplacement);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Low byte first; an odd last byte stays out of the units and is marked after.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  std::string out = Utf16ToUtf8(units);
  if (bytes.size() % 2) AppendUtf8(out, kReplacement);  // a dangling half unit
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  ForEachChar(s, [&](char32_t cp, std::string_view) {
    // Each invalid byte becomes one U+FFFD unit.
    if (cp == kInvalid) cp = kReplacement;
    // The pair rule in reverse: 0x1F600 - 0x10000 = 0xF600, giving high 0xD800 + 0x3D and low
    // 0xDC00 + 0x200.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  });
  return out;
}

char32_t CharAt(std::string_view s, size_t i, size_t& length) {
  const char32_t cp = DecodeOne(s, i, length);
  return cp == kInvalid ? kReplacement : cp;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  ForEachChar(s, [&](char32_t, std::string_view) { ++n; });
  return n;
}

std::string CutChars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  // An invalid byte counts as one character, as in CharCount.
  while (i < s.size() && count < n) {
    size_t len;
    DecodeOne(s, i, len);
    i += len;
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string CutBytes(std::string_view s, size_t maxBytes) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    DecodeOne(s, i, len);
    // Stops before the first character that would pass the bound: a two-byte character with
    // maxBytes 1 gives empty text.
    if (i + len > maxBytes) break;
    i += len;
  }
  return std::string(s.substr(0, i));
}

std::string TerminalText(std::string_view s, size_t maxChars) {
  std::string out;
  out.reserve(std::min(s.size(), maxChars) + 3);
  size_t count = 0;
  bool cut = false;
  ForEachChar(s, [&](char32_t cp, std::string_view raw) {
    // cut is set only when a character past maxChars exists, so a text of exactly maxChars gets no
    // "..."; with maxChars 0 any non-empty text becomes "...".
    if (cut || count == maxChars) {
      cut = true;
      return;
    }
    ++count;
    // A replaced character counts as one, whatever its byte length.
    if (cp == kInvalid || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      out += '?';
    else
      out.append(raw);
  });
  if (cut) out += "...";
  return out;
}

std::string CaseFold(std::string_view s) {
  if (IsAscii(s)) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
  }
  // One code point maps to one, so a fold that Unicode gives as several characters is not applied;
  // invalid bytes stay as they are.
  return MapChars(s, [](char32_t cp) { return QChar::toCaseFolded(cp); });
}

int CompareNoCase(std::string_view a, std::string_view b) {
  // ASCII walk first; fold the rest only when a non-ASCII byte is reached.
  size_t i = 0;
  const size_t n = std::min(a.size(), b.size());
  for (; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    // The first non-ASCII byte in either text ends the fast path.
    if (ca >= 0x80 || cb >= 0x80) break;
    const char la = AsciiLower(static_cast<char>(ca)), lb = AsciiLower(static_cast<char>(cb));
    if (la != lb) return static_cast<unsigned char>(la) < static_cast<unsigned char>(lb) ? -1 : 1;
  }
  // Every compared byte matched: the shorter text sorts first.
  if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  // Every byte before i is ASCII, so i starts a character in both texts.
  const std::string fa = CaseFold(a.substr(i)), fb = CaseFold(b.substr(i));
  const int c = fa.compare(fb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Texts of different sizes may still fold equal once non-ASCII characters are involved, so only
  // the same-size ASCII case skips the fold.
  if (a.size() == b.size() && IsAscii(a) && IsAscii(b)) {
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
  }
  return CompareNoCase(a, b) == 0;
}

std::string ToUpper(std::string_view s) {
  if (IsAscii(s)) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
  }
  return MapChars(s, [](char32_t cp) { return QChar::toUpper(cp); });
}

std::string ToLower(std::string_view s) {
  if (IsAscii(s)) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
  }
  return MapChars(s, [](char32_t cp) { return QChar::toLower(cp); });
}

namespace {

// One collator per thread and case rule, renewed when the locale changes.
QCollator& ThreadCollator(bool ignoreCase) {
  // The locale the cached collators were made for, checked on every call against the current
  // default QLocale.
  thread_local QLocale collatorLocale;
  thread_local std::unique_ptr<QCollator> collators[2];
  const QLocale locale;
  if (collatorLocale != locale) {
    collators[0].reset();
    collators[1].reset();
    collatorLocale = locale;
  }
  // Slot 0 keeps case, slot 1 ignores it; each is made on first use.
  std::unique_ptr<QCollator>& c = collators[ignoreCase ? 1 : 0];
  if (!c) {
    c = std::make_unique<QCollator>(locale);
    if (ignoreCase) c->setCaseSensitivity(Qt::CaseInsensitive);
  }
  return *c;
}

}  // namespace

int Collate(std::string_view a, std::string_view b) {
  // QCollator is not thread-safe and costly to make: one per thread.
  QCollator& collator = ThreadCollator(false);
  // Both texts are converted to QString on every call.
  const int c = collator.compare(ToQString(a), ToQString(b));
  if (c != 0) return c < 0 ? -1 : 1;
  // Keep the order total: texts the collation calls equal still differ in their bytes.
  const int raw = a.compare(b);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

namespace {

// Makes a key for each distinct text and sorts their numbers by key, on several threads for a
// long list: each thread keys and sorts one run, then the runs are merged.
template <class Key, class MakeKey, class CompareKeys>
void SortByKeys(const std::vector<std::string_view>& distinct, std::vector<uint32_t>& order,
                std::vector<std::optional<Key>>& keys, MakeKey makeKey, CompareKeys compareKeys) {
  const size_t n = distinct.size();
  constexpr size_t kPerThread = 4096;
  // n / 4096, clamped to 1..min(cores, 8), with a core count of 0 taken as 1: 20000 texts on 16
  // cores give 4 threads and bounds 0, 5000, 10000, 15000, 20000.
  const size_t threads =
      std::clamp<size_t>(n / kPerThread, 1, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
  std::vector<size_t> bounds(threads + 1);
  for (size_t t = 0; t <= threads; ++t) bounds[t] = n * t / threads;
  auto less = [&](uint32_t a, uint32_t b) { return compareKeys(*keys[a], *keys[b]) < 0; };
  // order still holds i at position i, so run t sorts exactly the keys it made, and no thread
  // reads another thread's keys before the join.
  auto run = [&](size_t t) {
    for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) keys[i].emplace(makeKey(distinct[i]));
    std::sort(order.begin() + bounds[t], order.begin() + bounds[t + 1], less);
  };
  std::vector<std::thread> workers;
  try {
    // Workers take runs 1 onward; the calling thread does run 0.
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(run, t);
  } catch (const std::system_error&) {
    // No more threads: this one does the rest.
    for (size_t t = workers.size() + 1; t < threads; ++t) run(t);
  }
  run(0);
  // Every worker that did start is joined, even after a failed spawn.
  for (std::thread& w : workers) w.join();
  // Bottom-up merges in pairs: with 3 runs, width 1 merges runs 0 and 1, then width 2 merges that
  // with run 2, ending at bounds[min(4, 3)].
  for (size_t width = 1; width < threads; width *= 2)
    for (size_t t = 0; t + width < threads; t += 2 * width)
      std::inplace_merge(order.begin() + bounds[t], order.begin() + bounds[t + width],
                         order.begin() + bounds[std::min(t + 2 * width, threads)], less);
}

}  // namespace

std::vector<uint32_t> CollationRanksNoCase(const std::vector<std::string_view>& texts) {
  // Texts repeat a lot in a catalogue (artists, albums, folders): each distinct one is keyed once.
  std::unordered_map<std::string_view, uint32_t> distinctOf;
  distinctOf.reserve(texts.size());
  // Holds each text's distinct index at first; these become ranks at the end.
  std::vector<uint32_t> ranks(texts.size());
  std::vector<std::string_view> distinct;
  for (size_t i = 0; i < texts.size(); ++i) {
    // A repeated text keeps its first index; the views point into the caller's strings, which must
    // outlive the call.
    const auto [it, added] = distinctOf.try_emplace(texts[i], static_cast<uint32_t>(distinct.size()));
    if (added) distinct.push_back(texts[i]);
    ranks[i] = it->second;
  }
  std::vector<uint32_t> order(distinct.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<uint32_t> rankOfDistinct(distinct.size());
  // Equal neighbours in the sorted order share a rank.
  auto assign = [&](auto compare) {
    uint32_t rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      // Sorting puts equal keys side by side, so ranks are dense, growing by one at each change.
      if (k > 0 && compare(order[k - 1], order[k]) != 0) ++rank;
      rankOfDistinct[order[k]] = rank;
    }
  };
  // Example: "b", "A", "b", "a" give distinct b, A, a with folded keys b, a, a, and final ranks 1,
  // 0, 1, 0.
  if (QLocale().language() == QLocale::C) {
    // Qt collates the C locale by code point, case and all: fold the case first.
    std::vector<std::optional<std::string>> folded(distinct.size());
    SortByKeys(distinct, order, folded, CaseFold,
               [](const std::string& a, const std::string& b) { return a.compare(b); });
    assign([&](uint32_t a, uint32_t b) { return folded[a]->compare(*folded[b]); });
  } else {
    // Each thread keys with its own collator of the same (process-wide default) locale.
    std::vector<std::optional<QCollatorSortKey>> keys(distinct.size());
    // ThreadCollator is thread_local, so each worker makes its own case-insensitive collator.
    SortByKeys(
        distinct, order, keys, [](std::string_view t) { return ThreadCollator(true).sortKey(ToQString(t)); },
        [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b); });
    assign([&](uint32_t a, uint32_t b) { return keys[a]->compare(*keys[b]); });
  }
  // Turns each distinct index into that text's rank.
  for (uint32_t& r : ranks) r = rankOfDistinct[r];
  return ranks;
}

std::string StripQuotes(const std::string& text) {
  // A lone quote has size 1 and is kept; two quotes alone give empty text.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

std::string Substitute(std::string_view templ, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(templ.size() + 32);
  auto next = args.begin();
  // "%s of %s%%" with "3" and "4" gives "3 of 4%"; extra arguments are ignored, and a "%" before
  // any other character, or at the end, is copied as it is.
  for (size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    if (c == '%' && i + 1 < templ.size()) {
      if (templ[i + 1] == 's') {
        if (next != args.end()) out.append(*next++);
        ++i;
        continue;
      }
      if (templ[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The lead byte's prefix sets the length and each continuation carries 6 bits: 0xE9 gives C3 A9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int32_t DecimalValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i++] - '0');
    // Saturating at 2^31 rather than 2^31-1 lets "-2147483648" come out as INT32_MIN, while
    // "99999999999" reaches 0x80000000 and is clamped to INT32_MAX.
    if (v > 0x7FFFFFFFLL) v = 0x80000000LL;  // saturate, never overflow
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace platform
