/*
 * Holds the store's keys and values as rows read from the file or added in this run. Each key row
 * is indexed by its id, by its parent, and by its parent with its folded name; each value row is
 * indexed by its key, and by its key with its folded name. Hash lookups may return rows of other
 * names, so a match test keeps only the true ones, and where a damaged store gives several, the
 * lowest row counts. Removed rows stay in place, emptied and marked, so row numbers held by the
 * indexes keep their meaning. Each change to key rows clears the cached walk_.
 */
#include "StoreTree.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "Text.h"

namespace platform::store {

// Returns a default Found for a string or binary beyond Registry::MaxValueBytes, an integer
// outside 32 bits, or an unknown type. Otherwise it clears the field the type does not use, so the
// value carries only what its type holds.
Found Checked(Found value) {
  switch (value.type) {
    case RegDataType::rdString:
    case RegDataType::rdBinary:
      if (value.bytes.size() > Registry::MaxValueBytes) return {};
      value.integer = 0;
      return value;
    case RegDataType::rdInteger:
      if (value.integer < INT32_MIN || value.integer > INT32_MAX) return {};
      value.bytes.clear();
      return value;
    case RegDataType::rdUnknown:
      break;
  }
  return {};
}

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Running once with start equal to the size takes the last part; end + 1 then passes the size.
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinKey(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

namespace {
// Ids, parents and keys of values that the highest id made so far is measured against: the top of
// the range itself is left out, so that one past them is still an id.
bool InRange(int64_t id) {
  return id >= 1 && id < INT64_MAX;
}
}  // namespace

// A single row stays inline, so a set of one needs no vector; from the second row on, more_ holds
// every row. Rows are only appended to the tree and indexed once, so they arrive ascending and
// more_ stays sorted for Remove.
void Tree::Rows::Add(int64_t row) {
  if (size_ == 0) {
    one_ = row;
  } else {
    if (size_ == 1) more_.assign(1, one_);
    more_.push_back(row);
  }
  ++size_;
}

// A row that is absent is ignored. Dropping back to one row moves it inline, so removing 7 from
// {3, 7} leaves one_ = 3 and more_ empty.
void Tree::Rows::Remove(int64_t row) {
  if (size_ == 1) {
    if (one_ == row) size_ = 0;
    return;
  }
  const auto it = std::lower_bound(more_.begin(), more_.end(), row);
  if (it == more_.end() || *it != row) return;
  more_.erase(it);
  if (--size_ == 1) {
    one_ = more_.front();
    more_.clear();
  }
}

namespace {
// Spreads the bits so near ids and string hashes scatter over a table indexed by its low bits.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}
uint64_t IdHash(int64_t id) {
  return Mix(static_cast<uint64_t>(id));
}
uint64_t NameHash(int64_t id, const std::string& fold) {
  return Mix(static_cast<uint64_t>(id) ^ std::hash<std::string>()(fold));
}
}  // namespace

void Tree::HashRows::Reserve(size_t rows) {
  if (rows * 2 > slots_.size()) Grow(rows);
}

// Sizes the table to the smallest power of two, at least 16, that is twice the rows, so 20 rows
// give 64 slots. Only live rows are carried over, which drops removed slots and makes taken_ count
// live rows again.
void Tree::HashRows::Grow(size_t rows) {
  size_t size = 16;
  while (size < rows * 2) size *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot());
  taken_ = 0;
  for (const Slot& slot : old)
    if (slot.row >= 0) Put(slot);
}

// Linear probing to the first empty slot; slots of removed rows are passed over, not reused. The
// table is kept at most half full, so the probe ends.
void Tree::HashRows::Put(Slot slot) {
  const size_t mask = slots_.size() - 1;
  size_t i = slot.tag & mask;
  while (slots_[i].row != kEmpty) i = (i + 1) & mask;
  slots_[i] = slot;
  ++taken_;
}

void Tree::HashRows::Add(uint64_t hash, int64_t row) {
  // taken_ counts removed slots too; a table at its limit at least doubles, so 16 slots with 8
  // taken grow to 32.
  if ((taken_ + 1) * 2 > slots_.size()) Grow(std::max<size_t>(taken_ + 1, slots_.size()));
  Put({Tag(hash), static_cast<int32_t>(row)});
}

void Tree::HashRows::Remove(uint64_t hash, int64_t row) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Tag(hash) & mask; slots_[i].row != kEmpty; i = (i + 1) & mask)
    if (slots_[i].tag == Tag(hash) && slots_[i].row == row) {
      // Marked gone rather than empty, so probes for rows placed after it still walk past it.
      slots_[i].row = kGone;
      return;
    }
}

