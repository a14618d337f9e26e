#pragma once
// Unpacks a zip package into a folder on the file thread, then deletes the
// package whatever the outcome. The result handed back is whether the
// package was unpacked.

#include <filesystem>
#include <memory>

#include "ads/lumen/store/LMAsyncCommand.h"

class LMIOUnzipRequest final : public LMAsyncCommand {
 public:
  LMIOUnzipRequest(std::filesystem::path sourceZipFilePath, std::filesystem::path destinationFolderPath,
                   std::shared_ptr<LMCallbackContext> callbackContext)
      : LMAsyncCommand(kUnzip),
        sourceZipFilePath_(std::move(sourceZipFilePath)),
        destinationFolderPath_(std::move(destinationFolderPath)),
        callbackContext_(std::move(callbackContext)) {}
  static std::unique_ptr<LMIOUnzipRequest> requestWithSourceZipFilePathDestinationFolderPathCallbackContext(
      std::filesystem::path source, std::filesystem::path destination,
      std::shared_ptr<LMCallbackContext> callbackContext) {
    return std::make_unique<LMIOUnzipRequest>(std::move(source), std::move(destination), std::move(callbackContext));
  }
  void execute() override;
  // Hands back false (not unpacked).
  void fail() override;

 private:
  std::filesystem::path sourceZipFilePath_;
  std::filesystem::path destinationFolderPath_;
  std::shared_ptr<LMCallbackContext> callbackContext_;
};
