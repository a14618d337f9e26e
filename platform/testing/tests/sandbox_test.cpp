#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;

// The user defaults are saved on the writer thread as the sandbox resets
// them; the save must not bring the folder back once it has gone.
TEST(Sandbox, LeavesNoFolderEvenWhatItsInstancesSaveOnTheWayOut) {
  fs::path root;
  {
    platform::testutil::Sandbox sandbox;
    root = sandbox.root();
    platform::UserDefaults::shared().setInteger("unsaved", 1);
    ASSERT_TRUE(fs::exists(root));
  }
  platform::files::waitForWrites();
  EXPECT_FALSE(fs::exists(root)) << root;
}

}  // namespace
