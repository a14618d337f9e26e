#pragma once
// The SDK's JSON reader: objects become dictionaries (a later duplicate key
// wins), numbers keep their exact text, strings must be valid UTF-8.
// Any failure gives an empty answer.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ads/lumen/core/lumen_limits.h"
#include "platform/foundation/value.h"

class LMJSONParser {
 public:
  // Nesting allowed whatever maxDepth says, so that hostile text cannot
  // exhaust the stack.
  static constexpr unsigned kHardDepthLimit = lumen::limits::kJSONHardDepthLimit;

  std::optional<platform::Value> objectWithStringAllowScalar(std::string_view text, bool allowScalar);

  // 0 (the default) means no limit of its own (kHardDepthLimit still holds).
  unsigned maxDepth() const { return maxDepth_; }
  void setMaxDepth(unsigned depth) { maxDepth_ = depth; }

 private:
  bool scanValue(platform::Value& out);
  bool scanRestOfString(std::string& out);
  bool scanRestOfDictionary(platform::Value& out);
  bool scanRestOfArray(platform::Value& out);
  bool scanRestOfTrue(platform::Value& out);
  bool scanRestOfFalse(platform::Value& out);
  bool scanRestOfNull(platform::Value& out);
  bool scanNumber(platform::Value& out);
  bool scanUnicodeChar(std::string& out);
  bool scanHexQuad(uint32_t& out);
  bool scanIsAtEnd();
  void skipWhitespace();
  bool enter();

  const char* c_ = nullptr;
  const char* end_ = nullptr;
  unsigned depth_ = 0;
  unsigned maxDepth_ = 0;
};
