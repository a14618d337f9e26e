/*
 * Runs the probe executable once per mode in a child process and checks the memory manager's log
 * text, exit status and aborts. Standard output and standard error go to files, and the test reads
 * them back. A second run of the probe can feed in a value found in the first run's output, as the
 * backtrace test does. The text-formatting helpers are checked in this process without spawning a
 * child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/memory/memtrack.h"
#include "platform/testing/temp_dir.h"

// Passed to posix_spawn so the child inherits this process's environment, including
// MEMTRACK_BACKTRACE while the backtrace test has it set.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// aborted is true only when the child died by SIGABRT. exitCode stays -1 when the child did not
// exit normally or could not be spawned.
struct ProbeRun {
  bool aborted = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode, so "\r\n" line ends reach the checks unchanged. A file that
// cannot be opened yields an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the probe in a child process with one mode.
ProbeRun probe(const std::string& mode, const std::string& arg = {}) {
  platform::testutil::TempDir tmp;
  const fs::path dir = tmp.path();
  const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 of the child are opened on the two files, so everything the probe prints
  // lands there and not in the test's own output.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string exe = MEMTRACK_PROBE;
  std::string extra = arg;
  // argv needs non-const pointers, hence the writable copies. When arg is empty, the third slot is
  // the terminating null and the probe sees only the mode.
  char* argv[] = {exe.data(), const_cast<char*>(mode.c_str()), arg.empty() ? nullptr : extra.data(), nullptr};
  ProbeRun r;
  pid_t pid = 0;
  // If the spawn fails, r keeps exitCode -1 and aborted false, and the slurps below find no
  // output.
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // The status is decoded only after waitpid has blocked until the child ended.
    r.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The files are read while tmp, and so the directory, is still in scope.
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Memtrack, HeaderComesFirstAndACleanRunReportsNoLeaks) {
  const ProbeRun r = probe("clean");
  EXPECT_EQ(r.exitCode, 0);
  // rfind with position 0 can only match at the start, so comparing to 0 checks that the output
  // begins with the header of two 80-dash lines around a blank line.
  EXPECT_EQ(r.out.rfind(std::string(80, '-') + "\r\n\r\n" + std::string(80, '-') + "\r\n", 0), 0u);
  EXPECT_TRUE(has(r.out, "...so, to find all errors in the file, search for \"[!]\"\r\n"));
  EXPECT_TRUE(has(r.out, "Memory leak report for:  "));
  EXPECT_TRUE(has(r.out, "\r\nCongratulations! No memory leaks found!\r\n")) << r.out;
  // "Alloc.   Addr" belongs to the leak table's header and must not appear when nothing leaked.
  EXPECT_FALSE(has(r.out, "Alloc.   Addr"));
}

TEST(Memtrack, LeaksAreListedWithTheirOwners) {
  const ProbeRun r = probe("leak");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(has(r.out, "2 memory leaks found:\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Number Reported   Reported    Actual     Actual     Unused    Method  Dealloc Realloc"));
  // The owner noted before the first new appears in the row of the int.
  EXPECT_TRUE(has(r.out, "new         N       N    Leaky.cpp(00042)::makeLeak\r\n")) << r.out;
  // The array had no owner noted: the owner was used up by the first allocation.
  EXPECT_TRUE(has(r.out, "new[]       N       N    ?" "?(00000)::?" "?\r\n")) << r.out;
  // 64-bit addresses are printed whole.
  EXPECT_TRUE(has(r.out, " 0x000000"));
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search restarts one character after each match, so overlapping occurrences count: "aa"
  // appears twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Static tables, singletons, a thread that never ends and a library's own
// blocks are live at exit, but none of them is a leak of the program.
TEST(Memtrack, ObjectsThatLiveForTheProcessAreNotLeaks) {
  const ProbeRun r = probe("statics");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\r\nCongratulations! No memory leaks found!\r\n")) << r.out;
  EXPECT_FALSE(has(r.out, "Alloc.   Addr")) << r.out;
  EXPECT_TRUE(has(r.out, "still held by statics or running threads")) << r.out;
  EXPECT_TRUE(has(r.out, "made inside shared libraries, not by this program's code, by:\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "libmemtrack_probe_lib.so\r\n")) << r.out;
}

TEST(Memtrack, RealLeaksAreStillListedBesideObjectsThatLiveForTheProcess) {
  const ProbeRun r = probe("staticsleak");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The int, the string object and the buffer the C++ runtime made for it.
  EXPECT_TRUE(has(r.out, "3 memory leaks found:\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "new         N       N    Leaky.cpp(00042)::makeLeak\r\n")) << r.out;
  // Each leak row has the two "N" columns, so exactly three occurrences means three listed leaks
  // and no statics or library blocks among them.
  EXPECT_EQ(countOf(r.out, "    N       N    "), 3u) << r.out;
  // 0x12D is 301, one more than the 300 reserved.
  EXPECT_TRUE(has(r.out, " 0x0000012D ")) << r.out;  // reserve(300) on our string
  EXPECT_TRUE(has(r.out, "libmemtrack_probe_lib.so\r\n")) << r.out;
}

// The developer's switch: the call stack of one allocation number, so a
// listed leak can be traced to the code that made it.
TEST(Memtrack, BacktraceSwitchShowsWhereALeakWasMade) {
  const ProbeRun first = probe("leak");
  const auto row = first.out.find("Leaky.cpp(00042)::makeLeak");
  ASSERT_NE(row, std::string::npos) << first.out;
  // Backs up from the owner's row to the start of its line and takes the first six characters as
  // the allocation number. stoi and to_string drop padding and leading zeros, so "   17 " becomes
  // "17".
  const std::string number = std::to_string(std::stoi(first.out.substr(first.out.rfind("\r\n", row) + 2, 6)));
  // Set in this process so the next child inherits it through environ. It is unset right after, so
  // later probes in this run do not print backtraces.
  setenv("MEMTRACK_BACKTRACE", number.c_str(), 1);
  const ProbeRun r = probe("leak");
  unsetenv("MEMTRACK_BACKTRACE");
  EXPECT_TRUE(has(r.err, "memtrack: allocation " + number + " made by:\n")) << r.err;
  EXPECT_TRUE(has(r.err, "memtrack_probe(")) << r.err;
  // Only the allocation with that number gets a backtrace.
  EXPECT_EQ(countOf(r.err, "made by:"), 1u);
}

TEST(Memtrack, GuardDamageStopsTheProgramAtRelease) {
  const struct {
    const char* mode;
    const char* log;
    const char* assertion;
  } cases[] = {
      {"overrun", "[!] A memory allocation unit was corrupt because of an overrun:\r\n",
       "*post == static_cast<long>(postfixPattern)"},
      {"underrun", "[!] A memory allocation unit was corrupt because of an underrun:\r\n",
       "*pre == static_cast<long>(prefixPattern)"},
  };
  // Both modes damage one guard of a new char[8], so the reported size is 8 and the type new[] in
  // either case.
  for (const auto& c : cases) {
    const ProbeRun r = probe(c.mode);
    EXPECT_TRUE(r.aborted) << c.mode;
    EXPECT_TRUE(has(r.out, c.log)) << c.mode << r.out;
    EXPECT_TRUE(has(r.out, "[I]   Size (reported)   : 0x00000008 (         8 bytes     )\r\n")) << r.out;
    EXPECT_TRUE(has(r.out, "[I]   Allocation type   : new[]\r\n"));
    // The assertion text and the function name come from the abort message on standard error.
    EXPECT_TRUE(has(r.err, c.assertion)) << r.err;
    EXPECT_TRUE(has(r.err, "m_validateAllocUnit")) << r.err;
  }
}

TEST(Memtrack, WrongPairingStopsTheProgram) {
  const ProbeRun r = probe("mismatch");
  EXPECT_TRUE(r.aborted);
  EXPECT_TRUE(has(r.err, "m_deallocator")) << r.err;
}

TEST(Memtrack, ReleasingForeignMemoryIsLoggedAndLeftAlone) {
  const ProbeRun r = probe("never");
  // Releasing memory that did not come from the allocator must neither abort nor change it: the
  // probe goes on and prints the value 5.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(has(r.out, "[!] Request to deallocate RAM that was never allocated\r\n"));
  EXPECT_TRUE(has(r.out, "still here 5\r\n"));
}

TEST(Memtrack, FreshBlocksCarryThePatternAndSizes) {
  const ProbeRun r = probe("patterns");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out, "bytes CE FA ED\r\n")) << r.out;  // the pattern's low-order bytes, in order
  // The test expects operator new(0) to record a reported size of 1, and calloc-type memory to
  // read back as zero.
  EXPECT_TRUE(has(r.out, "size 3 actual 35 type new\r\n"));
  EXPECT_TRUE(has(r.out, "zero 1\r\n"));
  EXPECT_TRUE(has(r.out, "calloc 0\r\n"));
}

TEST(Memtrack, ThreadsAllocatingAtOnceKeepTheBooks) {
  const ProbeRun r = probe("threads");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // "live 0" means the count of live allocation units returned to what it was before the threads
  // started.
  EXPECT_TRUE(has(r.out, "live 0\r\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Congratulations! No memory leaks found!"));
}

TEST(Memtrack, ImpossibleSizesThrowInsteadOfWrapping) {
  const ProbeRun r = probe("toobig");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The test expects a size near the top of size_t to throw std::bad_alloc, not to return a
  // pointer.
  EXPECT_TRUE(has(r.out, "bad_alloc\r\n")) << r.out;
}

// The cases sit on each side of the 1024 and 1048576 thresholds. 1234567890 needs 13 characters
// when grouped, so it overflows the ten-column field and gets no padding.
TEST(MemtrackText, SizeTextPicksBytesKOrM) {
  const struct {
    std::size_t size;
    const char* text;
  } cases[] = {
      {0, "         0 bytes     "},
      {1024, "     1,024 bytes     "},
      {1025, "     1,025 (   1.00K)"},
      {1048576, " 1,048,576 (1024.00K)"},
      {1048577, " 1,048,577 (   1.00M)"},
      {1234567890, "1,234,567,890 (1177.38M)"},
  };
  for (const auto& c : cases) {
    char buf[64];
    m_sizeText(c.size, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  EXPECT_STREQ(m_allocationTypeName(m_alloc_delete_array), "delete[]");
  EXPECT_STREQ(m_allocationTypeName(99), "Unknown");
}

// A program that names a log file gets the header, the errors and the leak
// report there and nothing on standard output; one that drops the log prints
// only its own words.
TEST(Memtrack, TheLogGoesWhereTheProgramSends) {
  platform::testutil::TempDir tmp;
  const fs::path log = tmp.path() / "memtrack.log";
  // The log path lies in this test's own temp directory, and the probe receives it as its second
  // argument.
  const ProbeRun r = probe("tofile", log.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With the log in a file, the only thing left on standard output is the probe's own printf.
  EXPECT_EQ(r.out, "still here 5\r\n");
  const std::string text = slurp(log);
  EXPECT_EQ(text.rfind(std::string(80, '-') + "\r\n\r\n", 0), 0u) << text;
  EXPECT_TRUE(has(text, "[!] Request to deallocate RAM that was never allocated\r\n")) << text;
  EXPECT_TRUE(has(text, "2 memory leaks found:\r\n")) << text;
  EXPECT_TRUE(has(text, "Leaky.cpp(00042)::makeLeak\r\n")) << text;

  // After m_discardLog, the probe's "help" line is the whole of standard output.
  const ProbeRun q = probe("quiet");
  EXPECT_EQ(q.exitCode, 0);
  EXPECT_EQ(q.out, "help\n");
}

}  // namespace
