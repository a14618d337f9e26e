// The file, unzip, JSON and query commands' work on their worker threads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "ads/lumen/core/LMContentFolder.h"
#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/core/LMZip.h"
#include "ads/lumen/store/LMDBQuery.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/store/LMIOReadRequest.h"
#include "ads/lumen/store/LMIOUnzipRequest.h"
#include "ads/lumen/store/LMIOWriteRequest.h"
#include "ads/lumen/store/LMJSONCommand.h"
#include "platform/foundation/log.h"

namespace fs = std::filesystem;

// Reads in 4096-byte pieces until end of file, so a 10000-byte file arrives as 4096 + 4096 + 1808.
// Nothing is delivered when there is no context, the path is not a regular file, the open fails,
// or the size passes the cap.
void LMIOReadRequest::execute() {
  std::error_code ec;
  if (!callbackContext_ || !fs::is_regular_file(path_, ec)) return;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  platform::Data buffer;
  uint8_t piece[4096];
  bool tooLarge = false;
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n <= 0) break;
    // Checked before the piece is appended, so the buffer never grows past kMaxFileBytes, while a
    // file of exactly the cap is still read whole.
    if (buffer.size() + static_cast<size_t>(n) > kMaxFileBytes) {
      tooLarge = true;
      break;
    }
    buffer.insert(buffer.end(), piece, piece + n);
  }
  ::close(fd);
  if (tooLarge) {
    platform::logDiag("lumen", "not reading %s: larger than %llu bytes", path_.c_str(),
                      static_cast<unsigned long long>(kMaxFileBytes));
    return;
  }
  // An empty file is delivered as empty data, unlike a missing one, which gets no call.
  LMCallbackContext::deliver(callbackContext_, platform::Value(std::move(buffer)));
}

// Truncates unless appending and creates the file with mode 0644. Writes pieces of at most 4096
// bytes (5000 bytes go as 4096 then 904) and stops at the first write returning zero or less. True
// only if every byte went out and close succeeded.
bool LMIOWriteRequest::writeData(const fs::path& path, const platform::Data& data, bool append) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const size_t piece = std::min<size_t>(4096, data.size() - done);
    const ssize_t n = ::write(fd, data.data() + done, piece);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return done == data.size() && closed;
}

void LMIOWriteRequest::execute() {
  // What lands in the content folder keeps to its bounds.
  if (LMContentFolder::contains(path_) && !LMContentFolder::roomForWrite(path_, data_.size(), append_))
    return LMCallbackContext::deliver(callbackContext_, platform::Value(false));
  // Errors from making the folders are ignored; a folder that still does not exist makes the open
  // in writeData fail, which is reported as false.
  if (makeFolders_) {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
  }
  const bool ok = writeData(path_, data_, append_);
  if (!ok) platform::logDiag("lumen", "could not write %s", path_.c_str());
  LMCallbackContext::deliver(callbackContext_, platform::Value(ok));
}

// Outside the content folder, the zip's own totals bound the unpack; inside it, the folder's
// remaining room does. One entry is held back for the destination folder, so with room.entries at
// 5 the package may hold 4. When there are zero bytes or only one entry left, the unzip is not
// tried.
void LMIOUnzipRequest::execute() {
  std::string why;
  // Into the content folder: within the room it has left (the destination
  // folder is one entry of it).
  LMContentFolder::Usage room{LMZip::kMaxTotalBytes, LMZip::kMaxEntries + 1};
  if (LMContentFolder::contains(destinationFolderPath_)) room = LMContentFolder::room();
  const bool ok = room.bytes > 0 && room.entries > 1 &&
                  LMZip::unzipPackageToPath(sourceZipFilePath_, destinationFolderPath_, &why, room.bytes,
                                            room.entries - 1);
  // why is still empty when the room check ruled the unzip out, so that case is given its own
  // reason.
  if (!ok && why.empty()) why = "the content folder is full";
  if (!ok) platform::logDiag("lumen", "could not unpack %s: %s", sourceZipFilePath_.c_str(), why.c_str());
  std::error_code ec;
  // The package is removed after success and failure alike, and a failed removal is ignored.
  fs::remove(sourceZipFilePath_, ec);
  LMCallbackContext::deliver(callbackContext_, platform::Value(ok));
}

// Only kParse and kWrite deliver; any other type returns without calling back.
void LMJSONCommand::execute() {
  LMResult result;
  if (jsonCommandType_ == kParse) {
    // A non-string input or text over kMaxTextBytes leaves result at its default, which is
    // delivered as nil.
    if (input_.isString() && input_.string().size() <= kMaxTextBytes) result = LMJSON::objectWithString(input_.string());
  } else if (jsonCommandType_ == kWrite) {
    result = platform::Value(LMJSON::stringWithObject(input_));
  } else {
    return;
  }
  LMCallbackContext::deliver(callbackContext_, std::move(result));
}

namespace {
// Page queries report failure as a dictionary with a single "error" key holding the reason.
platform::Value pageError(const std::string& why) { return platform::Value(platform::Dictionary{{"error", platform::Value(why)}}); }
}  // namespace

void LMDBQuery::execute() {
  // Without a database, an empty array is delivered, the same shape as a query that found no rows.
  if (!database_) return LMCallbackContext::deliver(callbackContext_, platform::Value(platform::Array()));
  if (fromPage_) {
    // Rows are asked for only when a context exists and wants results passed back.
    auto result = database_->sqlExecuteFromPage(query_, callbackContext_ && callbackContext_->passResults());
    LMCallbackContext::deliver(callbackContext_,
                               result.error ? pageError(*result.error) : platform::Value(std::move(result.rows)));
    return;
  }
  LMCallbackContext::deliver(callbackContext_, platform::Value(database_->sqlExecute(query_, parameters_)));
}

void LMDBQuery::fail() {
  // Delivers the same shapes execute uses for failure, so the caller sees one form either way.
  LMCallbackContext::deliver(callbackContext_, fromPage_ ? pageError("the statement failed") : platform::Value(platform::Array()));
}

// The read's fail calls back with nil, whereas execute stays silent for a missing file.
void LMIOReadRequest::fail() { LMCallbackContext::deliver(callbackContext_, LMResult()); }

void LMIOWriteRequest::fail() { LMCallbackContext::deliver(callbackContext_, platform::Value(false)); }

void LMIOUnzipRequest::fail() { LMCallbackContext::deliver(callbackContext_, platform::Value(false)); }

void LMJSONCommand::fail() { LMCallbackContext::deliver(callbackContext_, LMResult()); }
