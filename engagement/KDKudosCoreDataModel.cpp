#include "engagement/KDKudosCoreDataModel.h"

#include <string>

#include "platform/storage/sqlite_database.h"

namespace {

constexpr const char* kSchema = R"SQL(
    CREATE TABLE IF NOT EXISTS Session (
      id INTEGER PRIMARY KEY,
      startTime REAL NOT NULL,
      endTime REAL,
      localSessionId TEXT NOT NULL,
      serverSessionId TEXT,
      deviceData TEXT
    );
    CREATE TABLE IF NOT EXISTS Request (
      id INTEGER PRIMARY KEY,
      urlString TEXT,
      eventName TEXT,
      postData TEXT,
      userInfo TEXT,
      requestID TEXT,
      requestMethod TEXT,
      timeStamp REAL,
      lastSent REAL,
      priority INTEGER,
      dbSig TEXT,
      extraString1 TEXT,
      extraString2 TEXT,
      extraInt1 INTEGER,
      extraInt2 INTEGER,
      session INTEGER NOT NULL REFERENCES Session(id) ON DELETE CASCADE
    );
    CREATE INDEX IF NOT EXISTS Request_requestID ON Request(requestID);
    CREATE INDEX IF NOT EXISTS Request_timeStamp ON Request(timeStamp);
    CREATE INDEX IF NOT EXISTS Request_lastSent ON Request(lastSent);
    CREATE INDEX IF NOT EXISTS Request_priority ON Request(priority);
    CREATE INDEX IF NOT EXISTS Request_session ON Request(session);
  )SQL";

// Every table's columns, keys, links to other tables and indexes, and every
// other object in the file: two files that agree here take the same statements.
std::optional<std::string> shapeOf(platform::storage::SqliteDatabase& db) {
  return db.queryText(R"SQL(
    SELECT group_concat(x, ';') FROM (
      SELECT 'o ' || type || ' ' || name || ' ' || tbl_name AS x FROM sqlite_master WHERE name NOT LIKE 'sqlite_stat%'
      UNION ALL
      SELECT 'c ' || m.name || ' ' || c.cid || ' ' || c.name || ' ' || upper(c.type) || ' ' || c."notnull" || ' ' ||
             c.pk || ' ' || ifnull(c.dflt_value, '-')
        FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type = 'table'
      UNION ALL
      SELECT 'f ' || m.name || ' ' || f."from" || '>' || f."table" || '.' || ifnull(f."to", '-') || ' ' || f.on_delete
        FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table'
      UNION ALL
      SELECT 'i ' || m.name || ' ' || i.name || ' ' || i."unique" || ' ' || i.partial || ' ' || ifnull(k.name, '-')
        FROM sqlite_master m, pragma_index_list(m.name) i, pragma_index_info(i.name) k WHERE m.type = 'table'
      ORDER BY x)
  )SQL");
}

// The shape our schema gives an empty file, worked out once.
const std::optional<std::string>& expectedShape() {
  static const std::optional<std::string> shape = []() -> std::optional<std::string> {
    auto db = platform::storage::SqliteDatabase::open(":memory:");
    if (!db || !db->exec(kSchema)) return std::nullopt;
    return shapeOf(*db);
  }();
  return shape;
}

}  // namespace

std::optional<std::string> KDKudosCoreDataModel::applySchema(platform::storage::SqliteDatabase& db) {
  // Deleted pages go back to the file system at once: the file shrinks as
  // requests drain.
  if (!db.exec("PRAGMA auto_vacuum = FULL")) return db.lastError();
  // One write-ahead log sync per checkpoint rather than per stored request: a
  // crash of the game loses nothing; only a power cut may lose the last few.
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = NORMAL");
  if (!db.exec(kSchema)) return db.lastError();
  // Tables that exist already must be laid out as ours: a damaged file can keep
  // its id and pass the integrity check with a column or key mangled, and then
  // no request could be stored.
  const auto& expected = expectedShape();
  if (!expected || shapeOf(db) != expected) return "tables are not laid out as a request store";
  if (!db.exec("PRAGMA application_id = " + std::to_string(kApplicationId)) ||
      !db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)) || !db.exec("PRAGMA foreign_keys = ON"))
    return db.lastError();
  return std::nullopt;
}
