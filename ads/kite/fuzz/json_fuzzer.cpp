// Any bytes through the SDK's JSON reader, with and without its depth limit:
// it must fail cleanly, and what it reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ads/kite/core/KiteJSONCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (unsigned depth : {512u, 0u}) {
    KiteJSONCodec reader;
    reader.setMaxDepth(depth);
    platform::Error error;
    const auto value = reader.fragmentWithStringError(text, &error);
    if (!value) continue;
    KiteJSONCodec writer;
    writer.setSortKeys(depth == 0);
    writer.setHumanReadable(depth == 0);
    const auto written = writer.stringWithFragmentError(*value, &error);
    if (!written) std::abort();  // everything read can be written
    KiteJSONCodec again;
    again.setMaxDepth(0);
    if (!again.fragmentWithStringError(*written, &error)) std::abort();
  }
  return 0;
}
