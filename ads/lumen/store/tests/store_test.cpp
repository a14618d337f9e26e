// The store: created at first launch, version-checked at every launch and
// rebuilt keeping the demographic answers; every value bound, never spliced.
#include <gtest/gtest.h>

#include <fstream>

#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "platform/files/files.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// Each test gets its own sandbox, and the store lives in an "LM" folder under the caches
// directory. Members are built in declaration order, so the sandbox exists before cachesDir() is
// read for base.
class LumenStoreTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox;
  fs::path base = platform::files::cachesDir() / "LM";

  // Creates the folder first, because databaseInFolder is given the folder itself. Tests call this
  // again after dropping a handle, which plays the part of the next launch.
  std::shared_ptr<LMDatabase> open() {
    fs::create_directories(base);
    return LMDatabase::databaseInFolder(base);
  }
  // Gives the first column of the first row as text. It gives "(none)" when there are no rows or
  // the first row is empty, and "(not text)" when the cell is not text, so a failed check shows
  // which case happened.
  static std::string first(const platform::Array& rows) {
    return rows.empty() || rows[0].array().empty() ? "(none)" : rows[0][size_t{0}].asString("(not text)");
  }
  // An older store with answers and other files in the SDK folder.
  void writeOldStore(const std::string& version) {
    {
      // The handle is scoped so it is released before the folders and the file below are written,
      // as an earlier launch would leave them.
      auto db = open();
      // Stamps the store with another version, which the next open must notice.
      db->sqlExecute("UPDATE settings SET data=? WHERE id='version'", {Value(version)});
      // Three answers: one value holds a percent sign and one an apostrophe, with skip counts 0, 2
      // and 1, all passed as bound parameters.
      for (const auto& [k, v, n] : std::vector<std::tuple<std::string, std::string, int>>{
               {"age", "30-39", 0}, {"likes", "100% bowling", 2}, {"quote", "it's", 1}})
        db->sqlExecute("INSERT INTO demographicAnswers VALUES(?, ?, ?)", {Value(k), Value(v), Value(n)});
      // A row whose value is NULL, which the rebuild is expected to drop.
      db->sqlExecute("INSERT INTO demographicAnswers VALUES('odd', NULL, 1)");
    }
    // Leftover folders and a file that the rebuild is expected to delete.
    fs::create_directories(base / "Config" / "1_1.0");
    fs::create_directories(base / "Content");
    std::ofstream(base / "Content" / "stale.txt") << "stale";
  }
};

// A fresh folder yields an open store stamped "3.2.1" with an empty answers table, and
// loadFromFile then succeeds on the file just made.
TEST_F(LumenStoreTest, FirstLaunchCreatesTheStore) {
  auto db = open();
  EXPECT_TRUE(db->initialized());
  EXPECT_TRUE(db->isOpen());
  EXPECT_EQ(first(db->sqlExecute("SELECT data FROM settings WHERE id='version'")), "3.2.1");
  EXPECT_TRUE(db->sqlExecute("SELECT * FROM demographicAnswers").empty());
  EXPECT_TRUE(db->loadFromFile());
}

TEST_F(LumenStoreTest, AnotherVersionIsRebuiltKeepingTheDemographicAnswers) {
  auto db = open();
  db->sqlExecute("CREATE TABLE demographicAnswers('key' TEXT PRIMARY KEY, 'value' TEXT, 'skipCount' INTEGER default '0')");
  db.reset();
  // The store is reopened and restamped "3.2.0", holding four answer rows.
  writeOldStore("3.2.0");
  // An old content folder in the documents directory, which the rebuild must also remove.
  fs::create_directories(platform::files::documentsDir() / "LMContent");
  // This open is the next launch: "3.2.0" differs from "3.2.1", so the store is rebuilt.
  db = open();
  EXPECT_EQ(first(db->sqlExecute("SELECT data FROM settings WHERE id='version'")), "3.2.1");
  // Ordered by key: age, likes, odd, quote. With "odd" dropped, index 0 is age, 1 is likes and 2
  // is quote.
  const auto answers = db->sqlExecute("SELECT key, value, skipCount FROM demographicAnswers ORDER BY key");
  ASSERT_EQ(answers.size(), 3u);  // the row whose value is no text is dropped
  EXPECT_EQ(answers[0][1].string(), "30-39");
  EXPECT_EQ(answers[1][1].string(), "100% bowling");
  EXPECT_EQ(answers[1][2].asInt(), 2);
  EXPECT_EQ(answers[2][1].string(), "it's");
  EXPECT_FALSE(fs::exists(base / "Config"));
  EXPECT_FALSE(fs::exists(base / "Content"));
  EXPECT_FALSE(fs::exists(platform::files::documentsDir() / "LMContent"));
}

// Three kinds of junk: plain text, 5000 zero bytes, and the 16-byte SQLite header text followed by
// garbage. The length 23 (16 + 7) is passed so the embedded NUL is kept.
TEST_F(LumenStoreTest, AnUnreadableFileIsRebuilt) {
  for (const std::string& junk : {std::string("not a database at all"), std::string(5000, '\0'),
                                 std::string("SQLite format 3\0garbage", 23)}) {
    fs::create_directories(base);
    // trunc overwrites the file rebuilt in the previous round, so every open meets junk again.
    std::ofstream(base / LMDatabase::kFileName, std::ios::binary | std::ios::trunc) << junk;
    auto db = open();
    EXPECT_EQ(first(db->sqlExecute("SELECT data FROM settings WHERE id='version'")), "3.2.1");
  }
}

