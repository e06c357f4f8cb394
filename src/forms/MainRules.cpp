/*
 * Holds the widget-free rules of the track lists: cell texts, row order by column, and the
 * status-bar and command-line helpers. TextField and NumericKey split column ids into text columns
 * and numeric ones. CellText and SortRecords both ask TextField first, so a column counts as text
 * exactly when TextField gives it a field. Sorting turns each row into one unsigned key, either
 * the number itself or its text's collation rank, and sorts the keys stably.
 */
#include "forms/MainRules.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "classlib/NumText.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"

namespace {

// The text column a record shows for a text id; null for the numeric ones.
const platform::RefString* TextField(const DBRecord& r, int id) {
  switch (id) {
    case ciFile:
      return &r.FileName;
    case ciTitle:
      return &r.Title;
    case ciArtist:
      return &r.Artist;
    case ciAlbum:
      return &r.Album;
    case ciPathLabel:
      return &r.PathLabel;
    case ciComment:
      return &r.Comment;
    case ciGenre:
      return &r.Genre;
    case ciPath:
      return &r.Directory;
    default:
      return nullptr;
  }
}

// Numeric columns as one unsigned key each, ordered as the values.
uint64_t NumericKey(const DBRecord& r, int id) {
  switch (id) {
    case ciYear:
      // Adding 2^31 maps signed years into unsigned order: year -1 becomes 2147483647 and year 0
      // becomes 2147483648, so negative years still sort first.
      return static_cast<uint64_t>(static_cast<int64_t>(r.Year) + (int64_t(1) << 31));
    case ciLength:
      return r.Length;
    case ciSize:
      return r.FileSize;
    case ciBitrate:
      return r.Bitrate;
    case ciTrack:
      return r.Track;
    case ciFileTime:
      return r.FileTime;
    default:
      return 0;
  }
}

}  // namespace

std::string CellText(const DBRecord& r, int id) {
  if (const platform::RefString* text = TextField(r, id)) return text->str();
  switch (id) {
    case ciYear:
      return std::to_string(r.Year);
    case ciLength:
      return r.LengthText.str() + "    ";
    case ciSize:
      return classlib::FloatToStrF(static_cast<double>(r.FileSize), classlib::TFloatFormat::ffNumber, 20, 0);
    case ciBitrate:
      return (r.Bitrate == VbrBitrate ? std::string("VBR") : std::to_string(r.Bitrate)) + "       ";
    case ciTrack: {
      if (r.Track == NoTrack) return {};
      char buf[8];
      // Pads to two digits, so track 7 shows as "07".
      std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(r.Track));
      return buf;
    }
    case ciFileTime:
      return r.FileTimeText();
    default:
      return {};
  }
}

void SortRecords(std::vector<DBRecord*>& rows, int id, bool descending) {
  // An unknown column or fewer than two rows leaves the order untouched.
  if (id < 0 || id >= ColumnIdCount || rows.size() < 2) return;
  // One key per row, made once: the value itself, or the rank of the text in the collation.
  std::vector<std::pair<uint64_t, DBRecord*>> keyed(rows.size());
  // The first row decides between text and number for all rows; this holds because TextField
  // depends only on the column id.
  if (TextField(*rows.front(), id)) {
    std::vector<std::string_view> texts(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) texts[i] = TextField(*rows[i], id)->view();
    // Ranking once turns each text comparison into an integer comparison inside the sort.
    const std::vector<uint32_t> ranks = platform::CollationRanksNoCase(texts);
    for (size_t i = 0; i < rows.size(); ++i) keyed[i] = {ranks[i], rows[i]};
  } else {
    for (size_t i = 0; i < rows.size(); ++i) keyed[i] = {NumericKey(*rows[i], id), rows[i]};
  }
  // Two comparators, rather than a reversed result, keep rows with equal keys in their input order
  // in both directions.
  if (descending)
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
  else
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
}

std::string SizeStatusText(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "Kb", "Mb", "Gb", "Tb"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Division stops at Tb. For example, 1536 bytes gives 1.5 Kb, and anything past 1024 Tb stays in
  // Tb.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  return classlib::FloatToStrF(value, classlib::TFloatFormat::ffFixed, 15, 1) + " " + kUnits[unit];
}

std::string LengthStatusText(uint32_t seconds, const std::string& suffix) {
  char buf[48];
  // Hours do not wrap: 3725 seconds gives "1:02:05 " and 360000 seconds gives "100:00:00 ".
  std::snprintf(buf, sizeof buf, "%u:%02u:%02u ", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf + suffix;
}

std::string CountStatusText(int32_t count, const std::string& suffix) {
  return std::to_string(count) + " " + suffix;
}

bool IsCatalogueName(std::string_view path) {
  // Only the text from the last dot counts, so "x.SDX" matches but "x.sdx.bak" does not.
  const size_t dot = path.rfind('.');
  return dot != std::string_view::npos && platform::EqualNoCase(path.substr(dot), ".sdx");
}

StartOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  StartOptions options;
  for (const std::string& a : arguments)
    if (platform::EqualNoCase(a, "-nosplash")) options.splash = false;
  // Only the first argument can name the catalogue; a catalogue path placed after "-nosplash" is
  // ignored.
  if (!arguments.empty() && IsCatalogueName(arguments.front())) options.catalogue = arguments.front();
  return options;
}
