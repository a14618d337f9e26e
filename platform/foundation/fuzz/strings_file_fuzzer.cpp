// Any bytes as a strings file, both parsed directly and looked up through a
// bundle. Whatever is read is text a property list can carry.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/strings.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const platform::Dictionary table = platform::parseStringsFile(bytes, &error);
  for (const auto& [key, value] : table)
    if (!platform::isValidUtf8(key) || !value.isString() || !platform::isValidUtf8(value.string())) std::abort();

  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  const fs::path& dir = scratch.path();
  if (!platform::files::writeAtomically(dir / "Localizable.strings", bytes)) std::abort();
  platform::Bundle::setMainResourceDir(dir);  // a fresh bundle: no table cached
  for (const auto& [key, value] : table)
    if (platform::Bundle::main().localizedString(key) != value.string()) std::abort();
  (void)platform::Bundle::main().localizedString("missing key");
  return 0;
}
