#pragma once
// One clean process for a test: a virtual clock, a fresh main run loop, data and
// bundle folders of its own, and every process-wide instance back to its first
// state, on the way in and again on the way out (when the main bundle's folder
// is put back as it was).

#include <filesystem>
#include <memory>

#include "platform/runloop/clock.h"
#include "platform/testing/temp_dir.h"

namespace platform::testutil {

class Sandbox {
 public:
  explicit Sandbox(double wallStart = 1.7e9);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  VirtualClock& clock() { return *clock_; }
  const std::shared_ptr<VirtualClock>& sharedClock() const { return clock_; }
  // Everything the test writes lives below here.
  const std::filesystem::path& root() const { return root_.path(); }
  // The data folder (Documents, Library, tmp) and the main bundle's folder,
  // both empty at first.
  std::filesystem::path dataDir() const { return root() / "data"; }
  std::filesystem::path bundleDir() const { return root() / "bundle"; }
  // Points the main bundle at another folder (the built bundle, say).
  void useBundle(const std::filesystem::path& dir);
  // Leaves the folders behind (to look at after a failure).
  void keep();

 private:
  TempDir root_;
  std::shared_ptr<VirtualClock> clock_;
  std::filesystem::path previousBundle_;
};

}  // namespace platform::testutil
