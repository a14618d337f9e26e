// Any bytes as a downloaded package: unpacking may fail, but never writes
// outside the destination, never leaves a link behind and never leaves a
// half-unpacked package.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ads/lumen/core/LMZip.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Removed as the fuzzer exits.
const fs::path& root() {
  static const platform::testutil::TempDir dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path package = root() / "temp.zip";
  const fs::path content = root() / "Content";
  const fs::path destination = content / "slot" / "1";
  {
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const bool ok = LMZip::unzipPackageToPath(package, destination);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root(), ec)) {
    const auto name = e.path().filename();
    if (name != "temp.zip" && name != "Content") __builtin_trap();
  }
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(content, ec)) {
    if (e.is_symlink()) __builtin_trap();
    if (!ok && e.path().parent_path() == destination) __builtin_trap();  // a failure leaves nothing
    ++entries;
  }
  (void)entries;
  fs::remove_all(content, ec);
  return 0;
}
