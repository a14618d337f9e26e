#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// Run by the test below in a process of its own: a sandbox comes and goes,
// then something destroyed as the process exits writes into its folder.
TEST(Sandbox, DISABLED_FolderWrittenAgainAtExit) {
  fs::path root;
  {
    platform::testutil::Sandbox sandbox;
    root = sandbox.root();
  }
  static const struct LateWriter {
    fs::path folder;
    ~LateWriter() { fs::create_directories(folder / "data" / "Library" / "Preferences"); }
  } late{root};
  std::printf("sandbox %s\n", root.c_str());
}

TEST(Sandbox, AFolderWrittenAgainAsTheProcessExitsGoesToo) {
  const std::string command = fs::read_symlink("/proc/self/exe").string() +
                              " --gtest_also_run_disabled_tests --gtest_filter=Sandbox.DISABLED_FolderWrittenAgainAtExit";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string root;
  char line[4096];
  while (std::fgets(line, sizeof line, child)) {
    const std::string text(line);
    if (text.rfind("sandbox ", 0) == 0) root = text.substr(8, text.size() - 9);
  }
  ASSERT_EQ(::pclose(child), 0);
  ASSERT_FALSE(root.empty());
  EXPECT_FALSE(fs::exists(root)) << root;
}

}  // namespace
