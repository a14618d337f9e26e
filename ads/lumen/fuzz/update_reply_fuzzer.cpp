// Any bytes as the client update reply: it is read, checked and, when it
// offers a client, written under the client folder only; nothing crashes and
// nothing lands outside the SDK's folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "platform/files/files.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed as the fuzzer exits, after the controller made below.
  static const platform::testutil::TempDir scratch;
  static const fs::path& root = []() -> const fs::path& {
    platform::files::setDataDir(scratch.path() / "data");
    platform::Settings::shared().set(LMController::kServerURLSetting, "http://127.0.0.1:9/AdBridgeServer");
    return scratch.path();
  }();
  LMController& controller = LMController::sharedController();
  const std::string text(reinterpret_cast<const char*>(data), size);
  controller.clientManager().synchronizeWithServerCallback(LMJSON::objectWithString(text));
  // Lets the writes and their callbacks run.
  for (int i = 0; i < 1000; ++i) {
    platform::RunLoop::main().runOnce();
    if (controller.ioRequestManager().isIdle() && controller.dbQueryManager().isIdle() &&
        !platform::RunLoop::main().hasPendingWork())
      break;
    usleep(100);
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.path().filename() != "data") __builtin_trap();
  return 0;
}
