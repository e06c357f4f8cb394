#pragma once
// Writes a list of track records as an M3U playlist, a text file, an HTML table or a CSV file.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Columns.h"
#include "platform/Prompts.h"

namespace platform {
class SafeFileWriter;
}
class DBRecord;
class Prefs;

// The address the HTML export's closing line links to.
inline constexpr const char* MakerHomePage = "https://musdex.example/";

// HTML character entity references of the Latin-1 range, indexed by code point.
class HTMLEntity {
 public:
  HTMLEntity();
  void Set(uint8_t byte, const char* text);
  // The entity of the code point, or the character itself (UTF-8) when it has none.
  std::string Get(uint8_t byte) const;
  // Escapes UTF-8 text for HTML: characters of the table by name, other ASCII as they are,
  // everything else as a numeric reference ("&#8364;"); bytes that are not UTF-8 as U+FFFD.
  std::string Encode(std::string_view text) const;

 private:
  std::array<const char*, 256> table_{};
};

class ExportManager {
 public:
  ExportManager();
  ~ExportManager();
  ExportManager(const ExportManager&) = delete;
  ExportManager& operator=(const ExportManager&) = delete;

  // Starts an export: creates the file and writes the head. False when it cannot be created.
  bool Begin(const std::string& path, ExportType type);
  // Queues a record; the records are written by Finish. The record is not owned.
  void Add(const DBRecord* record);
  // Sorts by the first export column, writes the records and the tail and puts the file in place.
  // False when anything could not be written (the target is then left as it was).
  bool Finish();
  // Begin, Add of every record in order, Finish.
  bool Export(const std::string& path, const std::vector<DBRecord*>& records, ExportType type);
  // The records the last M3U export left out (M3UEntryProblem), each as its stored path and why.
  const std::vector<std::string>& LeftOut() const { return LeftOutRecords; }
  // Why the last export that failed could not be written ("the disk is full", ...); "" after one
  // that was written.
  const std::string& ErrorText() const { return Error; }

  // Set by the owner after construction; not owned.
  Prefs* Settings = nullptr;

 private:
  void WriteHead();
  void WriteRecord(const DBRecord& record);
  void WriteM3UEntry(const DBRecord& record);
  void WriteTextLine(const DBRecord& record);
  void WriteHTMLRow(const DBRecord& record);
  void WriteTail();
  void Put(std::string_view text);
  int ColumnCount() const;
  ColumnId Column(int index) const;

  std::unique_ptr<platform::SafeFileWriter> Stream;
  ExportType Type = etM3U;
  int32_t RowCounter = 0;
  std::vector<const DBRecord*> Records;
  std::unique_ptr<HTMLEntity> Entities;
  std::vector<std::string> LeftOutRecords;
  std::string Error;
};

// Why a record gets no M3U entry, "" when it gets one. A player takes every line of a play list
// that is not an absolute path for an address or a directive, so only a stored path that passes
// StoredPathProblem and stays one line is written.
std::string M3UEntryProblem(const DBRecord& record);
// Tells how many records were left out of a play list (named by `list`) and why, naming each.
platform::ListMessage LeftOutMessage(const std::vector<std::string>& leftOut, const std::string& list);

// The text of a record's field as the text and CSV exports write it (tabs and line breaks kept).
std::string ExportFieldText(const DBRecord& record, ColumnId id);
// FileSize with the user locale's thousands separators ("1,234,567" in the C locale).
std::string GroupedNumber(uint64_t value);
