#include "ads/lumen/store/LMDatabase.h"

#include <sqlite3.h>

#include <cstdio>
#include <system_error>

#include "ads/lumen/core/LMBase64.h"
#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDBQuery.h"
#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/runloop/clock.h"

namespace fs = std::filesystem;

namespace {

// Set while a page's own statement is prepared on this thread.
thread_local bool t_pageStatement = false;

// How often (virtual machine steps) a statement checks its time and quit.
constexpr int kProgressSteps = 1000;
// What one value of a row costs besides its bytes, as a page's answer counts it.
constexpr size_t kValueBytes = 16;

// Pragmas a page may ask (without a value): they only read.
bool isReadingPragma(const char* name) {
  static const char* const kReading[] = {"table_info", "table_xinfo", "table_list", "index_list", "index_info",
                                         "index_xinfo", "foreign_key_list", "user_version", "schema_version",
                                         "page_count", "page_size", "freelist_count", "encoding", "collation_list",
                                         "function_list", "pragma_list", "database_list", "data_version"};
  if (!name) return false;
  for (const char* reading : kReading)
    if (sqlite3_stricmp(name, reading) == 0) return true;
  return false;
}

// Pages run SQL of their own: another database file may not be attached,
// and a page's pragma may not change the file (journal, sync, schema
// writing, size limits...): only reading pragmas without a value pass.
int authorizer(void*, int action, const char* a1, const char* a2, const char*, const char*) {
  // ATTACH and DETACH are denied for every statement, not only for a page's.
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_PRAGMA && t_pageStatement && (a2 != nullptr || !isReadingPragma(a1))) return SQLITE_DENY;
  return SQLITE_OK;
}

bool bindValue(sqlite3_stmt* stmt, int index, const platform::Value& v) {
  switch (v.type()) {
    case platform::Value::Type::Null: return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    case platform::Value::Type::Bool:
    // Booleans are bound through asInt() as integers.
    case platform::Value::Type::Integer: return sqlite3_bind_int64(stmt, index, v.asInt()) == SQLITE_OK;
    case platform::Value::Type::Real: return sqlite3_bind_double(stmt, index, v.asDouble()) == SQLITE_OK;
    case platform::Value::Type::String:
      return sqlite3_bind_text(stmt, index, v.string().data(), static_cast<int>(v.string().size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
    case platform::Value::Type::Data:
      return sqlite3_bind_blob(stmt, index, v.data().data(), static_cast<int>(v.data().size()), SQLITE_TRANSIENT) ==
             SQLITE_OK;
    // Any other type fails the bind, and run() then returns no rows without stepping.
    default: return false;
  }
}

platform::Value columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return platform::Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: return platform::Value(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // The length comes from sqlite3_column_bytes, read after the text, so text with embedded NUL
      // bytes keeps its full length.
      return platform::Value(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      const int n = sqlite3_column_bytes(stmt, i);
      // An empty blob can give a null pointer; it becomes empty Data.
      return platform::Value(bytes ? platform::Data(bytes, bytes + n) : platform::Data());
    }
    // SQLITE_NULL becomes a default Value.
    default: return platform::Value();
  }
}

// The first value of the first row, if any.
const platform::Value* firstValue(const LMResult& rows) {
  // rows is an array of rows, each an array of column values, as run() builds them.
  if (!rows || !rows->isArray() || rows->array().empty()) return nullptr;
  const platform::Value& row = rows->array()[0];
  if (!row.isArray() || row.array().empty()) return nullptr;
  return &row.array()[0];
}

}  // namespace

std::shared_ptr<LMDatabase> LMDatabase::databaseInFolder(const fs::path& baseDir) {
  // Made through a shared_ptr because queue() hands shared_from_this() to each query.
  std::shared_ptr<LMDatabase> db(new LMDatabase(baseDir));
  db->init();
  return db;
}

LMDatabase::~LMDatabase() { close(); }

void LMDatabase::init() {
  if (initialized_) return;
  // A missing or unreadable file, or one whose stored version differs, is rebuilt by flush().
  if (!loadFromFile()) flush();
  initialized_ = true;
}

