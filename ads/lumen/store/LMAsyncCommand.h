#pragma once
// One piece of work for a worker thread; only its subclasses can be made.

#include <memory>

#include "ads/lumen/store/LMCallbackContext.h"

class LMAsyncCommand {
 public:
  enum Type { kDatabaseQuery = 1, kFileRead = 2, kFileWrite = 3, kUnzip = 4, kJSON = 5 };
  virtual ~LMAsyncCommand() = default;
  LMAsyncCommand(const LMAsyncCommand&) = delete;
  LMAsyncCommand& operator=(const LMAsyncCommand&) = delete;

  int type() const { return type_; }
  // Runs on the worker thread.
  virtual void execute() = 0;
  // Runs on the worker thread when execute() threw: answers the callback with
  // this command's failure, so nobody waits for an answer that never comes.
  virtual void fail() {}

 protected:
  explicit LMAsyncCommand(int type) : type_(type) {}

 private:
  int type_;
};
