// The write-ahead log check against logs SQLite itself wrote, then damaged the
// ways a crash or a bad disk leaves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/storage/sqlite_database.h"
#include "platform/storage/write_ahead_log.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;
using platform::storage::SqliteDatabase;
using platform::storage::writeAheadLogTrouble;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The database and its log as a crash leaves them: three transactions in the
// log, none folded back into the file.
void crashedCopy(const fs::path& dir, const fs::path& to) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::remove(dir / ("live.sqlite" + std::string(suffix)));
    fs::remove(to.string() + suffix);
  }
  auto db = SqliteDatabase::open(dir / "live.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(a TEXT)"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->exec("INSERT INTO t VALUES ('" + std::string(3000, 'a' + i) + "')"));
  fs::copy_file(dir / "live.sqlite", to, fs::copy_options::overwrite_existing);
  fs::copy_file(dir / "live.sqlite-wal", to.string() + "-wal", fs::copy_options::overwrite_existing);
}

}  // namespace

TEST(WriteAheadLog, LossesSqliteWouldHideAreNamedAndNormalLeftoversAreNot) {
  platform::testutil::TempDir dir;
  const fs::path db = dir.path() / "copy.sqlite";
  const fs::path wal = db.string() + "-wal";
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* trouble;  // nullptr: none
    int rowsLeft;
  } cases[] = {
      {"sound", [](std::string&) {}, nullptr, 3},
      {"a crash cut the last frame short", [](std::string& w) { w.resize(w.size() - 100); }, nullptr, 2},
      {"empty", [](std::string& w) { w.clear(); }, "empty", 0},
      {"cut inside the header", [](std::string& w) { w.resize(20); }, "cut short", 0},
      {"header overwritten", [](std::string& w) { w[1] ^= 0x55; }, "no valid header", 0},
      {"header's salt changed", [](std::string& w) { w[17] ^= 0x01; }, "fails its checksum", 0},
      {"a page of the last frame damaged", [](std::string& w) { w[w.size() - 10] ^= 0x01; }, "damaged at frame", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    crashedCopy(dir.path(), db);
    std::string bytes = readAll(wal);
    ASSERT_GT(bytes.size(), 4096u);
    c.damage(bytes);
    writeAll(wal, bytes);
    auto trouble = writeAheadLogTrouble(db);
    if (!c.trouble) {
      EXPECT_FALSE(trouble) << *trouble;
    } else {
      ASSERT_TRUE(trouble);
      EXPECT_NE(std::string::npos, trouble->find(c.trouble)) << *trouble;
    }
    // What SQLite then makes of it: the rows the check says are lost are gone.
    auto opened = SqliteDatabase::open(db);
    ASSERT_TRUE(opened);
    EXPECT_EQ(c.rowsLeft, opened->queryInt("SELECT count(*) FROM t").value_or(0));
  }
  fs::remove(wal);
  EXPECT_FALSE(writeAheadLogTrouble(db));  // no log, nothing to say
}