bool LMDatabase::isOpen() const {
  std::lock_guard<std::mutex> lock(handleLock_);
  return database_ != nullptr;
}

bool LMDatabase::open() {
  // Closing first makes open() a reopen when a handle is already held.
  close();
  const fs::path file = baseDir_ / kFileName;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // An existing file over the cap is not opened. A missing file makes file_size set ec, and the
  // file is then created.
  if (!ec && size > kMaxStoreBytes) return false;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // The handle is closed even on failure, because SQLite may allocate one anyway; closing a null
    // handle does nothing.
    sqlite3_close(db);
    return false;
  }
  sqlite3_set_authorizer(db, authorizer, nullptr);
  // Disables loading extensions, so SQL run on this handle cannot load one.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, lumen::limits::kMaxStoreValueBytes);
  sqlite3_busy_timeout(db, lumen::limits::kStoreBusyMilliseconds);
  // Checks a page statement's time and quit every so many steps.
  sqlite3_progress_handler(db, kProgressSteps, progress, this);
  std::lock_guard<std::mutex> lock(handleLock_);
  // run() steps statements holding only handleLock_, and interrupt() takes only interruptLock_;
  // setting the handle under both keeps interrupt() from seeing it half set.
  std::lock_guard<std::mutex> handle(interruptLock_);
  database_ = db;
  return true;
}

void LMDatabase::close() {
  std::lock_guard<std::mutex> lock(handleLock_);
  if (!database_) return;
  // Takes the locks in the same order as open() (handleLock_ first), so the two cannot deadlock
  // against each other.
  std::lock_guard<std::mutex> handle(interruptLock_);
  if (sqlite3_close(database_) != SQLITE_OK)
    platform::logDiag("lumen", "ERROR: failed to close database with message '%s'.", sqlite3_errmsg(database_));
  database_ = nullptr;
}

int LMDatabase::progress(void* database) {
  auto* self = static_cast<LMDatabase*>(database);
  // A nonzero return makes SQLite abort the statement with SQLITE_INTERRUPT, which run() turns
  // into an error for a page.
  if (self->interrupted_) return 1;
  const double deadline = self->statementDeadline_;
  // A deadline of 0 means no time limit; run() sets one only for page statements.
  return deadline > 0 && platform::Clock::shared().monotonicSeconds() >= deadline ? 1 : 0;
}

void LMDatabase::interrupt() {
  // Set before taking the lock and never cleared here, so the running statement stops at its next
  // progress check and every later run() returns no rows at once.
  interrupted_ = true;
  std::lock_guard<std::mutex> handle(interruptLock_);
  if (database_) sqlite3_interrupt(database_);
}

bool LMDatabase::loadFromFile() {
  if (!open()) return false;
  // The store may not grow past its cap (the page size is fixed by then).
  const auto pageSize = sqlExecute("PRAGMA page_size");
  const int64_t page = !pageSize.empty() && !pageSize[0].array().empty() ? pageSize[0][0].asInt(4096) : 4096;
  // If, for example, the cap were 1,048,576 bytes with 4096-byte pages, the file could grow to at
  // most 256 pages.
  sqlExecute("PRAGMA max_page_count = " + std::to_string(kMaxStoreBytes / static_cast<uint64_t>(page > 0 ? page : 4096)));
  // Wrapping the plain Array in an LMResult lets firstValue() read it. A file without a settings
  // table fails to prepare and gives no rows, so the load fails.
  const LMResult rows = platform::Value(sqlExecute("SELECT data FROM settings WHERE id='version'"));
  const platform::Value* v = firstValue(rows);
  return v && v->isString() && v->string() == kStoreVersion;
}

bool LMDatabase::initialize() {
  if (!open()) return false;
  // A new file is given its page cap assuming 4096-byte pages.
  sqlExecute("PRAGMA max_page_count = " + std::to_string(kMaxStoreBytes / 4096));
  sqlExecute("CREATE TABLE settings ('id' TEXT PRIMARY KEY, 'data' BLOB)");
  // The version is bound as a parameter, not spliced into the SQL.
  sqlExecute("INSERT OR REPLACE INTO settings(id, data) VALUES('version', ?)", {platform::Value(kStoreVersion)});
  return true;
}

