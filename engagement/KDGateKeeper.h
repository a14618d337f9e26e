#pragma once
// The first half of the built-in request signing key.

#include <cstdint>

class KDGateKeeper {
 public:
  static const uint8_t* firstKey();
  static int firstKeyLength() { return 256; }
};
