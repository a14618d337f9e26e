#pragma once
// SQLite: one connection per store, statements with bound parameters only.
// Every failure is an answer (false, empty), never an exception, so a store
// can decide what to do with a damaged file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::storage {

class SqliteStatement {
 public:
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are numbered from 1, as in SQL.
  SqliteStatement& bindNull(int index);
  SqliteStatement& bind(int index, int64_t value);
  SqliteStatement& bind(int index, double value);
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  SqliteStatement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  SqliteStatement& bind(int index, const std::optional<std::string>& text);  // empty binds NULL
  SqliteStatement& bind(int index, const std::optional<double>& value);
  SqliteStatement& bind(int index, const std::optional<int64_t>& value);

  enum class Step { Row, Done, Error };
  Step step();
  // Runs to the end; false on an error (or a bind that failed).
  bool run();
  // Ready to run again with new bindings.
  void reset();

  // Columns are numbered from 0.
  bool isNull(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::optional<double> optionalReal(int column) const;
  std::optional<int64_t> optionalInt64(int column) const;
  int columnCount() const;

 private:
  friend class SqliteDatabase;
  SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
  bool bindFailed_ = false;
};

class SqliteDatabase {
 public:
  // Opens or creates the file. Empty with `error` set when SQLite refuses it.
  // Opening does not read the file: a damaged one shows on the first statement.
  static std::unique_ptr<SqliteDatabase> open(const std::filesystem::path& path, std::string* error = nullptr);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Fixed SQL of our own (no outside values); several statements allowed.
  bool exec(std::string_view sql);
  // Empty when the SQL does not compile (see lastError()).
  std::unique_ptr<SqliteStatement> prepare(std::string_view sql);

  // The first column of the first row of a fixed query, if any.
  std::optional<int64_t> queryInt(std::string_view sql);
  std::optional<std::string> queryText(std::string_view sql);

  int64_t lastInsertRowId() const;
  int changes() const;
  std::string lastError() const;
  // The extended result code of the last failure (SQLITE_CORRUPT, SQLITE_NOTADB...).
  int lastErrorCode() const;
  const std::filesystem::path& path() const { return path_; }

  // A transaction that rolls back unless committed.
  class Transaction {
   public:
    explicit Transaction(SqliteDatabase& db) : db_(db), open_(db.exec("BEGIN IMMEDIATE")) {}
    ~Transaction() {
      if (open_) db_.exec("ROLLBACK");
    }
    bool isOpen() const { return open_; }
    bool commit() {
      if (!open_) return false;
      open_ = false;
      if (db_.exec("COMMIT")) return true;
      db_.exec("ROLLBACK");
      return false;
    }

   private:
    SqliteDatabase& db_;
    bool open_;
  };

 private:
  SqliteDatabase(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  sqlite3* db_;
  std::filesystem::path path_;
};

}  // namespace platform::storage
