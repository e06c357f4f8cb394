#pragma once
// The criteria of the search and their match against the catalogue's records, without widgets.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DBManager;
class DBRecord;

// What the user typed for one text field: found anywhere in the field, case ignored (every letter),
// "*" and "?" keeping their wildcard meaning, ";" between alternatives (each searched anywhere).
// The pattern is prepared once and matched against many texts.
class TextCriterion {
 public:
  TextCriterion() = default;
  explicit TextCriterion(std::string_view typed);
  // False for an empty text: the criterion is not tested.
  bool Active() const { return active_; }
  bool Matches(std::string_view text) const;

 private:
  struct Alternative {
    std::string Folded;   // a plain text, case-folded: a substring search
    std::string Pattern;  // with wildcards: "*" + text + "*" for the general match
  };
  std::vector<Alternative> alternatives_;
  bool active_ = false;
  bool everything_ = false;  // only empty alternatives were typed
};

// The contains-match of one field (the search's MatchText).
bool MatchText(std::string_view text, std::string_view typed);

// The dialog's inputs.
struct SearchCriteria {
  std::string File;  // matched against the whole path
  std::string PathLabel;
  std::string Artist;
  std::string Title;
  std::string Album;
  std::string Genre = "*";  // a genre name (the whole genre, case ignored), or "*" for any
  std::string Comment;
  bool CategoryActive = false;  // a category was chosen
  int32_t CategoryID = 0;       // tracks of exactly this category
  std::string Year;             // the whole year text, wildcards allowed ("199*")
};

// The criteria prepared for many records.
class RecordMatcher {
 public:
  explicit RecordMatcher(const SearchCriteria& criteria);
  bool Matches(const DBRecord& record) const;

 private:
  TextCriterion file_, pathLabel_, artist_, title_, album_, comment_;
  std::string genre_;
  bool anyGenre_;
  bool categoryActive_;
  std::string category_;
  std::string year_;
};

// The records that pass every criterion, in catalogue order.
std::vector<DBRecord*> SearchRecords(const DBManager& db, const SearchCriteria& criteria);
