#pragma once
// The settings store as this run holds it in memory: the rows of its key and value tables, read
// once from the file, with the changes of the run made on them. Lookups, listings, creates and
// deletes follow one rule of what a key row is, the same that the file's own statements follow
// (see StoreFile.h), so that what the run reads is what a save makes of the file.
#include <cstddef>
#include <cstdint>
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
    bool removed = false;
  };
  struct ValRow {
    bool hasKey = false;
    int64_t key = 0;
    bool hasName = false;  // text within the bound (a longer one written by the run is held, not listed)
    std::string name;
    bool hasFold = false;
    std::string fold;
    Found value;    // checked
    Found written;  // what this run wrote, where it is damaged: a store made anew takes it as written
    bool removed = false;
  };

  // Rows as read, all at once.
  void AddRows(std::vector<KeyRow> keys, std::vector<ValRow> vals);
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

  // Every row in the order read or made, for a store made anew: those marked removed are gone.
  const std::vector<KeyRow>& KeyRows() const { return keys_; }
  const std::vector<ValRow>& ValRows() const { return vals_; }

 private:
  // Rows (indexes into keys_ or vals_) in the order they were added. Nearly every index holds one,
  // so that one is kept without an allocation of its own: a store is read in one go at the start.
  class Rows {
   public:
    void Add(int64_t row);  // a row added after every row held
    void Remove(int64_t row);
    bool Empty() const { return size_ == 0; }
    size_t Size() const { return size_; }
    int64_t Front() const { return size_ == 1 ? one_ : more_.front(); }
    std::vector<int64_t> All() const { return size_ == 1 ? std::vector<int64_t>{one_} : more_; }
    template <typename F>
    void Each(F f) const {
      if (size_ == 1) {
        f(one_);
        return;
      }
      for (const int64_t r : more_) f(r);
    }

   private:
    size_t size_ = 0;
    int64_t one_ = 0;            // the row, while there is one
    std::vector<int64_t> more_;  // the rows, while there are more
  };
  // Row numbers under 64-bit hashes, in open addressing: one slot array for every row, where a node
  // for each row would cost the start more than reading the row does. Rows of other names may share
  // a hash: a lookup checks each row it is given.
  class HashRows {
   public:
    void Reserve(size_t rows);
    void Add(uint64_t hash, int64_t row);
    void Remove(uint64_t hash, int64_t row);
    template <typename F>
    void Each(uint64_t hash, F f) const {
      if (slots_.empty()) return;
      const size_t mask = slots_.size() - 1;
      for (size_t i = Tag(hash) & mask; slots_[i].row != kEmpty; i = (i + 1) & mask)
        if (slots_[i].tag == Tag(hash) && slots_[i].row >= 0) f(int64_t{slots_[i].row});
    }

   private:
    static constexpr int64_t kEmpty = -1, kGone = -2;
    struct Slot {
      uint32_t tag = 0;
      int32_t row = kEmpty;
    };
    // Where a row's probe starts and what tells rows apart on the way: the slots are walked at
    // random, and 8 bytes a slot keep the table small enough for the cache.
    static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
    void Grow(size_t rows);
    void Put(Slot slot);
    std::vector<Slot> slots_;
    size_t taken_ = 0;  // slots not empty, those of removed rows included
  };
  // The rows of a name under a key that match: how many, and the first.
  struct Named {
    size_t count = 0;
    int64_t first = -1;
  };
  template <typename Match>
  static Named Find(const HashRows& rows, uint64_t hash, Match match);
  Named KeyNamed(int64_t parent, const std::string& fold) const;
  Named ValNamed(int64_t key, const std::string& fold) const;
  Named IdHeld(int64_t id) const;

  bool IsKey(const KeyRow& row) const;
  void IndexKeyRow(int64_t r);
  void IndexValRow(int64_t order);
  void RemoveKeyRow(int64_t row);
  void RemoveValRow(int64_t order);

  std::vector<KeyRow> keys_;  // by the order read or made
  std::vector<ValRow> vals_;
  HashRows rowsOfId_;
  HashRows byName_;  // (parent, fold)
  std::unordered_map<int64_t, Rows> byParent_;
  HashRows valByName_;  // (key, fold)
  std::unordered_map<int64_t, Rows> valsOfKey_;
  // The last walk of Resolve, as long as no key row came or went: the settings are read a key
  // after another of one branch, each one's path given whole.
  struct Walk {
    int64_t start = kMissing;
    std::vector<std::string> names;
    std::vector<int64_t> ids;  // after each name
  };
  mutable Walk walk_;
  // The highest ids met, so that a new key takes an id no row has nor had, nor any value or key
  // left below it in a damaged store.
  int64_t seq_ = 0, maxId_ = 0, maxParent_ = 0, maxValKey_ = 0;
};

}  // namespace platform::store
