// Any bytes as one of the bundle's integer lists. The list read writes out as
// "a,b,c" and reads back the same.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/temp_dir.h"
#include "stage/Director.h"

namespace fs = std::filesystem;

// Writes the input as list.txt and reads it back. Any read that succeeds must also survive a round
// trip through text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  // The lambda runs only once. It points the bundle's resource folder at the scratch folder before
  // any read, so the names "list" and "again" resolve to files written there.
  static const fs::path& dir = []() -> const fs::path& {
    platform::Bundle::setMainResourceDir(scratch.path());
    return scratch.path();
  }();
  constexpr int kCapacity = 50;
  int read[kCapacity + 1];
  // The spare slot at index kCapacity keeps -77, so the check below aborts if the read stores more
  // than kCapacity items.
  std::fill(std::begin(read), std::end(read), -77);
  if (!platform::files::writeAtomically(dir / "list.txt", std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  const int n = Director::integerArrayFromFileArray("list", read, kCapacity);
  if (n < 0 || n > kCapacity || read[kCapacity] != -77) std::abort();
  if (n == 0) return 0;

  std::string text;
  // Items 1, -2 and 3 join as "1,-2,3", which must read back as the same n values.
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(read[i]);
  if (!platform::files::writeAtomically(dir / "again.txt", text)) std::abort();
  int again[kCapacity];
  if (Director::integerArrayFromFileArray("again", again, kCapacity) != n || !std::equal(read, read + n, again))
    std::abort();
  return 0;
}
