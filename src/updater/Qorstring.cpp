/*
 * Keeps text on the locked heap: a QorString owns one copied block, and a QorStringList holds one
 * block per line with the node and its text. Assign builds the new copy before it frees the old
 * one, and a refused or failed copy leaves the string empty.
 */
#include "updater/Qorstring.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "updater/Allocator.h"

QorString::~QorString() {
  LockedFree(Text);
}

const char* QorString::Assign(const char* text) {
  return Assign(text, text ? std::strlen(text) : 0);
}

const char* QorString::Assign(const char* text, size_t length) {
  // Copy first: the new text may lie inside the old one.
  char* copy =
      (text && length && length < static_cast<size_t>(INT_MAX)) ? LockedStrNDup(text, length) : nullptr;
  LockedFree(Text);
  Text = copy;
  // Length follows copy, so an empty, failed or refused copy (INT_MAX bytes or more) gives 0,
  // never a stale count.
  Length = copy ? static_cast<int>(length) : 0;
  return Text;
}

QorStringList::QorStringList() {
  NewList(&List);
}

QorStringList::~QorStringList() {
  Clear();
}

const char* QorStringList::Add(const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  // Refuses a full Count, and any length whose header-plus-NUL block size would overflow size_t.
  if (Count == UINT32_MAX || length > SIZE_MAX - sizeof(StringNode) - 1) return nullptr;
  auto* node = static_cast<StringNode*>(LockedAlloc(sizeof(StringNode) + length + 1));
  if (!node) return nullptr;
  // The text lies in the node's own block, so Clear frees both with one LockedFree.
  node->Text = reinterpret_cast<char*>(node) + sizeof(StringNode);
  std::memcpy(node->Text, text, length + 1);
  AddTail(&List, &node->Node);
  ++Count;
  return node->Text;
}

const char* QorStringList::GetString(uint32_t index) const {
  if (index >= Count) throw std::out_of_range("QorStringList: index out of range in GetString()");
  ListNode* node = GetNode(const_cast<ListHead*>(&List), static_cast<long>(index));
  if (!node) throw std::out_of_range("QorStringList: index out of range in GetString()");
  return reinterpret_cast<StringNode*>(node)->Text;
}

void QorStringList::Clear() {
  while (ListNode* node = RemTail(&List)) LockedFree(node);
  Count = 0;
}
