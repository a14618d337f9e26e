// Any bytes through the mediation's JSON reader: it must fail cleanly, never
// read past the data, and never recurse without bound.
#include <cstddef>
#include <cstdint>

#include "ads/rotor/rjson/RJSONDeserializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  platform::Error error;
  auto d = RJSONDeserializer::deserializer();
  (void)d.deserialize(bytes, &error);
  (void)d.deserializeAsDictionary(bytes, &error);
  (void)d.deserializeAsArray(bytes, nullptr);
  return 0;
}
