#include "StoreTree.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "Text.h"

namespace platform::store {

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

void Tree::AddKeyRow(KeyRow row) {
  row.ownFold = row.hasName && row.hasFold && row.name.size() <= Registry::MaxValueBytes &&
                row.fold == CaseFold(row.name);
  const int64_t r = nextKeyRow_++;
  if (row.hasId) {
    rowsOfId_[row.id].push_back(r);
    maxId_ = std::max(maxId_, row.id);
  }
  if (row.hasParent) {
    byParent_[row.parent].insert(r);
    if (row.hasFold) byName_[{row.parent, row.fold}].insert(r);
    if (InRange(row.parent)) maxParent_ = std::max(maxParent_, row.parent);
  }
  keys_.emplace(r, std::move(row));
}

void Tree::AddValRow(ValRow row) {
  const int64_t order = nextValRow_++;
  if (row.hasKey) {
    valsOfKey_[row.key].insert(order);
    if (row.hasFold) valByName_[{row.key, row.fold}].insert(order);
    if (InRange(row.key)) maxValKey_ = std::max(maxValKey_, row.key);
  }
  vals_.emplace(order, std::move(row));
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
  const auto ids = rowsOfId_.find(row.id);
  if (ids == rowsOfId_.end() || ids->second.size() != 1) return false;
  const auto named = byName_.find({row.parent, row.fold});
  return named != byName_.end() && named->second.size() == 1;
}

int64_t Tree::Child(int64_t parent, const std::string& name) const {
  const auto named = byName_.find({parent, CaseFold(name)});
  if (named == byName_.end() || named->second.empty()) return kMissing;
  const KeyRow& row = keys_.at(*named->second.begin());
  return IsKey(row) ? row.id : kNoKey;
}

bool Tree::Alive(int64_t id) const {
  if (id == 0) return true;
  if (id < 0) return false;
  const auto ids = rowsOfId_.find(id);
  return ids != rowsOfId_.end() && !ids->second.empty();
}

int64_t Tree::Resolve(int64_t start, const std::vector<std::string>& parts) const {
  int64_t id = start;
  for (const auto& p : parts) {
    id = Child(id, p);
    if (id < 0) return kMissing;
  }
  return id;
}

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
      if ((values != valsOfKey_.end() && !values->second.empty()) ||
          (keys != byParent_.end() && !keys->second.empty())) {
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
      if (child < 0) return kMissing;
    }
    id = child;
  }
  return id;
}

Found Tree::Value(int64_t key, const std::string& name) const {
  const auto named = valByName_.find({key, CaseFold(name)});
  if (named == valByName_.end() || named->second.empty()) return {};
  return vals_.at(*named->second.begin()).value;
}

std::vector<std::string> Tree::ValueNames(int64_t key) const {
  std::vector<std::string> names;
  const auto values = valsOfKey_.find(key);
  if (values == valsOfKey_.end()) return names;
  for (const int64_t order : values->second) {
    const std::string& name = vals_.at(order).name;
    if (name.size() <= Registry::MaxValueBytes) names.push_back(name);  // beyond it: damaged
  }
  return names;
}

std::vector<std::string> Tree::KeyNames(int64_t key) const {
  std::vector<std::pair<int64_t, const std::string*>> found;
  if (const auto children = byParent_.find(key); children != byParent_.end())
    for (const int64_t r : children->second) {
      const KeyRow& row = keys_.at(r);
      if (IsKey(row)) found.emplace_back(row.id, &row.name);
    }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (const auto& [id, name] : found) names.push_back(*name);
  return names;
}

bool Tree::HasKeys(int64_t key) const {
  const auto children = byParent_.find(key);
  if (children == byParent_.end()) return false;
  return std::any_of(children->second.begin(), children->second.end(),
                     [&](int64_t r) { return IsKey(keys_.at(r)); });
}

bool Tree::Put(int64_t key, const std::string& name, const Found& value) {
  const Found checked = Checked(value);
  const std::string fold = CaseFold(name);
  if (const auto named = valByName_.find({key, fold}); named != valByName_.end() && !named->second.empty()) {
    ValRow& row = vals_.at(*named->second.begin());
    // A damaged value written again is a change all the same: the file gets what was written.
    if (row.value == checked && checked.type != RegDataType::rdUnknown) return false;
    row.value = checked;
    row.written = checked.type == RegDataType::rdUnknown ? value : Found();
    return true;
  }
  ValRow row;
  row.hasKey = row.hasFold = true;
  row.key = key;
  row.name = name;
  row.fold = fold;
  row.value = checked;
  if (checked.type == RegDataType::rdUnknown) row.written = value;
  AddValRow(std::move(row));
  return true;
}

bool Tree::DeleteValue(int64_t key, const std::string& name) {
  const auto named = valByName_.find({key, CaseFold(name)});
  if (named == valByName_.end() || named->second.empty()) return false;
  const std::set<int64_t> orders = named->second;
  for (const int64_t order : orders) RemoveValRow(order);
  return true;
}

void Tree::DeleteKey(int64_t id) {
  if (id <= 0) return;
  std::vector<int64_t> below{id};
  std::unordered_set<int64_t> seen{id};
  for (size_t i = 0; i < below.size(); ++i) {
    const auto children = byParent_.find(below[i]);
    if (children == byParent_.end()) continue;
    for (const int64_t r : children->second) {
      const KeyRow& row = keys_.at(r);
      if (IsKey(row) && seen.insert(row.id).second) below.push_back(row.id);
    }
  }
  for (const int64_t key : below) {
    if (const auto values = valsOfKey_.find(key); values != valsOfKey_.end()) {
      const std::set<int64_t> orders = values->second;
      for (const int64_t order : orders) RemoveValRow(order);
    }
    if (const auto rows = rowsOfId_.find(key); rows != rowsOfId_.end()) {
      const std::vector<int64_t> held = rows->second;
      for (const int64_t r : held) RemoveKeyRow(r);
    }
  }
}

void Tree::RemoveKeyRow(int64_t r) {
  const auto it = keys_.find(r);
  if (it == keys_.end()) return;
  const KeyRow& row = it->second;
  if (row.hasId) {
    auto& rows = rowsOfId_[row.id];
    rows.erase(std::remove(rows.begin(), rows.end(), r), rows.end());
    if (rows.empty()) rowsOfId_.erase(row.id);
  }
  if (row.hasParent) {
    if (auto children = byParent_.find(row.parent); children != byParent_.end()) {
      children->second.erase(r);
      if (children->second.empty()) byParent_.erase(children);
    }
    if (row.hasFold)
      if (auto named = byName_.find({row.parent, row.fold}); named != byName_.end()) {
        named->second.erase(r);
        if (named->second.empty()) byName_.erase(named);
      }
  }
  keys_.erase(it);
}

void Tree::RemoveValRow(int64_t order) {
  const auto it = vals_.find(order);
  if (it == vals_.end()) return;
  const ValRow& row = it->second;
  if (row.hasKey) {
    if (auto values = valsOfKey_.find(row.key); values != valsOfKey_.end()) {
      values->second.erase(order);
      if (values->second.empty()) valsOfKey_.erase(values);
    }
    if (row.hasFold)
      if (auto named = valByName_.find({row.key, row.fold}); named != valByName_.end()) {
        named->second.erase(order);
        if (named->second.empty()) valByName_.erase(named);
      }
  }
  vals_.erase(it);
}

}  // namespace platform::store
