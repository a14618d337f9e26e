#include "platform/testing/sandbox.h"

#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/instances.h"
#include "platform/runloop/run_loop.h"

namespace platform::testutil {

Sandbox::Sandbox(double wallStart)
    : clock_(std::make_shared<VirtualClock>(wallStart)), previousBundle_(Bundle::main().resourceDir()) {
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

}  // namespace platform::testutil
