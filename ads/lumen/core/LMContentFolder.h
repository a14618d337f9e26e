#pragma once
// The bound on the content folder: what pages and the driver write under it
// (files, downloads, unpacked packages) takes at most kMaxContentBytes in
// kMaxContentEntries files and folders together. A write or an unpacking
// that would pass it fails (one log line each time the folder fills up).
// Any thread: the file worker asks it before each write.

#include <cstdint>
#include <filesystem>

#include "ads/lumen/core/lumen_limits.h"

class LMContentFolder {
 public:
  static constexpr uint64_t kMaxBytes = lumen::limits::kMaxContentBytes;
  static constexpr uint64_t kMaxEntries = lumen::limits::kMaxContentEntries;

  struct Usage {
    uint64_t bytes = 0;
    uint64_t entries = 0;
  };

  // Whether `path` lies inside the content folder (not the folder itself).
  static bool contains(const std::filesystem::path& path);
  // The files' bytes and the files and folders under the content folder.
  static Usage usage();
  // Whether `bytes` written to `path` (appended, or replacing what it holds),
  // with the folders still to be made for it, keep the folder within its bounds.
  static bool roomForWrite(const std::filesystem::path& path, uint64_t bytes, bool append);
  // What an unpacking into the folder may add; none when it is full.
  static Usage room();
};
