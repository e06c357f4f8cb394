#pragma once
// What the directory scan needs of its progress window, so the catalogue stays free of widgets.
#include <functional>
#include <memory>
#include <string>

class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  virtual void SetFileCount(const std::string& text) = 0;  // the window's `FileCount` label
  virtual bool Cancelled() const = 0;                      // set by its Cancel button
  virtual void ProcessMessages() = 0;                      // lets it repaint and take the click
  virtual void Close() = 0;
};

using ScanProgressFactory = std::function<std::unique_ptr<ScanProgress>()>;
// The window layer installs the factory of the real progress window; without one the scan runs
// with a progress object that shows nothing and is never cancelled.
void SetScanProgressFactory(ScanProgressFactory factory);
std::unique_ptr<ScanProgress> MakeScanProgress();
