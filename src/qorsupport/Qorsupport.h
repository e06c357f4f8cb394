#pragma once
// The support library: exec-style lists, path and pattern helpers, the record stream's string
// slot, time texts, and a few registry and file-system services.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ByteStream.h"
#include "platform/FileTime.h"

// Nodes begin with their links; the list header's Tail stays null, so a walk from Head along Next
// ends at the node whose Next is null (the header's Tail).
struct ListNode {
  ListNode* Next = nullptr;
  ListNode* Prev = nullptr;
};

struct ListHead {
  ListNode* Head = nullptr;
  ListNode* Tail = nullptr;
  ListNode* TailPrev = nullptr;
};

void NewList(ListHead* list);
bool IsListEmpty(const ListHead* list);
void AddTail(ListHead* list, ListNode* node);
ListNode* RemTail(ListHead* list);
void RemoveNode(ListNode* node);
ListNode* GetNode(ListHead* list, long index);
long CountNodes(const ListHead* list);
void NodeUp(ListNode* node);
void NodeDown(ListNode* node);
// compare gets pointers to two node pointers.
using ListCompare = int (*)(const void* a, const void* b);
void SortList(ListHead* list, ListCompare compare);

// Copies at most size-1 bytes (on a character boundary) and always terminates.
void stccpy(char* dest, const char* src, size_t size);
// Joins with one "/" (none added after a trailing "/"); an absolute part replaces the path.
std::string AddPart(std::string_view path, std::string_view part);
// True when the text matches one of the ";"-separated patterns, "*" any run (the empty one too),
// "?" one character; case ignored.
bool MatchStr(std::string_view text, std::string_view patterns);
// Size in bytes, 0 when the file is missing.
uint64_t GetFileSize(const std::string& path);

// One string slot of the record stream. FGetString reads back exactly what FPutString wrote and
// yields at most maxChars characters; false (and the source's failure state) on a damaged slot.
bool FPutString(std::string_view text, platform::ByteSink& out);
bool FGetString(std::string& text, platform::ByteSource& in, size_t maxChars = 11);

// The locale's date and time texts, each under 20 characters.
void SysTimeToText(const platform::SystemTime& time, std::string& date, std::string& timeText);

// Folder picker; the window layer installs the real one. Empty result when cancelled.
using AskDirectoryFn = std::function<std::string(const std::string& initial)>;
void SetAskDirectoryHandler(AskDirectoryFn handler);
bool AskDirectory(std::string& path);

bool RecursiveCreateDir(const std::string& path);
// Deletes a key path of the current user's hive with its subkeys.
bool RecursiveDeleteKey(const std::string& keyPath);
// Associates files with the extension (no dot) with the program: a shared-mime-info package and a
// desktop entry under $XDG_DATA_HOME, written only when they change.
bool RegisterExt(const std::string& extension, const std::string& programPath);
