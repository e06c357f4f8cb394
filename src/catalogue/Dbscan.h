#pragma once
// What the directory scan reads tags with; tests put in a reader of their own (one that throws,
// for instance). An empty reader restores ReadTags.
#include <functional>
#include <string>

class DBRecord;

using ScanTagReader = std::function<bool(const std::string& path, DBRecord& record)>;
ScanTagReader SetScanTagReader(ScanTagReader reader);
