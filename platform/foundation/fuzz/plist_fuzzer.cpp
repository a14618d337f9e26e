// Any bytes as an XML property list. What is read must write, and what is
// written must read back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = platform::plist::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  // Only a null has no property-list form, and the reader never makes one.
  auto text = platform::plist::write(*value);
  if (!text) std::abort();
  auto again = platform::plist::read(*text);
  if (!again) std::abort();
  // Dates may lose sub-microsecond digits on the first write; after that the text is fixed.
  auto text2 = platform::plist::write(*again);
  if (!text2 || *text2 != *text) std::abort();
  if (platform::plist::read(*text2) != again) std::abort();
  return 0;
}
