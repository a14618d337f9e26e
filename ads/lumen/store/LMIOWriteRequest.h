#pragma once
// Writes (or appends) bytes to a file on the file thread. The file is created
// when missing; its folder must exist, unless the request makes the missing
// folders. Inside the content folder it writes (and makes folders) only while
// the folder has room for them (LMContentFolder). The result handed back is
// whether every byte was written.

#include <filesystem>
#include <memory>

#include "ads/lumen/store/LMAsyncCommand.h"

class LMIOWriteRequest final : public LMAsyncCommand {
 public:
  LMIOWriteRequest(std::filesystem::path path, platform::Data data, bool append,
                   std::shared_ptr<LMCallbackContext> callbackContext, bool makeFolders = false)
      : LMAsyncCommand(kFileWrite),
        path_(std::move(path)),
        data_(std::move(data)),
        append_(append),
        makeFolders_(makeFolders),
        callbackContext_(std::move(callbackContext)) {}
  static std::unique_ptr<LMIOWriteRequest> requestWithPathDataAppendCallbackContext(
      std::filesystem::path path, platform::Data data, bool append, std::shared_ptr<LMCallbackContext> callbackContext,
      bool makeFolders = false) {
    return std::make_unique<LMIOWriteRequest>(std::move(path), std::move(data), append, std::move(callbackContext),
                                              makeFolders);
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
  bool makeFolders_;
  std::shared_ptr<LMCallbackContext> callbackContext_;
};
