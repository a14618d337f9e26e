#pragma once
// Writes (or appends) bytes to a file on the file thread. The file is created
// when missing; its folder must exist. The result handed back is whether
// every byte was written.

#include <filesystem>
#include <memory>

#include "ads/lumen/store/LMAsyncCommand.h"

class LMIOWriteRequest final : public LMAsyncCommand {
 public:
  LMIOWriteRequest(std::filesystem::path path, platform::Data data, bool append,
                   std::shared_ptr<LMCallbackContext> callbackContext)
      : LMAsyncCommand(kFileWrite),
        path_(std::move(path)),
        data_(std::move(data)),
        append_(append),
        callbackContext_(std::move(callbackContext)) {}
  static std::unique_ptr<LMIOWriteRequest> requestWithPathDataAppendCallbackContext(
      std::filesystem::path path, platform::Data data, bool append, std::shared_ptr<LMCallbackContext> callbackContext) {
    return std::make_unique<LMIOWriteRequest>(std::move(path), std::move(data), append, std::move(callbackContext));
  }
  void execute() override;
  // Hands back false (not written).
  void fail() override;
  // The same write, done on the calling thread.
  static bool writeData(const std::filesystem::path& path, const platform::Data& data, bool append);

 private:
  std::filesystem::path path_;
  platform::Data data_;
  bool append_;
  std::shared_ptr<LMCallbackContext> callbackContext_;
};
