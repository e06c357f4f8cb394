#pragma once
// What the main window and the selection window decide without widgets: the cell texts of a track
// list, the order of its rows, the status-bar texts and the reading of the command line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Columns.h"

class DBRecord;

// The text a track list shows for a record in a column (a ColumnId; any other number: empty).
std::string CellText(const DBRecord& record, int columnId);

// Sorts rows by a column (a ColumnId; -1 or another number: every row compares equal). Numbers
// compare as numbers ("VBR" after every bit rate, no track after every track number), texts by
// the locale's collation with case ignored; rows that compare equal keep their order.
void SortRecords(std::vector<DBRecord*>& rows, int columnId, bool descending);

// Status-bar texts: "1.5 Kb", "1:02:05 total track length", "12 files in database".
std::string SizeStatusText(uint64_t bytes);
std::string LengthStatusText(uint32_t seconds, const std::string& suffix);
std::string CountStatusText(int32_t count, const std::string& suffix);

// True when the path's extension (from its last ".") is ".sdx" in any case.
bool IsCatalogueName(std::string_view path);

struct StartOptions {
  bool splash = true;     // no "-nosplash" among the arguments (any case)
  std::string catalogue;  // the first argument when it names a catalogue
};
// arguments: without the program's own name.
StartOptions ParseCommandLine(const std::vector<std::string>& arguments);
