#pragma once
// Unpacks a downloaded zip package into a folder. Entry names are checked
// (no absolute paths, no "..", no backslashes, no links), sizes and the entry
// count are capped, and the package lands whole or not at all: entries are
// unpacked into a staging folder and moved into place only when every one
// of them was read in full.

#include <cstdint>
#include <filesystem>
#include <string>

#include "ads/lumen/core/lumen_limits.h"

class LMZip {
 public:
  static constexpr uint64_t kMaxPackageBytes = lumen::limits::kMaxPackageBytes;
  static constexpr uint64_t kMaxEntryBytes = lumen::limits::kMaxPackageEntryBytes;
  static constexpr uint64_t kMaxTotalBytes = lumen::limits::kMaxPackageTotalBytes;
  static constexpr uint64_t kMaxEntries = lumen::limits::kMaxPackageEntries;

  // True when the whole package was unpacked; else the destination keeps
  // what it held before (created empty when it did not exist) and `error`
  // says why.
  // `maxBytes` and `maxEntries` bound it further (room left where it lands).
  static bool unzipPackageToPath(const std::filesystem::path& zipFile, const std::filesystem::path& destination,
                                 std::string* error = nullptr, uint64_t maxBytes = kMaxTotalBytes,
                                 uint64_t maxEntries = kMaxEntries);
  // Whether an entry name may be unpacked at all.
  static bool isSafeEntryName(const std::string& name);
};
