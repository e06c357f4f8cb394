#pragma once
// The settings store as this run holds it in memory: the rows of its key and value tables, read
// once from the file, with the changes of the run made on them. Lookups, listings, creates and
// deletes follow one rule of what a key row is, the same that the file's own statements follow
// (see StoreFile.h), so that what the run reads is what a save makes of the file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Registry.h"

namespace platform::store {

// What a lookup finds besides a key's id.
constexpr int64_t kMissing = -1;  // no row of that name
constexpr int64_t kNoKey = -2;    // a row of that name that is no key: never resolved, made or deleted

// A value as read: rdUnknown when it is missing or damaged.
struct Found {
  RegDataType type = RegDataType::rdUnknown;
  int64_t integer = 0;
  std::string bytes;
  bool operator==(const Found&) const = default;
};

// A value of a type we do not know, an integer beyond 32 bits, a text or bytes beyond the bound
// is damaged.
Found Checked(Found value);

std::vector<std::string> SplitKey(const std::string& key);
std::string JoinKey(const std::vector<std::string>& parts);

class Tree {
 public:
  // A row of the key table as stored: a column of another type than the rule wants is kept as
  // not being one (no id, no parent, no name).
  struct KeyRow {
    bool hasId = false;
    int64_t id = 0;
    bool hasParent = false;
    int64_t parent = 0;
    bool hasName = false;  // text, within the bound
    std::string name;
    bool hasFold = false;  // text
    std::string fold;
    bool ownFold = false;  // the fold of its name: set when the row is added
  };
  struct ValRow {
    bool hasKey = false;
    int64_t key = 0;
    std::string name;
    bool hasFold = false;
    std::string fold;
    Found value;    // checked
    Found written;  // what this run wrote, where it is damaged: a store made anew takes it as written
  };

  void AddKeyRow(KeyRow row);
  void AddValRow(ValRow row);  // in the order of the listings
  // The id counter the file keeps beside its keys.
  void SetCounter(int64_t seq);
  int64_t Counter() const { return seq_; }

  // The key of a name under a parent: kMissing, or kNoKey for a row of that name that is no key.
  int64_t Child(int64_t parent, const std::string& name) const;
  // Whether a row holds the id (the root always): a key deleted since it was opened is not.
  bool Alive(int64_t id) const;
  // Walks the names from start; kMissing when a key on the way is missing or is no key.
  int64_t Resolve(int64_t start, const std::vector<std::string>& parts) const;
  // Walks the names from start, making missing keys; kMissing when a row on the way is no key or
  // no id is left to make one with.
  int64_t Make(int64_t start, const std::vector<std::string>& parts);

  Found Value(int64_t key, const std::string& name) const;
  std::vector<std::string> ValueNames(int64_t key) const;
  std::vector<std::string> KeyNames(int64_t key) const;
  bool HasKeys(int64_t key) const;

  // True when it changed what the key holds.
  bool Put(int64_t key, const std::string& name, const Found& value);
  bool DeleteValue(int64_t key, const std::string& name);
  // The key with every key below it and their values; the walk passes through keys only, so that
  // neither the root nor rows that are no keys go with it, and it ends on loops.
  void DeleteKey(int64_t id);

  // Every row, for a store made anew.
  const std::map<int64_t, KeyRow>& KeyRows() const { return keys_; }
  const std::map<int64_t, ValRow>& ValRows() const { return vals_; }

 private:
  bool IsKey(const KeyRow& row) const;
  void RemoveKeyRow(int64_t row);
  void RemoveValRow(int64_t order);

  std::map<int64_t, KeyRow> keys_;  // by the order read or made
  std::map<int64_t, ValRow> vals_;
  int64_t nextKeyRow_ = 0, nextValRow_ = 0;
  std::unordered_map<int64_t, std::vector<int64_t>> rowsOfId_;
  std::map<std::pair<int64_t, std::string>, std::set<int64_t>> byName_;  // (parent, fold)
  std::unordered_map<int64_t, std::set<int64_t>> byParent_;
  std::map<std::pair<int64_t, std::string>, std::set<int64_t>> valByName_;  // (key, fold)
  std::unordered_map<int64_t, std::set<int64_t>> valsOfKey_;
  // The highest ids met, so that a new key takes an id no row has nor had, nor any value or key
  // left below it in a damaged store.
  int64_t seq_ = 0, maxId_ = 0, maxParent_ = 0, maxValKey_ = 0;
};

}  // namespace platform::store
