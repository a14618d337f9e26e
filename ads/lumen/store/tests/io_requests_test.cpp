// The file, unzip and JSON commands on the file worker, and what they hand back.
#include <gtest/gtest.h>

#include <fstream>

#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMIOReadRequest.h"
#include "ads/lumen/store/LMIOUnzipRequest.h"
#include "ads/lumen/store/LMIOWriteRequest.h"
#include "ads/lumen/store/LMJSONCommand.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "tests/peers/lumen_peer.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

class LumenIOTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox;
  // A real command manager with its own worker thread and queue, so each command runs off the test
  // thread.
  LMAsyncCommandManager io{std::make_shared<LMIORequestQueue>(), "LMIORequestManager thread"};
  std::vector<LMResult> results;

  std::shared_ptr<LMCallbackContext> collect() {
    // Each command gets its own context; every delivery appends to results, so their order is the
    // order of delivery.
    return LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
        [this](const LMResult& r) { results.push_back(r); }, true);
  }
  // Runs until `count` results are in, then until nothing more is due.
  bool resultsIn(size_t count) {
    const bool in = platform::testutil::waitUntil([&] {
      // Deliveries are run by pumping the main run loop here, so waiting alone would not see them.
      platform::RunLoop::main().pumpUntilIdle(1);
      return results.size() >= count;
    });
    // After the expected count arrives, it keeps running until the queue is empty, so a surplus
    // delivery would show in the size checks that follow.
    return in && platform::testutil::settle([&] { return io.commandQueue().numPendingCommands() == 0; });
  }
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = sandbox.root() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static platform::Data bytes(size_t n, char c) { return platform::Data(n, static_cast<uint8_t>(c)); }
};

TEST_F(LumenIOTest, ReadsWholeFilesAndStaysSilentForMissingOnes) {
  std::string big(10000, 'x');
  // 4096 is the first byte of the second read piece, so the marker checks that the pieces join in
  // order (10000 = 4096 + 4096 + 1808).
  big[4096] = 'y';
  io.sendAsyncCommand(LMIOReadRequest::requestWithPathToReadCallbackContext(file("big", big), collect()));
  io.sendAsyncCommand(LMIOReadRequest::requestWithPathToReadCallbackContext(sandbox.root() / "missing", collect()));
  io.sendAsyncCommand(LMIOReadRequest::requestWithPathToReadCallbackContext(file("empty", ""), collect()));
  // Three reads produce only two results, because the missing file delivers nothing; results[1] is
  // the empty file.
  ASSERT_TRUE(resultsIn(2));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]->data(), platform::Data(big.begin(), big.end()));
  EXPECT_TRUE(results[1]->data().empty());
}

TEST_F(LumenIOTest, WritesReportWhetherTheyWrote) {
  const fs::path existing = file("existing", std::string(100, 'e'));
  const fs::path replaced = file("replaced", std::string(100, 'r'));
  using W = LMIOWriteRequest;
  // Appending 5000 bytes to 100 gives 5100, and the truncating write leaves exactly 5000.
  io.sendAsyncCommand(W::requestWithPathDataAppendCallbackContext(existing, bytes(5000, 'a'), true, collect()));
  io.sendAsyncCommand(W::requestWithPathDataAppendCallbackContext(replaced, bytes(5000, 'b'), false, collect()));
  io.sendAsyncCommand(W::requestWithPathDataAppendCallbackContext(sandbox.root() / "new", bytes(3, 'n'), false, collect()));
  // No folders are requested, so the missing parent makes this write fail and no folder is
  // created.
  io.sendAsyncCommand(
      W::requestWithPathDataAppendCallbackContext(sandbox.root() / "no" / "folder", bytes(3, 'n'), false, collect()));
  ASSERT_TRUE(resultsIn(4));
  EXPECT_EQ(fs::file_size(existing), 5100u);
  EXPECT_EQ(fs::file_size(replaced), 5000u);
  EXPECT_EQ(read(sandbox.root() / "new"), "nnn");
  EXPECT_FALSE(fs::exists(sandbox.root() / "no"));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(*results[0], Value(true));
  EXPECT_EQ(*results[2], Value(true));
  EXPECT_EQ(*results[3], Value(false));  // a failed write is reported, not passed off as done
}

