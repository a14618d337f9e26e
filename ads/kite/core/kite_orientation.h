#pragma once
// The orientations an ad may ask for, by the names its reply header and its
// page use.

#include <string_view>

namespace kite {

// "any" 1, "portrait" 2, "landscape" 3, anything else 0.
inline int orientationFromString(std::string_view text) {
  if (text == "any") return 1;
  if (text == "portrait") return 2;
  if (text == "landscape") return 3;
  return 0;
}

}  // namespace kite
