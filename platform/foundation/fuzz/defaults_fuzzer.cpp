// Any bytes as the user defaults file. A file the store takes in must save
// again and read back the same; a file it refuses is moved aside untouched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/files.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  const fs::path& dir = scratch.path();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "com.fuzz.plist").string();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!platform::files::writeAtomically(file, bytes)) std::abort();

  platform::Dictionary loaded;
  {
    platform::UserDefaults d(file);
    loaded = d.dictionaryRepresentation();
    const bool movedAside = fs::exists(file + ".corrupt-1");
    if (movedAside && platform::files::readText(file + ".corrupt-1") != std::optional<std::string>(bytes)) std::abort();
    if (movedAside && !loaded.empty()) std::abort();
    // Whatever was taken in saves again, with one more key.
    d.setInteger("fuzz.touched", 1);
    if (!d.synchronize()) std::abort();
  }
  platform::UserDefaults reopened(file);
  loaded.set("fuzz.touched", platform::Value(1L));
  // Compared as written text: a date's digits past the microsecond go on the first save.
  auto before = platform::plist::write(platform::Value(loaded));
  auto after = platform::plist::write(platform::Value(reopened.dictionaryRepresentation()));
  if (!before || !after || *before != *after) std::abort();
  return 0;
}
