// Unpacking packages: hostile names and sizes are refused with nothing
// written outside the destination, and a package lands whole or not at all.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "ads/lumen/core/LMZip.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/lumen_peer.h"

namespace {

namespace fs = std::filesystem;
using Entry = peers::LumenPeer::ZipEntry;

// Each test starts from a fresh temporary root whose destination already holds kept.txt, so every
// test can check what was there before survives or is replaced.
class LumenZipTest : public ::testing::Test {
 protected:
  platform::testutil::TempDir root;
  // These paths are built from root, so root must stay declared above them: members initialise in
  // declaration order.
  fs::path content = root.path() / "LM" / "Content";
  fs::path destination = content / "slot" / "123";
  fs::path package = root.path() / "LM" / "temp.zip";

  void SetUp() override {
    fs::create_directories(destination);
    std::ofstream(destination / "kept.txt") << "kept";
  }
  bool unzip(const std::vector<Entry>& entries, std::string* why = nullptr) {
    // Every call overwrites the same package file, truncating it, before unpacking into
    // destination; a refusal's reason goes to why when one is passed.
    std::ofstream(package, std::ios::binary | std::ios::trunc) << peers::LumenPeer::zipArchive(entries);
    return LMZip::unzipPackageToPath(package, destination, why);
  }
  // Every path under the root, the package aside.
  std::set<std::string> everything() const {
    std::set<std::string> out;
    // Compares path names only, not contents, and skips the package because unzip rewrites it on
    // each call; any stray file or folder anywhere under the root changes the set.
    for (const auto& e : fs::recursive_directory_iterator(root.path()))
      if (e.path() != package) out.insert(fs::relative(e.path(), root.path()).string());
    return out;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(LumenZipTest, UnpacksFoldersFilesAndEmptyFiles) {
  std::ofstream(destination / "replaced.txt") << "old";
  // replaced.txt already holds "old", so this checks that an entry overwrites an existing file.
  ASSERT_TRUE(unzip({{"a/", ""}, {"a/b.txt", "hello world!"}, {"x.txt", ""}, {"replaced.txt", "new", false},
                     {"deep/er/c.txt", std::string(10000, 'c')}}));
  EXPECT_TRUE(fs::is_directory(destination / "a"));
  EXPECT_EQ(read(destination / "a" / "b.txt"), "hello world!");
  // Only names ending in "/" are folders: an empty file stays a file.
  EXPECT_TRUE(fs::is_regular_file(destination / "x.txt"));
  EXPECT_EQ(fs::file_size(destination / "x.txt"), 0u);
  EXPECT_EQ(read(destination / "replaced.txt"), "new");
  EXPECT_EQ(read(destination / "deep" / "er" / "c.txt").size(), 10000u);
  EXPECT_EQ(read(destination / "kept.txt"), "kept");
  // rfind with position 0 tests for a prefix, so any leftover name starting with ".lmunzip" fails.
  for (const auto& e : fs::directory_iterator(destination))
    EXPECT_NE(e.path().filename().string().rfind(".lmunzip", 0), 0u) << "staging left behind";
}

TEST_F(LumenZipTest, HostileNamesAreRefusedWithNothingWritten) {
  const auto before = everything();
  // The first archive puts a good entry before the bad one, so a package that is partly unpacked
  // fails too; the modes carry the Unix symlink and FIFO type bits.
  const std::vector<std::vector<Entry>> archives = {
      {{"ok.txt", "fine"}, {"../evil.txt", "slip"}},
      {{"a/../../../evil.txt", "slip"}},
      {{"/tmp/lumen-absolute.txt", "abs"}},
      {{"..\\evil.txt", "slip"}},
      {{"a\\b.txt", "backslash"}},
      {{"..", ""}},
      {{"a//b.txt", "empty part"}},
      {{"link", "/etc", true, 0120777}, {"link/passwd", "through the link"}},
      {{"up", "..", true, 0120777}},
      {{"fifo", "", true, 010644}},
  };
  for (const auto& archive : archives) {
    std::string why;
    // The last entry's name tags each failure so the bad case can be told apart.
    EXPECT_FALSE(unzip(archive, &why)) << archive.back().name;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(everything(), before) << archive.back().name;
  }
  // everything() sees only the root, so an absolute-path escape is checked at its own path.
  EXPECT_FALSE(fs::exists("/tmp/lumen-absolute.txt"));
}

TEST_F(LumenZipTest, BombsAndLyingSizesAreRefused) {
  const auto before = everything();
  std::string why;
  // One entry past the per-entry cap (it packs to a few kilobytes).
  EXPECT_FALSE(unzip({{"zeros.bin", std::string(LMZip::kMaxEntryBytes + 1, '\0')}}, &why));
  EXPECT_EQ(everything(), before);
  // Entries each under the cap that together unpack past the total.
  const std::string part(LMZip::kMaxEntryBytes - 1, '\0');
  // Each part is under the cap, but together they come to 3 × kMaxEntryBytes − 3 bytes.
  EXPECT_FALSE(unzip({{"p1", part}, {"p2", part}, {"p3", part}}, &why));
  EXPECT_EQ(everything(), before);
  // A header claiming fewer bytes than the entry holds, and one claiming more.
  Entry small{"small.txt", std::string(5000, 's')};
  // The header says 10 bytes while the entry holds 5000.
  small.claimedSize = 10;
  EXPECT_FALSE(unzip({small}, &why));
  Entry big{"big.txt", "short"};
  big.claimedSize = 1000;
  EXPECT_FALSE(unzip({big}, &why));
  // Too many entries.
  std::vector<Entry> many;
  // Running i from 0 to kMaxEntries inclusive gives kMaxEntries + 1 entries, one over the limit.
  for (uint64_t i = 0; i <= LMZip::kMaxEntries; ++i) many.push_back({"f" + std::to_string(i), "", false});
  EXPECT_FALSE(unzip(many, &why));
  EXPECT_EQ(everything(), before);
}

TEST_F(LumenZipTest, DamagedPackagesFailAndLeaveTheDestinationAlone) {
  const auto before = everything();
  std::string good = peers::LumenPeer::zipArchive({{"a.txt", std::string(3000, 'a')}, {"b.txt", "bbbb"}});
  // The damaged inputs are: empty, a bare header signature, half of a good package, a good package
  // with eight bytes overwritten, and plain text.
  const std::vector<std::string> damaged = {"", "PK\x03\x04", good.substr(0, good.size() / 2),
                                            std::string(good).replace(60, 8, "XXXXXXXX"), "not a zip file at all"};
  for (const auto& bytes : damaged) {
    std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(LMZip::unzipPackageToPath(package, destination));
    EXPECT_EQ(everything(), before);
  }
  // A package that does not exist must fail rather than throw.
  EXPECT_FALSE(LMZip::unzipPackageToPath(root.path() / "missing.zip", destination));
}

TEST(LumenZipNames, SafeNames) {
  // Only whole ".." parts are refused, so "a..b", "..a" and "..." pass, as does "./a".
  for (const char* ok : {"a.txt", "a/b/c.txt", "a/", "./a", "a..b", "..a", "x/.../y"})
    EXPECT_TRUE(LMZip::isSafeEntryName(ok)) << ok;
  for (const char* bad : {"", "/a", "..", "../a", "a/..", "a/../b", "a\\b", "a//b", "c:x"})
    EXPECT_FALSE(LMZip::isSafeEntryName(bad)) << bad;
}

}  // namespace
