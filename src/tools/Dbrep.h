#pragma once
// The printed catalogue listing: every track as one block of fields, under a page header with the
// catalogue's name and the page number, a title on the first page and a credit line at the foot of
// every page.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/RefString.h"
#include "tools/Quickrep.h"

class DBRecord;
class Prefs;

class TDBRep : public TQuickRep {
  Q_OBJECT
 public:
  // One track as the listing prints it. Its texts are taken when the report is filled, so a print
  // running on its own thread never reads a record that the program edits or frees meanwhile.
  struct Row {
    platform::RefString Artist, Album, Title, Genre, Comment, PathLabel, Category, LengthText, Size;
    int32_t Year = 0;
  };

  explicit TDBRep(QWidget* owner = nullptr);
  ~TDBRep() override;

  Prefs* Settings = nullptr;  // for category paths; not owned

  // Filling the report; each is refused (false) while a print is being produced.
  bool ClearRecords();
  bool AddRecord(const DBRecord& record);
  bool SetCatalogueName(const std::string& name);
  const std::vector<Row>& Records() const { return records_; }
  const std::string& CatalogueName() const { return catalogueName_; }
  int PageNumber() const { return pageNumber_; }
  int RowIndex() const { return rowIndex_; }
  int RowCount() const { return rowCount_; }
  int64_t ExpectedDetails() const override { return static_cast<int64_t>(records_.size()); }

  void DBRepBeforePrint(QObject* Sender, bool& PrintReport);
  void DBRepStartPage(QObject* Sender);
  void DBRepNeedData(QObject* Sender, bool& MoreData);
  void DBRepEndPage(QObject* Sender);
  void DBRepAfterPrint(QObject* Sender);

  // The bands' labels that the events fill.
  TQRLabel* Database;
  TQRLabel* Page;
  TQRLabel* DocTitle;
  TQRLabel* Artist;
  TQRLabel* Album;
  TQRLabel* Title;
  TQRLabel* Genre;
  TQRLabel* Year;
  TQRLabel* Duration;
  TQRLabel* Size;
  TQRLabel* Comment;
  TQRLabel* Path;
  TQRLabel* Category;
  TQRLabel* QRLabel1;

 private:
  int pageNumber_ = 1;
  int rowIndex_ = 0;
  int rowCount_ = 0;
  std::string catalogueName_;
  std::vector<Row> records_;
  // Category paths of this filling by category number, each made once.
  std::unordered_map<int32_t, platform::RefString> categoryPaths_;
};

// The program's one listing, made at start-up; null before and after.
extern TDBRep* DBRep;

// Sets the catalogue name the listing shows; ignored while a print is being produced.
void SetReportTitle(TDBRep& report, const std::string& name);
