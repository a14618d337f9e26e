// The stored credentials file from arbitrary bytes: nothing may crash, and
// whatever is read is written back and read again to the same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/credential_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto entries = platform::net::decodeCredentialStore(text);
  if (!entries) return 0;
  auto again = platform::net::decodeCredentialStore(platform::net::encodeCredentialStore(*entries));
  if (!again || again->size() != entries->size()) __builtin_trap();
  for (size_t i = 0; i < entries->size(); ++i)
    if (!((*again)[i].space == (*entries)[i].space) || !((*again)[i].credential == (*entries)[i].credential))
      __builtin_trap();
  return 0;
}
