// Any bytes as the store file found at launch: the store opens it, checks its
// version and rebuilds it as needed, keeping the demographic answers it can
// read; it never crashes and always ends with a usable store.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ads/lumen/store/LMDatabase.h"
#include "platform/files/files.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  static const fs::path& root = []() -> const fs::path& {
    platform::files::setDataDir(scratch.path() / "data");
    return scratch.path();
  }();
  const fs::path base = root / "LM";
  fs::create_directories(base);
  {
    std::ofstream out(base / LMDatabase::kFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    auto db = LMDatabase::databaseInFolder(base);
    const auto version = db->sqlExecute("SELECT data FROM settings WHERE id='version'");
    if (version.empty() || version[0][size_t{0}].asString() != LMDatabase::kStoreVersion) __builtin_trap();
    (void)db->sqlExecute("SELECT key, value, skipCount FROM demographicAnswers");
    (void)db->sqlExecute("SELECT slotName, dlTime, expiration FROM ads ORDER BY dlTime");
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
