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
  RunLoop::resetMainForTesting();
  Clock::install(nullptr);
  Bundle::setMainResourceDir(previousBundle_);
}

void Sandbox::useBundle(const std::filesystem::path& dir) { Bundle::setMainResourceDir(dir); }

}  // namespace platform::testutil
