#pragma once
// How a worker's result reaches its receiver on the main thread: a target and
// selector (a callback given the result, or nothing), or an invocation whose
// last argument the result fills.

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/value.h"

// A command's result; empty stands for nil (nothing to hand over, or failure).
using LMResult = std::optional<platform::Value>;
// An invocation: called with its last argument, or null when the caller's own
// last argument stands.
using LMInvocation = std::function<void(const LMResult* lastArgument)>;

class LMCallbackContext {
 public:
  enum { kTargetSelector = 0, kInvocation = 1 };
  virtual ~LMCallbackContext() = default;
  int callbackType() const { return callbackType_; }
  bool passResults() const { return passResults_; }

  static std::shared_ptr<LMCallbackContext> contextWithCallbackTargetCallbackSelectorPassResults(
      std::function<void(const LMResult&)> targetAndSelector, bool passResults);
  static std::shared_ptr<LMCallbackContext> contextWithCallbackInvocationPassResults(LMInvocation invocation,
                                                                                     bool passResults);

  // Posts the result to the main thread as the context says (without waiting).
  static void deliver(const std::shared_ptr<LMCallbackContext>& context, LMResult result);

 protected:
  LMCallbackContext(int type, bool passResults) : callbackType_(type), passResults_(passResults) {}

 private:
  int callbackType_;
  bool passResults_;
};

class LMTargSelCallbackContext final : public LMCallbackContext {
 public:
  LMTargSelCallbackContext(std::function<void(const LMResult&)> targetAndSelector, bool passResults)
      : LMCallbackContext(kTargetSelector, passResults), callback_(std::move(targetAndSelector)) {}
  const std::function<void(const LMResult&)>& callbackSelector() const { return callback_; }

 private:
  std::function<void(const LMResult&)> callback_;
};

class LMInvocationCallbackContext final : public LMCallbackContext {
 public:
  LMInvocationCallbackContext(LMInvocation invocation, bool passResults)
      : LMCallbackContext(kInvocation, passResults), invocation_(std::move(invocation)) {}
  const LMInvocation& callbackInvocation() const { return invocation_; }

 private:
  LMInvocation invocation_;
};
