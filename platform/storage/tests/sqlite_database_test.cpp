/*
 * Checks SqliteDatabase and SqliteStatement against real files in a temporary folder: bound text
 * round-trips byte for byte, empty optionals and bindNull store NULL that the optional getters
 * return as empty, and a non-database file, bad SQL, an unopenable path and an uncommitted
 * Transaction all end in answers rather than crashes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/storage/sqlite_database.h"
#include "platform/testing/temp_dir.h"

using platform::storage::SqliteDatabase;
using platform::storage::SqliteStatement;

TEST(SqliteDatabase, BoundTextIsStoredVerbatimAndNullsSurvive) {
  platform::testutil::TempDir dir;
  auto db = SqliteDatabase::open(dir.path() / "t.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(a TEXT, b REAL, c INTEGER)"));
  auto ins = db->prepare("INSERT INTO t(a, b, c) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(ins);
  // Quotes, a statement separator, a comment marker, a newline and a two-byte UTF-8 character:
  // bound as a parameter it must come back unchanged and leave the table in place.
  const std::string hostile = "x'); DROP TABLE t; --\n\xC3\xA9";
  EXPECT_TRUE(ins->bind(1, std::string_view(hostile)).bind(2, 2.5).bind(3, int64_t{7}).run());
  ins->reset();
  EXPECT_TRUE(ins->bind(1, std::optional<std::string>{}).bind(2, std::optional<double>{}).bindNull(3).run());
  // The fresh table's two inserts get rowids 1 and 2.
  EXPECT_EQ(2, db->lastInsertRowId());

  auto sel = db->prepare("SELECT a, b, c FROM t ORDER BY rowid");
  ASSERT_EQ(SqliteStatement::Step::Row, sel->step());
  EXPECT_EQ(hostile, sel->text(0));
  EXPECT_DOUBLE_EQ(2.5, sel->real(1));
  EXPECT_EQ(7, sel->int64(2));
  ASSERT_EQ(SqliteStatement::Step::Row, sel->step());
  EXPECT_FALSE(sel->optionalText(0));
  EXPECT_FALSE(sel->optionalReal(1));
  EXPECT_FALSE(sel->optionalInt64(2));
  EXPECT_EQ(SqliteStatement::Step::Done, sel->step());
  EXPECT_EQ(2, db->queryInt("SELECT count(*) FROM t").value_or(-1));
}

TEST(SqliteDatabase, FailuresAreAnswersNotCrashes) {
  platform::testutil::TempDir dir;
  {
    // 3000 bytes of text carry no SQLite header, so the first statement on this file fails.
    std::ofstream(dir.path() / "junk.sqlite") << std::string(3000, 'j');
  }
  auto db = SqliteDatabase::open(dir.path() / "junk.sqlite");
  ASSERT_TRUE(db);  // opening reads nothing yet
  EXPECT_FALSE(db->queryInt("SELECT count(*) FROM sqlite_master"));
  // Masking the extended code with 0xff leaves its primary result code.
  EXPECT_EQ(26 /* SQLITE_NOTADB */, db->lastErrorCode() & 0xff);
  EXPECT_FALSE(db->prepare("SELEC nonsense"));

  // SQLite does not create missing folders, so a file below one cannot be opened.
  EXPECT_FALSE(SqliteDatabase::open(dir.path() / "missing" / "x.sqlite"));

  auto good = SqliteDatabase::open(dir.path() / "ok.sqlite");
  ASSERT_TRUE(good->exec("CREATE TABLE t(a)"));
  {
    SqliteDatabase::Transaction tx(*good);
    ASSERT_TRUE(tx.isOpen());
    good->exec("INSERT INTO t VALUES (1)");
  }  // not committed: rolled back
  // 0, not 1: the scoped transaction's destructor rolled the insert back.
  EXPECT_EQ(0, good->queryInt("SELECT count(*) FROM t").value_or(-1));
  SqliteDatabase::Transaction tx(*good);
  good->exec("INSERT INTO t VALUES (1)");
  EXPECT_TRUE(tx.commit());
  EXPECT_EQ(1, good->queryInt("SELECT count(*) FROM t").value_or(-1));
}