TEST_F(LumenStoreTest, RowsKeepTheirTypes) {
  auto db = open();
  // One row holding an integer, a real, a text, a NULL and a blob, each expected back as the
  // matching Value kind.
  const auto rows = db->sqlExecute("SELECT 1, 2.5, 'x', NULL, x'00ff'");
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0].array();
  ASSERT_EQ(row.size(), 5u);
  EXPECT_TRUE(row[0].isInteger());
  EXPECT_EQ(row[0].asInt(), 1);
  EXPECT_EQ(row[1].asDouble(), 2.5);
  EXPECT_EQ(row[2].string(), "x");
  EXPECT_TRUE(row[3].isNull());
  EXPECT_EQ(row[4].data(), (platform::Data{0x00, 0xff}));
  // A statement that fails to prepare answers an empty result rather than throwing.
  EXPECT_TRUE(db->sqlExecute("SELEC nonsense").empty());
  EXPECT_TRUE(db->sqlExecute("SELECT ?", {}).empty());  // a parameter left unbound runs nothing
}

TEST_F(LumenStoreTest, PagesCannotAttachAnotherFile) {
  auto db = open();
  const fs::path other = sandbox.root() / "other.db";
  // The ATTACH text is spliced on purpose. The store must refuse it, so the other file never comes
  // into being.
  db->sqlExecute("ATTACH DATABASE '" + other.string() + "' AS other");
  EXPECT_FALSE(fs::exists(other));
  // Loading an extension is refused as well, which shows as an empty result.
  EXPECT_TRUE(db->sqlExecute("SELECT load_extension('/nowhere')").empty());
}

TEST_F(LumenStoreTest, RecordsAreWrittenWithBoundValues) {
  auto db = open();
  // A DB worker is wired to the store, so the record calls below run on its thread.
  LMAsyncCommandManager worker(std::make_shared<LMDBQueryQueue>(), "LMDBQueryManager thread");
  db->setDbQueryManager(&worker);
  int done = 0;
  // Counts completions. The false means results are not passed, so only the call itself is
  // counted.
  auto count = LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults([&](const LMResult&) { ++done; }, false);
  // The six accepted calls from here to the remove each complete once, so done ends at 6.
  ASSERT_TRUE(db->createTableCallbackContext("records", count));
  // The record ID and the value hold quotes, a semicolon and comment marks. Since they are bound,
  // they must be stored verbatim.
  ASSERT_TRUE(db->setRecordIDTableStringCallbackContext("o'clock", "records", "it's \"quoted\"; DROP TABLE records; --", count));
  ASSERT_TRUE(db->setRecordIDTableNumberCallbackContext("n", "records", -42, count));
  ASSERT_TRUE(db->setRecordIDTableDataCallbackContext("d", "records", platform::Data{0, 1, 2, 255}, count));
  ASSERT_TRUE(db->setRecordIDTableStringCallbackContext("gone", "records", "x", count));
  ASSERT_TRUE(db->removeRecordIDTableCallbackContext("gone", "records", count));
  // Table names cannot be bound: anything but a plain name is refused outright.
  EXPECT_FALSE(db->setRecordIDTableStringCallbackContext("a", "records; DROP TABLE settings", "x", count));
  // A space makes the name not a plain one.
  EXPECT_FALSE(db->createTableCallbackContext("x y", count));

  std::map<std::string, LMResult> fetched;
  // keep(key) gives a callback that stores the result under key. A null result pointer is stored
  // as "(own)", so a missing record can be told from an empty one.
  auto keep = [&](const std::string& key) {
    return [&fetched, key](const LMResult* r) { fetched[key] = r ? *r : LMResult(Value("(own)")); };
  };
  db->fetchStringForRecordIDTableCallbackInvocation("o'clock", "records", keep("string"));
  db->fetchNumberForRecordIDTableCallbackInvocation("n", "records", keep("number"));
  db->fetchDataForRecordIDTableCallbackInvocation("d", "records", keep("data"));
  // This record was removed above, so its fetch is expected to come back null and be stored as
  // "(own)".
  db->fetchStringForRecordIDTableCallbackInvocation("gone", "records", keep("missing"));
  // Results arrive on the main loop, so it is pumped until all four fetches have answered.
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    platform::RunLoop::main().pumpUntilIdle(1);
    return fetched.size() == 4;
  }));
  EXPECT_EQ(done, 6);
  EXPECT_EQ(fetched["string"]->string(), "it's \"quoted\"; DROP TABLE records; --");
  EXPECT_EQ(fetched["number"]->asInt(), -42);
  EXPECT_EQ(fetched["data"]->data(), (platform::Data{0, 1, 2, 255}));
  EXPECT_EQ(fetched["missing"]->string(), "(own)");
  // The settings table survives the statement-like text that was stored.
  EXPECT_EQ(first(db->sqlExecute("SELECT data FROM settings WHERE id='version'")), "3.2.1");
  // worker is destroyed before db at the end of scope (reverse declaration order), so the store's
  // pointer to it is cleared first.
  db->setDbQueryManager(nullptr);
}

}  // namespace
