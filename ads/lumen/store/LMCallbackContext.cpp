/*
 * Wraps a receiver's callback in one of two context types and delivers a worker's result to it on
 * the main thread. deliver() picks the call by callbackType() and posts it without waiting. With
 * passResults false, a target-selector callback gets an empty result and an invocation gets null.
 */
#include "ads/lumen/store/LMCallbackContext.h"

#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "platform/runloop/run_loop.h"

std::shared_ptr<LMCallbackContext> LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
    std::function<void(const LMResult&)> targetAndSelector, bool passResults) {
  return std::make_shared<LMTargSelCallbackContext>(std::move(targetAndSelector), passResults);
}

std::shared_ptr<LMCallbackContext> LMCallbackContext::contextWithCallbackInvocationPassResults(LMInvocation invocation,
                                                                                               bool passResults) {
  return std::make_shared<LMInvocationCallbackContext>(std::move(invocation), passResults);
}

void LMCallbackContext::deliver(const std::shared_ptr<LMCallbackContext>& context, LMResult result) {
  // A null context means nobody asked for the result, so it is dropped.
  if (!context) return;
  // The context and the result ride along, so both live until the callback has run.
  if (context->callbackType() == kTargetSelector) {
    platform::performOnMainThread(
        [context, result = std::move(result)] {
          // The static_cast is sound because callbackType() is fixed by the concrete subclass's
          // constructor.
          const auto& cb = static_cast<LMTargSelCallbackContext&>(*context).callbackSelector();
          if (cb) cb(context->passResults() ? result : LMResult());
        },
        false);
  } else if (context->callbackType() == kInvocation) {
    platform::performOnMainThread(
        [context, result = std::move(result)] {
          const auto& invocation = static_cast<LMInvocationCallbackContext&>(*context).callbackInvocation();
          // &result points into the lambda's own capture, which lives for the whole call.
          LMAsyncCommandManager::invokeCallback(invocation, context->passResults() ? &result : nullptr);
        },
        false);
  }
}
