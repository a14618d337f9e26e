/*
 * Exercises the files module inside temporary folders. It covers the data folder and its
 * subfolders, atomic writes that replace whole files, ordering and merging on the writer thread,
 * copy, move and remove on present and missing paths, and the outcomes of the whole-file read cap.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

using namespace platform;

TEST(Files, DataFolderHasItsStandardSubfolders) {
  platform::testutil::TempDir dir;
  files::setDataDir(dir.path() / "data");
  EXPECT_EQ(dir.path() / "data", files::dataDir());
  for (const auto& p : {files::documentsDir(), files::cachesDir(), files::tmpDir()}) {
    EXPECT_TRUE(files::isDirectory(p)) << p;
    // rfind with a start of 0 returns 0 only when the path begins with the data folder's path.
    EXPECT_EQ(0u, p.string().rfind((dir.path() / "data").string(), 0)) << p;
  }
  EXPECT_EQ(dir.path() / "data" / "Library" / "Caches", files::cachesDir());
}

TEST(Files, AtomicWritesReplaceWholeFilesAndLeaveNoTemporaries) {
  platform::testutil::TempDir dir;
  auto p = dir.path() / "a" / "b" / "f.bin";
  // Larger than the short text written next, so the second write must shrink the file rather than
  // overwrite its start.
  Data big(100000, 0xAB);
  ASSERT_TRUE(files::writeAtomically(p, big));
  EXPECT_EQ(big, files::readFile(p));
  ASSERT_TRUE(files::writeAtomically(p, std::string_view("short")));
  EXPECT_EQ("short", files::readText(p));
  EXPECT_EQ(5u, files::size(p));
  // Only f.bin remains after two writes, so neither left a temporary in the folder.
  EXPECT_EQ(std::vector<std::string>{"f.bin"}, files::list(p.parent_path()));
  EXPECT_TRUE(files::modificationTime(p).has_value());
  // A target that is a folder cannot be replaced, and nothing is left behind.
  EXPECT_FALSE(files::writeAtomically(dir.path() / "a", std::string_view("x")));
  EXPECT_EQ(std::vector<std::string>{"b"}, files::list(dir.path() / "a"));
}

TEST(Files, LaterWritesKeepTheirOrderAndANewerCopyReplacesAWaitingOne) {
  platform::testutil::TempDir dir;
  const auto a = dir.path() / "a.txt";
  const auto b = dir.path() / "b.txt";
  std::mutex m;
  std::vector<std::string> heard;
  // Each completion appends its label and result under a mutex, since completions run on the
  // writer thread.
  auto note = [&](std::string what) {
    return [&, what](bool ok) {
      std::lock_guard<std::mutex> lock(m);
      heard.push_back(what + (ok ? " ok" : " failed"));
    };
  };
  // The first write's report holds the writer, so the next ones wait behind it.
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  files::writeAtomicallyLater(a, "1", [&holding, released](bool) {
    holding.set_value();
    released.wait();
  });
  // Waiting for `holding` ensures the first job has left the queue, so the writes below cannot
  // merge into it.
  holding.get_future().wait();
  files::writeAtomicallyLater(b, "x", note("b"));
  files::writeAtomicallyLater(a, "2", note("a2"));
  // Merges into a2's queued job: a.txt gets "3" and both callers hear the one result, after b's.
  files::writeAtomicallyLater(a, "3", note("a3"));
  files::writeAtomicallyLater(dir.path(), "a folder cannot be replaced", note("folder"));
  // A report that throws ends neither the writer nor the reports after it.
  files::writeAtomicallyLater(dir.path() / "c.txt", "c", [](bool) { throw std::runtime_error("a report's fault"); });
  // Merges with the throwing job, which then has two completions. The throwing one runs first and
  // its exception is caught, and then "c ok" is still recorded.
  files::writeAtomicallyLater(dir.path() / "c.txt", "c2", note("c"));
  release.set_value();
  files::waitForWrites(a);
  EXPECT_EQ("3", files::readText(a));
  files::waitForWrites();
  EXPECT_EQ("x", files::readText(b));
  // a's two waiting copies were one write, after b's.
  EXPECT_EQ((std::vector<std::string>{"b ok", "a2 ok", "a3 ok", "folder failed", "c ok"}), heard);
  EXPECT_EQ("c2", files::readText(dir.path() / "c.txt"));
  // Only the three written files remain in the folder.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "c.txt"}), files::list(dir.path()));
}

TEST(Files, MoveCopyRemoveAndMissingPaths) {
  platform::testutil::TempDir dir;
  auto d = dir.path();
  ASSERT_TRUE(files::writeAtomically(d / "src/x.txt", std::string_view("x")));
  ASSERT_TRUE(files::writeAtomically(d / "src/sub/y.txt", std::string_view("y")));
  EXPECT_TRUE(files::copy(d / "src", d / "copy"));
  EXPECT_EQ("y", files::readText(d / "copy/sub/y.txt"));
  EXPECT_TRUE(files::move(d / "copy", d / "moved"));
  EXPECT_FALSE(files::exists(d / "copy"));
  EXPECT_EQ((std::vector<std::string>{"moved", "src"}), files::list(d));
  EXPECT_TRUE(files::removeRecursively(d / "moved"));
  EXPECT_FALSE(files::exists(d / "moved"));
  EXPECT_FALSE(files::readFile(d / "nope").has_value());
  EXPECT_FALSE(files::readFile(d / "src").has_value());
  EXPECT_FALSE(files::size(d / "nope").has_value());
  EXPECT_TRUE(files::list(d / "nope").empty());
  EXPECT_FALSE(files::move(d / "nope", d / "x"));
}

TEST(Files, WholeFileReadsStopAtTheirCap) {
  platform::testutil::TempDir dir;
  const auto p = dir.path() / "f";
  ASSERT_TRUE(platform::files::writeAtomically(p, std::string_view("0123456789")));
  using platform::files::ReadFailure;
  const struct {
    size_t cap;
    std::optional<size_t> size;
    ReadFailure why;
  } cases[] = {{10, 10, ReadFailure::None}, {9, std::nullopt, ReadFailure::TooLarge}, {0, std::nullopt, ReadFailure::TooLarge}};
  for (const auto& c : cases) {
    // Starts as Unreadable, so the first case shows that readFile resets it to None.
    ReadFailure why = ReadFailure::Unreadable;
    const auto d = platform::files::readFile(p, c.cap, &why);
    EXPECT_EQ(d ? std::optional<size_t>(d->size()) : std::nullopt, c.size) << c.cap;
    EXPECT_EQ(why, c.why) << c.cap;
  }
  ReadFailure why = ReadFailure::None;
  EXPECT_FALSE(platform::files::readFile(dir.path() / "missing", 100, &why));
  EXPECT_EQ(why, ReadFailure::Missing);
  // A folder exists but is not a regular file, so it is Unreadable rather than Missing.
  EXPECT_FALSE(platform::files::readFile(dir.path(), 100, &why));
  EXPECT_EQ(why, ReadFailure::Unreadable);
  // A file larger than the default cap is not read (sparse: no disk is used).
  std::filesystem::resize_file(p, platform::files::kMaxWholeFileBytes + 1);
  // Refused by the announced size alone, before any byte is read.
  EXPECT_FALSE(platform::files::readFile(p, platform::files::kMaxWholeFileBytes, &why));
  EXPECT_EQ(why, ReadFailure::TooLarge);
}
