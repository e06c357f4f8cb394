#pragma once
// QorString: a text with its length on the locked heap. QorStringList: text lines kept in an
// exec-style list, one allocation per line. Neither is locked: one thread uses an object at a time.
#include <cstddef>
#include <cstdint>

#include "qorsupport/Qorsupport.h"

class QorString {
 public:
  QorString() = default;
  ~QorString();
  QorString(const QorString&) = delete;
  QorString& operator=(const QorString&) = delete;

  // Frees the old text and stores a copy; null or "" gives an empty string. Returns the new Text
  // (null when empty or when memory ran out).
  const char* Assign(const char* text);
  // The same for `length` bytes of `text` (which need not be NUL-terminated).
  const char* Assign(const char* text, size_t length);
  void Clear() { Assign(nullptr); }

  bool Empty() const { return Text == nullptr; }
  // Text, or "" when empty: never null.
  const char* CStr() const { return Text ? Text : ""; }

  char* Text = nullptr;  // NUL-terminated, null when empty
  int Length = 0;        // bytes without the NUL
};

// One line: a single block holding the links, a pointer to its own text, then the text and its NUL.
struct StringNode {
  ListNode Node;
  char* Text;
};

class QorStringList {
 public:
  QorStringList();
  ~QorStringList();
  QorStringList(const QorStringList&) = delete;
  QorStringList& operator=(const QorStringList&) = delete;

  // Appends a copy as the new last line and returns the copy; null when memory runs out (the list
  // is then unchanged). Null is taken as "".
  const char* Add(const char* text);
  // The line's text, index from 0. An index outside the list raises std::out_of_range with
  // "QorStringList: index out of range in GetString()".
  const char* GetString(uint32_t index) const;
  // Takes every line off from the end and frees it.
  void Clear();

  uint32_t Count = 0;
  ListHead List;
};
