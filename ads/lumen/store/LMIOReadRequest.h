#pragma once
// Reads a whole file on the file thread and hands its bytes back. A missing
// file, or one past the size cap, hands nothing back.

#include <filesystem>
#include <memory>

#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMAsyncCommand.h"

class LMIOReadRequest final : public LMAsyncCommand {
 public:
  static constexpr uint64_t kMaxFileBytes = lumen::limits::kMaxReadFileBytes;

  LMIOReadRequest(std::filesystem::path path, std::shared_ptr<LMCallbackContext> callbackContext)
      : LMAsyncCommand(kFileRead), path_(std::move(path)), callbackContext_(std::move(callbackContext)) {}
  static std::unique_ptr<LMIOReadRequest> requestWithPathToReadCallbackContext(
      std::filesystem::path path, std::shared_ptr<LMCallbackContext> callbackContext) {
    return std::make_unique<LMIOReadRequest>(std::move(path), std::move(callbackContext));
  }
  void execute() override;
  // Hands back nil (nothing read).
  void fail() override;

 private:
  std::filesystem::path path_;
  std::shared_ptr<LMCallbackContext> callbackContext_;
};