bool LMDatabase::flush() {
  std::error_code ec;
  const fs::path documents = platform::files::documentsDir();
  // Errors go into ec and are ignored, so a missing entry does not stop the rebuild.
  for (const char* old : {"lumendb.sql", "boot.js", "client.js", "LMContent", "LM"}) fs::remove_all(documents / old, ec);
  const fs::path library = platform::files::libraryDir();
  fs::remove_all(library / "Cookies" / "Cookies.plist", ec);

  // A damaged or foreign file gives no rows here; that is all it loses.
  const platform::Array answers = sqlExecute("SELECT * FROM demographicAnswers");
  close();

  // Everything in baseDir_ is removed, not only the store file.
  fs::remove_all(baseDir_, ec);
  fs::create_directories(baseDir_, ec);
  if (!initialize()) return false;
  sqlExecute("CREATE TABLE demographicAnswers('key' TEXT PRIMARY KEY, 'value' TEXT, 'skipCount' INTEGER default '0')");
  for (const platform::Value& row : answers) {
    // Each kept row must be key, value and skip count, with key and value as strings; any other
    // row is dropped.
    if (!row.isArray() || row.count() != 3) continue;
    const platform::Value& key = row[size_t{0}];
    const platform::Value& value = row[1];
    const platform::Value& skip = row[2];
    if (!key.isString() || !value.isString()) continue;
    int64_t skipCount;
    if (skip.isNumber()) {
      skipCount = skip.asInt();
    } else if (skip.isString()) {
      // atoll reads leading digits: "3x" gives 3 and "abc" gives 0.
      skipCount = std::atoll(skip.string().c_str());
    } else {
      continue;
    }
    sqlExecute("INSERT INTO demographicAnswers VALUES(?, ?, ?)",
               {key, value, platform::Value(static_cast<long long>(static_cast<int>(skipCount)))});
  }
  return true;
}

// The limits and findings of one page statement: whether rows are kept, the bytes counted so far,
// and why the statement was stopped.
struct LMDatabase::Bounds {
  bool collectRows = true;
  size_t bytes = 0;
  std::optional<std::string> error;
};

platform::Array LMDatabase::sqlExecute(std::string_view statement, const platform::Array& parameters) {
  return run(statement, parameters, nullptr);
}

