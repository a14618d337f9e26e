// Any text as an input script: parsed without harm, events in frame order,
// each with the line it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/input/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto script = platform::input::parseScript(text, &error);
  if (!script) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  long frame = 0;
  for (const auto& e : script->events) {
    if (e.frame < frame || e.frame < 0 || e.line < 1) std::abort();
    frame = e.frame;
  }
  return 0;
}
