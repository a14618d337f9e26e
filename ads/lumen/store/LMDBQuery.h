#pragma once
// One SQL statement for the database thread, with its values bound; the rows
// go back through the context.

#include <memory>
#include <string>

#include "ads/lumen/store/LMAsyncCommand.h"

class LMDatabase;

class LMDBQuery final : public LMAsyncCommand {
 public:
  LMDBQuery(std::shared_ptr<LMDatabase> database, std::string query, platform::Array parameters,
            std::shared_ptr<LMCallbackContext> callbackContext)
      : LMAsyncCommand(kDatabaseQuery),
        database_(std::move(database)),
        query_(std::move(query)),
        parameters_(std::move(parameters)),
        callbackContext_(std::move(callbackContext)) {}
  static std::unique_ptr<LMDBQuery> queryWithQueryCallbackContext(std::shared_ptr<LMDatabase> database,
                                                                  std::string query, platform::Array parameters,
                                                                  std::shared_ptr<LMCallbackContext> callbackContext) {
    return std::make_unique<LMDBQuery>(std::move(database), std::move(query), std::move(parameters),
                                       std::move(callbackContext));
  }
  // A statement written by a page (run under the page's restrictions).
  static std::unique_ptr<LMDBQuery> pageQueryWithQueryCallbackContext(std::shared_ptr<LMDatabase> database,
                                                                      std::string query,
                                                                      std::shared_ptr<LMCallbackContext> callbackContext) {
    auto q = queryWithQueryCallbackContext(std::move(database), std::move(query), {}, std::move(callbackContext));
    q->fromPage_ = true;
    return q;
  }
  const std::string& query() const { return query_; }
  // The rows; for a page's statement stopped by a bound (or failed), a
  // dictionary whose "error" names why. A page's rows are kept only when
  // its callback takes results.
  void execute() override;
  void fail() override;

 private:
  std::shared_ptr<LMDatabase> database_;
  std::string query_;
  platform::Array parameters_;
  std::shared_ptr<LMCallbackContext> callbackContext_;
  bool fromPage_ = false;
};