// The rows under a hash that are truly of what was looked for.
template <typename Match>
Tree::Named Tree::Find(const HashRows& rows, uint64_t hash, Match match) {
  Named found;
  rows.Each(hash, [&](int64_t r) {
    // count tells how many rows truly match; first is the lowest of them, which lookups use when a
    // damaged store holds several.
    if (match(r) && (found.count++ == 0 || r < found.first)) found.first = r;
  });
  return found;
}

Tree::Named Tree::KeyNamed(int64_t parent, const std::string& fold) const {
  return Find(byName_, NameHash(parent, fold), [&](int64_t r) {
    const KeyRow& row = keys_[r];
    return row.hasParent && row.hasFold && row.parent == parent && row.fold == fold;
  });
}

Tree::Named Tree::ValNamed(int64_t key, const std::string& fold) const {
  return Find(valByName_, NameHash(key, fold), [&](int64_t r) {
    const ValRow& row = vals_[r];
    return row.hasKey && row.hasFold && row.key == key && row.fold == fold;
  });
}

Tree::Named Tree::IdHeld(int64_t id) const {
  return Find(rowsOfId_, IdHash(id), [&](int64_t r) { return keys_[r].hasId && keys_[r].id == id; });
}

// Indexes only the new rows, from k and v on. The hash tables are sized once for all rows instead
// of growing row by row.
void Tree::AddRows(std::vector<KeyRow> keys, std::vector<ValRow> vals) {
  const size_t k = keys_.size(), v = vals_.size();
  // A first read takes the rows where they are: a copy of megabytes of rows into fresh memory cost
  // as much as reading them.
  if (k == 0)
    keys_ = std::move(keys);
  else
    keys_.insert(keys_.end(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
  if (v == 0)
    vals_ = std::move(vals);
  else
    vals_.insert(vals_.end(), std::make_move_iterator(vals.begin()), std::make_move_iterator(vals.end()));
  rowsOfId_.Reserve(keys_.size());
  byName_.Reserve(keys_.size());
  valByName_.Reserve(vals_.size());
  byParent_.reserve(byParent_.size() + keys_.size() - k);
  valsOfKey_.reserve(valsOfKey_.size() + vals_.size() - v);
  for (size_t r = k; r < keys_.size(); ++r) IndexKeyRow(static_cast<int64_t>(r));
  for (size_t r = v; r < vals_.size(); ++r) IndexValRow(static_cast<int64_t>(r));
  // A new row may make a cached name ambiguous, and so no key, so the cached walk is dropped.
  walk_ = Walk();
}

void Tree::AddKeyRow(KeyRow row) {
  keys_.push_back(std::move(row));
  IndexKeyRow(static_cast<int64_t>(keys_.size()) - 1);
  walk_ = Walk();
}

void Tree::AddValRow(ValRow row) {
  vals_.push_back(std::move(row));
  IndexValRow(static_cast<int64_t>(vals_.size()) - 1);
}

void Tree::IndexKeyRow(int64_t r) {
  KeyRow& row = keys_[r];
  // Worked out once here because IsKey checks it on every lookup. A name beyond the bound, or a
  // fold that is not CaseFold of the name, makes the row no key.
  row.ownFold = row.hasName && row.hasFold && row.name.size() <= Registry::MaxValueBytes &&
                row.fold == CaseFold(row.name);
  row.removed = false;
  if (row.hasId) {
    rowsOfId_.Add(IdHash(row.id), r);
    // maxId_ takes every id, even one outside InRange; Make checks it against INT64_MAX.
    maxId_ = std::max(maxId_, row.id);
  }
  if (row.hasParent) {
    byParent_[row.parent].Add(r);
    if (row.hasFold) byName_.Add(NameHash(row.parent, row.fold), r);
    if (InRange(row.parent)) maxParent_ = std::max(maxParent_, row.parent);
  }
}

void Tree::IndexValRow(int64_t order) {
  ValRow& row = vals_[order];
  row.removed = false;
  if (row.hasKey) {
    valsOfKey_[row.key].Add(order);
    if (row.hasFold) valByName_.Add(NameHash(row.key, row.fold), order);
    if (InRange(row.key)) maxValKey_ = std::max(maxValKey_, row.key);
  }
}

void Tree::SetCounter(int64_t seq) {
  seq_ = std::max(seq_, seq);
}

// A damaged store may hold a row with the root's id 0 (which would lead back to the root and the
// whole store), an id that is no positive integer or that another row holds too (a loop, or
// another program's key taken with this one), a fold that is not its name's, a name beyond the
// bound, or two rows of one name: none of them is a key.
bool Tree::IsKey(const KeyRow& row) const {
  if (!row.hasId || row.id <= 0 || !row.hasParent || !row.ownFold) return false;
  return IdHeld(row.id).count == 1 && KeyNamed(row.parent, row.fold).count == 1;
}

// Gives kMissing when no row has the name, and kNoKey when a row has it but is no key, so nothing
// is made in its place. Both are negative, as Resolve and Make test.
int64_t Tree::Child(int64_t parent, const std::string& name) const {
  const Named named = KeyNamed(parent, CaseFold(name));
  if (named.count == 0) return kMissing;
  const KeyRow& row = keys_[named.first];
  return IsKey(row) ? row.id : kNoKey;
}

// The root always lives; any row holding the id counts, even one that is no key.
bool Tree::Alive(int64_t id) const {
  if (id == 0) return true;
  if (id < 0) return false;
  return IdHeld(id).count > 0;
}

// Reuses the last walk from the same start for the leading names that match exactly, so a\b\d
// after a\b\c looks up only d under b's id. Names compare as spelled, so another case walks again
// from there.
int64_t Tree::Resolve(int64_t start, const std::vector<std::string>& parts) const {
  size_t known = 0;
  if (walk_.start == start)
    while (known < parts.size() && known < walk_.names.size() && walk_.names[known] == parts[known]) ++known;
  walk_.start = start;
  walk_.names.resize(known);
  walk_.ids.resize(known);
  int64_t id = known ? walk_.ids[known - 1] : start;
  for (size_t i = known; i < parts.size(); ++i) {
    id = Child(id, parts[i]);
    if (id < 0) return kMissing;
    walk_.names.push_back(parts[i]);
    walk_.ids.push_back(id);
  }
  return id;
}

// A part whose row is no key, or a failure partway, returns kMissing and leaves the keys made
// before it.
int64_t Tree::Make(int64_t start, const std::vector<std::string>& parts) {
  int64_t id = start;
  for (const auto& p : parts) {
    int64_t child = Child(id, p);
    if (child == kNoKey) return kMissing;  // nothing is made beside a row that is no key
    if (child < 0) {
      // The next id of the counter; one under which a damaged store left values or keys takes a
      // higher one rather than take them over.
      const int64_t base = std::max(seq_, maxId_);
      if (base >= INT64_MAX) return kMissing;  // the range is used up
      int64_t made = base + 1;
      const auto values = valsOfKey_.find(made);
      const auto keys = byParent_.find(made);
      // Rows that a damaged store left under the next id would become this key's, so the id goes
      // past every parent and value key. For example, seq_ 5, maxId_ 5, values under 6, maxValKey_
      // 9 and no parent above 9 give 10.
      if ((values != valsOfKey_.end() && !values->second.Empty()) ||
          (keys != byParent_.end() && !keys->second.Empty())) {
        const int64_t highest = std::max({made, maxParent_, maxValKey_});
        if (highest >= INT64_MAX) return kMissing;
        made = highest + 1;
      }
      seq_ = std::max(seq_, made);
      KeyRow row;
      row.hasId = row.hasParent = row.hasName = row.hasFold = true;
      row.id = made;
      row.parent = id;
      row.name = p;
      row.fold = CaseFold(p);
      AddKeyRow(std::move(row));
      child = Child(id, p);  // found as any key is
      // A name beyond the bound makes a row whose ownFold is false, which is no key, and the walk
      // ends.
      if (child < 0) return kMissing;
    }
    id = child;
  }
  return id;
}

Found Tree::Value(int64_t key, const std::string& name) const {
  const Named named = ValNamed(key, CaseFold(name));
  if (named.count == 0) return {};
  return vals_[named.first].value;
}

std::vector<std::string> Tree::ValueNames(int64_t key) const {
  std::vector<std::string> names;
  const auto values = valsOfKey_.find(key);
  if (values == valsOfKey_.end()) return names;
  values->second.Each([&](int64_t order) {
    const ValRow& row = vals_[order];
    if (row.hasName) names.push_back(row.name);  // beyond the bound: damaged
  });
  return names;
}

std::vector<std::string> Tree::KeyNames(int64_t key) const {
  std::vector<std::pair<int64_t, const std::string*>> found;
  if (const auto children = byParent_.find(key); children != byParent_.end())
    children->second.Each([&](int64_t r) {
      const KeyRow& row = keys_[r];
      if (IsKey(row)) found.emplace_back(row.id, &row.name);
    });
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (const auto& [id, name] : found) names.push_back(*name);
  return names;
}

bool Tree::HasKeys(int64_t key) const {
  const auto children = byParent_.find(key);
  if (children == byParent_.end()) return false;
  bool any = false;
  children->second.Each([&](int64_t r) { any = any || IsKey(keys_[r]); });
  return any;
}

// Returns whether anything changed. A value that fails the check keeps, in written, what the
// caller gave, for the file. An existing row keeps its spelling of the name.
bool Tree::Put(int64_t key, const std::string& name, const Found& value) {
  const Found checked = Checked(value);
  const std::string fold = CaseFold(name);
  if (const Named named = ValNamed(key, fold); named.count > 0) {
    ValRow& row = vals_[named.first];
    // A damaged value written again is a change all the same: the file gets what was written.
    if (row.value == checked && checked.type != RegDataType::rdUnknown) return false;
    row.value = checked;
    row.written = checked.type == RegDataType::rdUnknown ? value : Found();
    return true;
  }
  ValRow row;
  row.hasKey = row.hasFold = true;
  // A name beyond the bound can still be matched by fold, but ValueNames leaves it out.
  row.hasName = name.size() <= Registry::MaxValueBytes;
  row.key = key;
  row.name = name;
  row.fold = fold;
  row.value = checked;
  if (checked.type == RegDataType::rdUnknown) row.written = value;
  AddValRow(std::move(row));
  return true;
}

// Removes every row of the fold under the key, not only the one lookups answer with, so no
// duplicate shows through afterwards. Rows are collected before any is removed.
bool Tree::DeleteValue(int64_t key, const std::string& name) {
  const std::string fold = CaseFold(name);
  if (ValNamed(key, fold).count == 0) return false;
  std::vector<int64_t> orders;
  valByName_.Each(NameHash(key, fold), [&](int64_t r) {
    if (vals_[r].hasKey && vals_[r].key == key && vals_[r].hasFold && vals_[r].fold == fold)
      orders.push_back(r);
  });
  for (const int64_t order : orders) RemoveValRow(order);
  return true;
}

// The root and negative ids are never deleted. Keys below are gathered breadth-first through rows
// that are keys, and seen stops a loop in a damaged store.
void Tree::DeleteKey(int64_t id) {
  if (id <= 0) return;
  std::vector<int64_t> below{id};
  std::unordered_set<int64_t> seen{id};
  for (size_t i = 0; i < below.size(); ++i) {
    const auto children = byParent_.find(below[i]);
    if (children == byParent_.end()) continue;
    children->second.Each([&](int64_t r) {
      const KeyRow& row = keys_[r];
      if (IsKey(row) && seen.insert(row.id).second) below.push_back(row.id);
    });
  }
  for (const int64_t key : below) {
    if (const auto values = valsOfKey_.find(key); values != valsOfKey_.end()) {
      for (const int64_t order : values->second.All()) RemoveValRow(order);
    }
    // Every row holding the id goes, key or not, so Alive no longer finds it.
    std::vector<int64_t> held;
    rowsOfId_.Each(IdHash(key), [&](int64_t r) {
      if (keys_[r].hasId && keys_[r].id == key) held.push_back(r);
    });
    for (const int64_t r : held) RemoveKeyRow(r);
  }
}

// Rows out of range or already removed are ignored. The row is emptied in place, since the indexes
// hold row numbers, and an empty set is erased from byParent_.
void Tree::RemoveKeyRow(int64_t r) {
  if (r < 0 || r >= static_cast<int64_t>(keys_.size()) || keys_[r].removed) return;
  KeyRow& row = keys_[r];
  if (row.hasId) rowsOfId_.Remove(IdHash(row.id), r);
  if (row.hasParent) {
    if (auto children = byParent_.find(row.parent); children != byParent_.end()) {
      children->second.Remove(r);
      if (children->second.Empty()) byParent_.erase(children);
    }
    if (row.hasFold) byName_.Remove(NameHash(row.parent, row.fold), r);
  }
  row = KeyRow();
  row.removed = true;
  walk_ = Walk();
}

// Works as RemoveKeyRow does, for values; walk_ is kept, as values play no part in walks.
void Tree::RemoveValRow(int64_t order) {
  if (order < 0 || order >= static_cast<int64_t>(vals_.size()) || vals_[order].removed) return;
  ValRow& row = vals_[order];
  if (row.hasKey) {
    if (auto values = valsOfKey_.find(row.key); values != valsOfKey_.end()) {
      values->second.Remove(order);
      if (values->second.Empty()) valsOfKey_.erase(values);
    }
    if (row.hasFold) valByName_.Remove(NameHash(row.key, row.fold), order);
  }
  row = ValRow();
  row.removed = true;
}

}  // namespace platform::store
