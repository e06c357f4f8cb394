/*
 * Hands the scan its progress object: the window layer's factory when one is installed, otherwise
 * a silent object that never reports cancellation.
 */
#include "catalogue/ScanProgress.h"

namespace {

// Without a window: nothing shown, never cancelled.
class SilentProgress : public ScanProgress {
 public:
  void SetFileCount(const std::string&) override {}
  bool Cancelled() const override { return false; }
  void ProcessMessages() override {}
  void Close() override {}
};

ScanProgressFactory& Factory() {
  static ScanProgressFactory factory;
  return factory;
}

}  // namespace

void SetScanProgressFactory(ScanProgressFactory factory) {
  Factory() = std::move(factory);
}

std::unique_ptr<ScanProgress> MakeScanProgress() {
  if (Factory()) {
    // A factory that returns null also falls back to the silent object.
    if (auto progress = Factory()()) return progress;
  }
  return std::make_unique<SilentProgress>();
}