TEST_F(LumenIOTest, UnzipReportsItsOutcomeAndDeletesThePackage) {
  // A folder entry plus a 12-byte file, a damaged package, and an entry that climbs out of its
  // destination.
  const fs::path good = file("good.zip", peers::LumenPeer::zipArchive({{"a/", ""}, {"a/b.txt", "twelve bytes"}}));
  const fs::path bad = file("bad.zip", "PK\x03\x04 damaged");
  const fs::path slip = file("slip.zip", peers::LumenPeer::zipArchive({{"../../outside.txt", "x"}}));
  const fs::path dest = sandbox.root() / "content" / "pkg";
  using U = LMIOUnzipRequest;
  io.sendAsyncCommand(U::requestWithSourceZipFilePathDestinationFolderPathCallbackContext(good, dest, collect()));
  io.sendAsyncCommand(U::requestWithSourceZipFilePathDestinationFolderPathCallbackContext(bad, dest / "b", collect()));
  io.sendAsyncCommand(U::requestWithSourceZipFilePathDestinationFolderPathCallbackContext(slip, dest / "c", collect()));
  ASSERT_TRUE(resultsIn(3));
  EXPECT_EQ(*results[0], Value(true));
  EXPECT_EQ(*results[1], Value(false));
  // The escaping entry fails its unzip, and nothing lands above the destination.
  EXPECT_EQ(*results[2], Value(false));
  EXPECT_EQ(fs::file_size(dest / "a" / "b.txt"), 12u);
  EXPECT_FALSE(fs::exists(sandbox.root() / "outside.txt"));
  EXPECT_FALSE(fs::exists(sandbox.root() / "content" / "outside.txt"));
  // All three packages are gone, whether they unpacked or not.
  for (const auto& p : {good, bad, slip}) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST_F(LumenIOTest, APathTheSystemRefusesFailsItsCommandAndTheWorkerGoesOn) {
  // A folder name longer than a file name may be, and a folder below a file.
  const fs::path tooLong = sandbox.root() / "content" / std::string(300, 'n');
  // A path below a regular file can never be a folder.
  const fs::path belowFile = file("plain", "x") / "pkg";
  using U = LMIOUnzipRequest;
  for (const fs::path& dest : {tooLong, belowFile}) {
    // Package names come from the first eight characters of each destination name.
    const fs::path zip = file(dest.filename().string().substr(0, 8) + ".zip", peers::LumenPeer::zipArchive({{"a.txt", "a"}}));
    io.sendAsyncCommand(U::requestWithSourceZipFilePathDestinationFolderPathCallbackContext(zip, dest, collect()));
  }
  // The too-long folder was never made, and no folders are requested, so this write reports false.
  io.sendAsyncCommand(LMIOWriteRequest::requestWithPathDataAppendCallbackContext(tooLong / "x", bytes(3, 'w'), false,
                                                                                 collect()));
  // The path is not a regular file, so this read delivers nothing, which is why four results are
  // expected from five commands.
  io.sendAsyncCommand(LMIOReadRequest::requestWithPathToReadCallbackContext(tooLong / "x", collect()));
  io.sendAsyncCommand(LMIOReadRequest::requestWithPathToReadCallbackContext(file("after", "still here"), collect()));
  ASSERT_TRUE(resultsIn(4));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(*results[0], Value(false));
  EXPECT_EQ(*results[1], Value(false));
  EXPECT_EQ(*results[2], Value(false));
  // A read queued after the refused paths still runs and delivers its bytes, so the worker carried
  // on.
  EXPECT_EQ(results[3]->data(), platform::Data({'s', 't', 'i', 'l', 'l', ' ', 'h', 'e', 'r', 'e'}));
}

TEST_F(LumenIOTest, JSONCommands) {
  using J = LMJSONCommand;
  io.sendAsyncCommand(J::jsonCommandWithTypeInputCallbackContext(J::kParse, Value(R"({"a":[1,"x"]})"), collect()));
  io.sendAsyncCommand(J::jsonCommandWithTypeInputCallbackContext(J::kParse, Value("{broken"), collect()));
  // Type 2 is neither parse nor write, so this command never calls back.
  io.sendAsyncCommand(J::jsonCommandWithTypeInputCallbackContext(2, Value("[1]"), collect()));
  io.sendAsyncCommand(J::jsonCommandWithTypeInputCallbackContext(J::kWrite, Value(platform::Array{Value("x")}), collect()));
  ASSERT_TRUE(resultsIn(3));
  ASSERT_EQ(results.size(), 3u);  // type 2 delivers nothing at all
  EXPECT_EQ((*results[0])["a"][1].string(), "x");
  // Broken text parses to nil, which arrives as an empty result.
  EXPECT_FALSE(results[1]);
  // The written text is compact, with no spaces between tokens.
  EXPECT_EQ(results[2]->string(), R"(["x"])");
}

}  // namespace
