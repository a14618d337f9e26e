#pragma once
// The SDK's store: one SQLite file, "lumendb.sql", in the SDK folder. It
// checks its version at every launch and, when the file is missing,
// unreadable or of another version, rebuilds the SDK folder from scratch,
// keeping only the demographic answers. Every value goes into a statement
// as a bound parameter; table names, which cannot be bound, must be plain
// identifiers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMCallbackContext.h"
#include "platform/foundation/value.h"

struct sqlite3;
class LMAsyncCommandManager;

class LMDatabase : public std::enable_shared_from_this<LMDatabase> {
 public:
  static constexpr const char* kStoreVersion = "3.2.1";
  static constexpr const char* kFileName = "lumendb.sql";
  // A store file larger than this is not read (the store is rebuilt), and
  // the store does not grow past it.
  static constexpr uint64_t kMaxStoreBytes = lumen::limits::kMaxStoreBytes;

  // Opens the store in `baseDir` (the SDK folder), rebuilding it when needed.
  static std::shared_ptr<LMDatabase> databaseInFolder(const std::filesystem::path& baseDir);
  ~LMDatabase();
  LMDatabase(const LMDatabase&) = delete;
  LMDatabase& operator=(const LMDatabase&) = delete;

  bool initialized() const { return initialized_; }
  // Whether a connection is open (the store can persist).
  bool isOpen() const;

  bool loadFromFile();
  bool initialize();
  bool flush();

  // Runs one statement with its values bound in order (`?` placeholders):
  // the rows, each an array of the row's values (integer, real, text, data
  // or null). A statement that does not prepare gives no rows.
  platform::Array sqlExecute(std::string_view statement, const platform::Array& parameters = {});
  // A statement a page wrote, under the page's restrictions and bounds: it
  // may not attach files or change the file through pragmas (refused
  // statements give no rows), and it stops past kMaxPageSqlRows rows or
  // kMaxPageSqlResultBytes bytes of answer, after kPageSqlSeconds on the
  // clock, or at interrupt(): then `error` names what stopped it (and the
  // store is free for the next statement). Without `collectRows` nothing of
  // the rows is kept and only the time bounds the statement.
  struct PageResult {
    platform::Array rows;
    std::optional<std::string> error;
  };
  PageResult sqlExecuteFromPage(std::string_view statement, bool collectRows = true);
  static constexpr size_t kMaxPageRows = lumen::limits::kMaxPageSqlRows;
  static constexpr size_t kMaxPageResultBytes = lumen::limits::kMaxPageSqlResultBytes;
  static constexpr double kPageSeconds = lumen::limits::kPageSqlSeconds;

  // Any thread (quit): stops the statement under way and refuses every later
  // one of this store.
  void interrupt();

  // The worker that runs the asynchronous operations below.
  void setDbQueryManager(LMAsyncCommandManager* manager) { dbQueryManager_ = manager; }

  // Asynchronous: queued on the database worker; the optional context gets
  // the rows on the main thread. False (nothing queued) for a table name
  // that is not a plain identifier or when there is no worker.
  bool createTableCallbackContext(const std::string& table, std::shared_ptr<LMCallbackContext> context);
  bool dropTableCallbackContext(const std::string& table, std::shared_ptr<LMCallbackContext> context);
  bool setRecordIDTableStringCallbackContext(const std::string& recordID, const std::string& table,
                                             const std::string& value, std::shared_ptr<LMCallbackContext> context);
  bool setRecordIDTableNumberCallbackContext(const std::string& recordID, const std::string& table, int64_t value,
                                             std::shared_ptr<LMCallbackContext> context);
  // Stored as Base64 text.
  bool setRecordIDTableDataCallbackContext(const std::string& recordID, const std::string& table,
                                           const platform::Data& value, std::shared_ptr<LMCallbackContext> context);
  bool removeRecordIDTableCallbackContext(const std::string& recordID, const std::string& table,
                                          std::shared_ptr<LMCallbackContext> context);
  // The invocation (when given) is invoked on the main thread with the first
  // value of the first row as its last argument, or with its own when there
  // is no row; for data the value is decoded from Base64.
  bool fetchDataForRecordIDTableCallbackInvocation(const std::string& recordID, const std::string& table,
                                                   LMInvocation invocation);
  bool fetchNumberForRecordIDTableCallbackInvocation(const std::string& recordID, const std::string& table,
                                                     LMInvocation invocation);
  bool fetchStringForRecordIDTableCallbackInvocation(const std::string& recordID, const std::string& table,
                                                     LMInvocation invocation);
  static void invokeFetchDataForRecordIDCallbackResults(const LMInvocation& invocation, const LMResult& rows);
  static void invokeFetchNumberForRecordIDCallbackResults(const LMInvocation& invocation, const LMResult& rows);
  static void invokeFetchStringForRecordIDCallbackResults(const LMInvocation& invocation, const LMResult& rows);

  // Letters, digits and underscores, not starting with a digit.
  static bool isPlainIdentifier(std::string_view name);
  const std::filesystem::path& baseDir() const { return baseDir_; }

 private:
  explicit LMDatabase(std::filesystem::path baseDir) : baseDir_(std::move(baseDir)) {}
  void init();
  bool open();
  void close();
  bool queue(std::string statement, platform::Array parameters, std::shared_ptr<LMCallbackContext> context);
  struct Bounds;
  // Runs one statement; with bounds, a page's (see sqlExecuteFromPage).
  platform::Array run(std::string_view statement, const platform::Array& parameters, Bounds* bounds);
  static int progress(void* database);
  bool fetch(const std::string& recordID, const std::string& table, LMInvocation invocation,
             void (*invoke)(const LMInvocation&, const LMResult&));

  std::filesystem::path baseDir_;
  // The connection is serialised by SQLite itself (opened full-mutex); this
  // lock only guards the handle against being closed while in use.
  mutable std::mutex handleLock_;
  sqlite3* database_ = nullptr;
  // Guards the handle for interrupt(), which must not wait for handleLock_
  // (the statement it stops holds it); taken inside handleLock_ to change it.
  std::mutex interruptLock_;
  std::atomic<bool> interrupted_{false};
  // When the page statement under way must stop (clock seconds; 0: none).
  std::atomic<double> statementDeadline_{0};
  bool initialized_ = false;
  LMAsyncCommandManager* dbQueryManager_ = nullptr;
};
