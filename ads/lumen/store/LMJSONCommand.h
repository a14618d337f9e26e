#pragma once
// JSON work on the file thread: type 0 parses the input text, type 1 writes
// the input object as text; any other type does nothing at all.

#include <memory>

#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMAsyncCommand.h"

class LMJSONCommand final : public LMAsyncCommand {
 public:
  enum { kParse = 0, kWrite = 1 };
  // Texts larger than this are not parsed (the result is nil).
  static constexpr size_t kMaxTextBytes = lumen::limits::kMaxJSONTextBytes;

  LMJSONCommand(int jsonCommandType, platform::Value input, std::shared_ptr<LMCallbackContext> callbackContext)
      : LMAsyncCommand(kJSON),
        jsonCommandType_(jsonCommandType),
        input_(std::move(input)),
        callbackContext_(std::move(callbackContext)) {}
  static std::unique_ptr<LMJSONCommand> jsonCommandWithTypeInputCallbackContext(
      int type, platform::Value input, std::shared_ptr<LMCallbackContext> callbackContext) {
    return std::make_unique<LMJSONCommand>(type, std::move(input), std::move(callbackContext));
  }
  void execute() override;
  // Hands back nil, as a bad input does.
  void fail() override;

 private:
  int jsonCommandType_;
  platform::Value input_;
  std::shared_ptr<LMCallbackContext> callbackContext_;
};
