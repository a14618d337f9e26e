/*
 * Wraps the SQLite C API in two owning classes: SqliteDatabase holds one connection and compiles
 * SQL into SqliteStatement objects, each owning its compiled statement and finalizing it when
 * destroyed. A statement is used by binding, stepping with step() or run(), reading columns while
 * the last step gave Row, then reset() before binding again. A failed bind is remembered and turns
 * the next step into Error, so chained binds need no checks. No call throws: failures come back as
 * false, Error, an empty pointer or an empty optional.
 */
#include "platform/storage/sqlite_database.h"

#include <sqlite3.h>

namespace platform::storage {

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view's storage need not outlive the call;
  // the explicit length keeps embedded NUL bytes and needs no terminator.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    bindFailed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement::Step SqliteStatement::step() {
  // A bind failure is reported here rather than at the bind, so the statement never runs with a
  // parameter left unbound.
  if (bindFailed_) return Step::Error;
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return Step::Row;
    case SQLITE_DONE:
      return Step::Done;
    default:
      return Step::Error;
  }
}

// Steps past every row, discarding them; an Error at any point, including one from an earlier
// failed bind, ends the loop and gives false.
bool SqliteStatement::run() {
  Step s;
  while ((s = step()) == Step::Row) {
  }
  return s == Step::Done;
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps earlier bindings, so they are cleared too: a parameter not bound again
  // then runs as NULL instead of its last value.
  sqlite3_clear_bindings(stmt_);
  bindFailed_ = false;
}

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t SqliteStatement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string SqliteStatement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  // sqlite3_column_text gives null for a NULL column, which becomes an empty string here;
  // optionalText is the way to tell NULL from empty text.
  if (!p) return {};
  // The byte count is taken after the text call, so it measures the UTF-8 form just produced and
  // keeps embedded NULs.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<double> SqliteStatement::optionalReal(int column) const {
  if (isNull(column)) return std::nullopt;
  return real(column);
}

std::optional<int64_t> SqliteStatement::optionalInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

int SqliteStatement::columnCount() const { return sqlite3_column_count(stmt_); }

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& path, std::string* error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; its message is more specific
    // than the bare code's, and the handle must still be closed (closing null does nothing).
    if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // Extended codes let lastErrorCode() tell failure kinds apart; the busy timeout retries a locked
  // file for up to 2000 ms before a statement fails with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 2000);
  return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db, path));
}

// close_v2 defers the close while statements from this connection are still unfinalized, so a
// statement may outlive its database object.
SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

bool SqliteDatabase::exec(std::string_view sql) {
  const std::string text(sql);
  return sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::unique_ptr<SqliteStatement> SqliteDatabase::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Empty or comment-only SQL compiles to no statement with SQLITE_OK, so the null check makes
  // that a failure too; only the first statement in sql is compiled.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return std::unique_ptr<SqliteStatement>(new SqliteStatement(stmt));
}

std::optional<int64_t> SqliteDatabase::queryInt(std::string_view sql) {
  auto st = prepare(sql);
  // Only the first row is read; the statement is finalized as st leaves scope, and NULL, no row
  // and an error all give empty.
  if (!st || st->step() != SqliteStatement::Step::Row || st->isNull(0)) return std::nullopt;
  return st->int64(0);
}

std::optional<std::string> SqliteDatabase::queryText(std::string_view sql) {
  auto st = prepare(sql);
  if (!st || st->step() != SqliteStatement::Step::Row || st->isNull(0)) return std::nullopt;
  return st->text(0);
}

int64_t SqliteDatabase::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
int SqliteDatabase::changes() const { return sqlite3_changes(db_); }
std::string SqliteDatabase::lastError() const { return sqlite3_errmsg(db_); }
int SqliteDatabase::lastErrorCode() const { return sqlite3_extended_errcode(db_); }

}  // namespace platform::storage