platform::Array LMDatabase::run(std::string_view statement, const platform::Array& parameters, Bounds* bounds) {
  platform::Array rows;
  // The lock serialises statements on the handle and keeps close() from freeing it while a
  // statement steps.
  std::lock_guard<std::mutex> lock(handleLock_);
  // Once interrupt() has been called, every statement returns no rows without running.
  if (!database_ || interrupted_) return rows;
  // A page's statement has its time from when it holds the store, and no
  // other statement runs under that time.
  struct Deadline {
    std::atomic<double>& at;
    // Only page statements get a deadline; the destructor resets it to 0 on each return, so the
    // next statement runs untimed.
    Deadline(std::atomic<double>& a, bool set) : at(a) {
      if (set) at = platform::Clock::shared().monotonicSeconds() + kPageSeconds;
    }
    ~Deadline() { at = 0; }
  } deadline(statementDeadline_, bounds != nullptr);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Only the first statement in the text is compiled and run.
  if (sqlite3_prepare_v2(database_, statement.data(), static_cast<int>(statement.size()), &stmt, &tail) != SQLITE_OK ||
      !stmt) {
    sqlite3_finalize(stmt);
    return rows;
  }
  // The parameter count must match exactly: "WHERE id=?" given two values returns no rows without
  // running.
  bool bound = sqlite3_bind_parameter_count(stmt) == static_cast<int>(parameters.size());
  for (size_t i = 0; bound && i < parameters.size(); ++i) bound = bindValue(stmt, static_cast<int>(i + 1), parameters[i]);
  if (!bound) {
    sqlite3_finalize(stmt);
    return rows;
  }
  const int columns = sqlite3_column_count(stmt);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // With collectRows false, every row is still stepped (so writes and the time limit apply), but
    // none is kept or counted.
    if (bounds && !bounds->collectRows) continue;
    // Checked before building a row, so the row that would exceed kMaxPageRows stops the statement
    // with an error.
    if (bounds && rows.size() >= kMaxPageRows) {
      bounds->error = "more than " + std::to_string(kMaxPageRows) + " rows (kMaxPageSqlRows)";
      break;
    }
    platform::Array row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
      // Each value costs kValueBytes plus its bytes: a row of a 10-byte and a 100-byte text counts
      // 16+10+16+100 = 142.
      if (bounds) bounds->bytes += kValueBytes + static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      row.push_back(columnValue(stmt, i));
    }
    // The row that crosses the byte cap is counted but never kept.
    if (bounds && bounds->bytes > kMaxPageResultBytes) {
      bounds->error = "an answer over " + std::to_string(kMaxPageResultBytes) + " bytes (kMaxPageSqlResultBytes)";
      break;
    }
    rows.emplace_back(std::move(row));
  }
  // SQLITE_INTERRUPT comes from the progress handler's deadline or from interrupt(); interrupted_
  // tells which of the two messages applies.
  if (bounds && !bounds->error && rc == SQLITE_INTERRUPT) {
    char why[64];
    std::snprintf(why, sizeof why, "longer than %g s (kPageSqlSeconds)", kPageSeconds);
    bounds->error = interrupted_ ? "the store is closing" : why;
  }
  sqlite3_finalize(stmt);
  // A stopped page statement hands back only its error, never partial rows.
  if (bounds && bounds->error) rows.clear();
  return rows;
}

LMDatabase::PageResult LMDatabase::sqlExecuteFromPage(std::string_view statement, bool collectRows) {
  struct PageStatement {
    // The thread-local flag tells the authorizer, which runs on this thread during prepare, that
    // the statement is a page's. The scope object clears the flag on any exit.
    PageStatement() { t_pageStatement = true; }
    ~PageStatement() { t_pageStatement = false; }
  };
  Bounds bounds;
  bounds.collectRows = collectRows;
  PageResult result;
  {
    PageStatement scope;
    result.rows = run(statement, {}, &bounds);
  }
  result.error = std::move(bounds.error);
  if (result.error) platform::logDiag("lumen", "a page's SQL statement was stopped: %s", result.error->c_str());
  return result;
}

