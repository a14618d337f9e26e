#include "engagement/KDKudosCoreDataModel.h"

#include <string>

#include "platform/storage/sqlite_database.h"

std::optional<std::string> KDKudosCoreDataModel::applySchema(platform::storage::SqliteDatabase& db) {
  // Deleted pages go back to the file system at once: the file shrinks as
  // requests drain.
  if (!db.exec("PRAGMA auto_vacuum = FULL")) return db.lastError();
  // One write-ahead log sync per checkpoint rather than per stored request: a
  // crash of the game loses nothing; only a power cut may lose the last few.
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = NORMAL");
  static const char* kSchema = R"SQL(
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
  if (!db.exec(kSchema)) return db.lastError();
  // Tables that exist already must have every column (a damaged file can keep
  // its id and pass the integrity check with a column name mangled).
  if (!db.prepare("SELECT id, startTime, endTime, localSessionId, serverSessionId, deviceData FROM Session LIMIT 0") ||
      !db.prepare("SELECT id, urlString, eventName, postData, userInfo, requestID, requestMethod, timeStamp, lastSent, "
                  "priority, dbSig, extraString1, extraString2, extraInt1, extraInt2, session FROM Request LIMIT 0"))
    return db.lastError();
  // Nor may a request's link to its session point elsewhere: no request could be stored.
  if (db.queryText("SELECT group_concat(\"table\" || '.' || \"from\" || '>' || \"to\", ',') "
                   "FROM pragma_foreign_key_list('Request')") != "Session.session>id")
    return "requests are not linked to sessions";
  if (!db.exec("PRAGMA application_id = " + std::to_string(kApplicationId)) ||
      !db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)) || !db.exec("PRAGMA foreign_keys = ON"))
    return db.lastError();
  return std::nullopt;
}
