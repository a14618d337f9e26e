#include "platform/testing/sandbox.h"

#include <unistd.h>

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/instances.h"
#include "platform/runloop/run_loop.h"

namespace platform::testutil {

namespace {

// The sandboxes' folders are removed once more as the process exits:
// process-wide instances can outlive a test and save into its folder after it
// has gone (a user defaults store a sandbox's reset retired writes what it
// still holds when it is destroyed at exit). Made before main, this goes after
// every such instance. A forked child leaves its parent's folders alone.
class MadeFolders {
 public:
  ~MadeFolders() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [path, maker] : folders_) {
      if (maker != ::getpid()) continue;
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
  void add(const std::filesystem::path& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.emplace_back(p, ::getpid());
  }
  void forget(const std::filesystem::path& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(folders_, [&](const auto& f) { return f.first == p; });
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, pid_t>> folders_;
};
MadeFolders gMadeFolders;

}  // namespace

Sandbox::Sandbox(double wallStart)
    : clock_(std::make_shared<VirtualClock>(wallStart)), previousBundle_(Bundle::main().resourceDir()) {
  gMadeFolders.add(root());
  // What a previous test left behind is put away before the folders change.
  resetProcessInstances();
  std::filesystem::create_directories(bundleDir());
  files::setDataDir(dataDir());
  Bundle::setMainResourceDir(bundleDir());
  Clock::install(clock_);
  RunLoop::resetMainForTesting();  // this thread is the main thread
}

Sandbox::~Sandbox() {
  resetProcessInstances();
  // What the instances saved as they went (the user defaults, say) is on
  // disk before the folder goes: the writer thread would make it again.
  files::waitForWrites();
  RunLoop::resetMainForTesting();
  Clock::install(nullptr);
  Bundle::setMainResourceDir(previousBundle_);
}

void Sandbox::useBundle(const std::filesystem::path& dir) { Bundle::setMainResourceDir(dir); }

void Sandbox::keep() {
  root_.keep();
  gMadeFolders.forget(root());
}

}  // namespace platform::testutil
