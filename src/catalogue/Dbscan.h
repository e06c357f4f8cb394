#pragma once
// What the directory scan reads tags with; tests put in a reader of their own (one that throws,
// for instance). An empty reader restores ReadTags. The scan may call it on several threads at once.
#include <atomic>
#include <functional>
#include <string>

class DBRecord;

using ScanTagReader = std::function<bool(const std::string& path, DBRecord& record)>;
ScanTagReader SetScanTagReader(ScanTagReader reader);

// Runs as a file of the scan begins to be read, on the thread that reads it, before the tag reader
// and outside its guard: tests make reading slow there, or fail as a shortage of memory would. An
// empty hook runs nothing.
using ScanReadHook = std::function<void(const std::string& fileName)>;
ScanReadHook SetScanReadHook(ScanReadHook hook);

// Runs on a reading thread that has taken a file from its queue, before it claims the file, which
// the scanning thread may have read itself meanwhile; `stopping` turns true (and is notified) when
// the scan takes its threads down. Tests hold a thread there to see that the file's job outlives
// it. An empty hook runs nothing.
using ScanTakeHook = std::function<void(const std::atomic<bool>& stopping)>;
ScanTakeHook SetScanTakeHook(ScanTakeHook hook);

// How many threads a scan reads files on: 0 (the default) one fewer than the processors this
// process may run on, at most eight; 1 reads every file on the scanning thread itself; another
// number is taken as given. The scanning thread reads too whenever the others fall behind. Returns
// the setting before.
unsigned SetScanThreads(unsigned threads);
unsigned ScanThreads();
