// The readers of the system's MIME database (both formats) on any bytes:
// whatever they take is a lower-case extension and a "top/sub" type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/mime_types.h"
#include "platform/foundation/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::MimeTypeTable list, globs;
  platform::readMimeTypesList(text, list);
  platform::readMimeGlobs(text, globs);
  for (const auto* table : {&list, &globs})
    for (const auto& [ext, type] : *table)
      if (ext.empty() || ext != platform::toLowerAscii(ext) || type.find('/') == std::string::npos) std::abort();
  return 0;
}