bool LMDatabase::isPlainIdentifier(std::string_view name) {
  // Table names are spliced into SQL, so only letters, digits and underscores pass, and not with a
  // leading digit: "ads_2" passes, while "2ads", "ads-2" and "" fail.
  if (name.empty() || name.size() > lumen::limits::kMaxIdentifierLength) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool LMDatabase::queue(std::string statement, platform::Array parameters, std::shared_ptr<LMCallbackContext> context) {
  // Returns false without a query manager; nothing is queued then.
  if (!dbQueryManager_) return false;
  dbQueryManager_->sendAsyncCommand(
      LMDBQuery::queryWithQueryCallbackContext(shared_from_this(), std::move(statement), std::move(parameters),
                                               std::move(context)));
  return true;
}

bool LMDatabase::createTableCallbackContext(const std::string& table, std::shared_ptr<LMCallbackContext> context) {
  if (!isPlainIdentifier(table)) return false;
  return queue("CREATE TABLE " + table + " ('id' TEXT PRIMARY KEY, 'data' BLOB)", {}, std::move(context));
}

bool LMDatabase::dropTableCallbackContext(const std::string& table, std::shared_ptr<LMCallbackContext> context) {
  if (!isPlainIdentifier(table)) return false;
  return queue("DROP TABLE " + table, {}, std::move(context));
}

bool LMDatabase::setRecordIDTableStringCallbackContext(const std::string& recordID, const std::string& table,
                                                       const std::string& value,
                                                       std::shared_ptr<LMCallbackContext> context) {
  if (!isPlainIdentifier(table)) return false;
  return queue("INSERT OR REPLACE INTO " + table + " (data, id) VALUES(?, ?)", {platform::Value(value), platform::Value(recordID)},
               std::move(context));
}

bool LMDatabase::setRecordIDTableNumberCallbackContext(const std::string& recordID, const std::string& table,
                                                       int64_t value, std::shared_ptr<LMCallbackContext> context) {
  if (!isPlainIdentifier(table)) return false;
  return queue("INSERT OR REPLACE INTO " + table + " (data, id) VALUES(?, ?)",
               {platform::Value(static_cast<long long>(value)), platform::Value(recordID)}, std::move(context));
}

bool LMDatabase::setRecordIDTableDataCallbackContext(const std::string& recordID, const std::string& table,
                                                     const platform::Data& value,
                                                     std::shared_ptr<LMCallbackContext> context) {
  // Binary data is stored as base64 text, which invokeFetchDataForRecordIDCallbackResults decodes.
  return setRecordIDTableStringCallbackContext(recordID, table, LMBase64::base64StringWithData(value),
                                               std::move(context));
}

bool LMDatabase::removeRecordIDTableCallbackContext(const std::string& recordID, const std::string& table,
                                                    std::shared_ptr<LMCallbackContext> context) {
  if (!isPlainIdentifier(table)) return false;
  return queue("DELETE FROM " + table + " WHERE id=?", {platform::Value(recordID)}, std::move(context));
}

bool LMDatabase::fetch(const std::string& recordID, const std::string& table, LMInvocation invocation,
                       void (*invoke)(const LMInvocation&, const LMResult&)) {
  if (!isPlainIdentifier(table)) return false;
  std::shared_ptr<LMCallbackContext> context;
  // With no invocation the context stays null: the query still runs, and deliver() drops its
  // result.
  if (invocation)
    context = LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
        [invocation = std::move(invocation), invoke](const LMResult& rows) { invoke(invocation, rows); }, true);
  return queue("SELECT data FROM " + table + " WHERE id=?", {platform::Value(recordID)}, std::move(context));
}

bool LMDatabase::fetchDataForRecordIDTableCallbackInvocation(const std::string& recordID, const std::string& table,
                                                             LMInvocation invocation) {
  return fetch(recordID, table, std::move(invocation), invokeFetchDataForRecordIDCallbackResults);
}

bool LMDatabase::fetchNumberForRecordIDTableCallbackInvocation(const std::string& recordID, const std::string& table,
                                                               LMInvocation invocation) {
  return fetch(recordID, table, std::move(invocation), invokeFetchNumberForRecordIDCallbackResults);
}

bool LMDatabase::fetchStringForRecordIDTableCallbackInvocation(const std::string& recordID, const std::string& table,
                                                               LMInvocation invocation) {
  return fetch(recordID, table, std::move(invocation), invokeFetchStringForRecordIDCallbackResults);
}

void LMDatabase::invokeFetchDataForRecordIDCallbackResults(const LMInvocation& invocation, const LMResult& rows) {
  if (!invocation) return;
  if (const platform::Value* v = firstValue(rows)) {
    // A string value is decoded from base64, a blob is passed as it is, and any other type becomes
    // empty data.
    const LMResult data = platform::Value(v->isString() ? LMBase64::dataWithBase64String(v->string())
                                                        : (v->isData() ? v->data() : platform::Data()));
    invocation(&data);
  } else {
    // No row (a missing record, or a query that failed) passes null, so the caller's own last
    // argument stands.
    invocation(nullptr);
  }
}

void LMDatabase::invokeFetchNumberForRecordIDCallbackResults(const LMInvocation& invocation, const LMResult& rows) {
  if (!invocation) return;
  if (const platform::Value* v = firstValue(rows)) {
    const LMResult value = *v;
    invocation(&value);
  } else {
    invocation(nullptr);
  }
}

void LMDatabase::invokeFetchStringForRecordIDCallbackResults(const LMInvocation& invocation, const LMResult& rows) {
  // Strings unpack the same way as numbers: the first value is passed whatever its type.
  invokeFetchNumberForRecordIDCallbackResults(invocation, rows);
}
