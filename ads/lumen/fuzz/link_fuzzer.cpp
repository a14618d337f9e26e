// Any text as a link an ad page asks to follow: its scheme and host as the
// routing reads them, the external-application test, and the delimited-text
// helpers over the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/lumen/core/LMUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string scheme = LMUtil::schemeOf(text);
  if (scheme.size() > text.size()) __builtin_trap();
  const std::string host = LMUtil::hostOf(text);
  if (host.find('/') != std::string::npos || host.size() > text.size()) __builtin_trap();
  (void)LMUtil::URLWillLoadExternalApp(text, "4.2.1");
  const int c = LMUtil::versionCompareTo(text, "4.2.1");
  if (LMUtil::versionCompareTo("4.2.1", text) != -c) __builtin_trap();
  if (auto inner = LMUtil::delimitedStringFromStringLeftDelimiterRightDelimiterStart(text, "[", "]", size / 2)) {
    if (text.find(*inner) == std::string::npos) __builtin_trap();
  }
  const std::string replaced = LMUtil::replaceStringLeftDelimiterRightDelimiterIntoString("<x>", "[", "]", text);
  if (replaced.size() > text.size() * 4 + 8) __builtin_trap();
  return 0;
}
