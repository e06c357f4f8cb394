#pragma once

#include <cstdint>

// Identifiers shared by the track lists, the options window, the printed listing and the exporter.
// The numbers are stored in the registry ("Columns", "ExportColumns", "GroupBy") and used as menu tags.

enum ColumnId : std::uint8_t {
  ciFile = 0,
  ciTitle = 1,
  ciArtist = 2,
  ciAlbum = 3,
  ciPathLabel = 4,
  ciComment = 5,
  ciGenre = 6,
  ciYear = 7,
  ciLength = 8,
  ciSize = 9,
  ciBitrate = 10,
  ciTrack = 11,
  ciPath = 12,
  ciFileTime = 13,
};

// Number of distinct columns; also the capacity of every column list.
inline constexpr int ColumnIdCount = 14;
inline constexpr int MaxColumns = 14;

// True for the numbers a ColumnId can take; anything else read from outside is damaged.
inline constexpr bool IsValidColumnId(int id) {
  return id >= 0 && id < ColumnIdCount;
}

enum GroupByMode : int {
  gmAlbum = 0,
  gmArtist = 1,
  gmGenre = 2,
  gmCategory = 3,
  gmPathLabel = 4,
  gmPath = 5,
};

enum ExportType : int {
  etM3U = 0,
  etText = 1,
  etHTML = 2,
  etCSV = 3,
};

// What a double click on a track does (settings value "DoubleClickAction").
enum DoubleClickActionId : int {
  daProperties = 0,
  daPlay = 1,
  daEnqueue = 2,
};
