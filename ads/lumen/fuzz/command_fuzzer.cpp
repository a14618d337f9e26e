// A page's poll answer: split into commands and read with the command
// grammar, each one run on BridgeCocoa's table when it serves it (handles
// and templates come from the page); the same text as a callback template
// filled with each kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/bridge/LMCocoaCommandHandler.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LMCocoaCommandHandler cocoa;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t cut = text.find(";\n", start);
    const std::string_view piece =
        std::string_view(text).substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (auto command = LMJavascriptBridge::parseCommandString(piece)) {
      // Every value is a string or a number.
      for (const auto& v : command->arguments)
        if (!v.isString() && !v.isReal()) __builtin_trap();
      const auto* entry = cocoa.commandForSelector(command->selector);
      if (entry && entry->arity == command->arguments.size()) entry->run(command->arguments);
    }
    if (cut == std::string::npos) break;
    start = cut + 2;
  }
  using T = LMCallbackTemplate;
  (void)T::fill(text, {T::intValue(1)});
  (void)T::fill(text, {T::int64Value(-1)});
  (void)T::fill(text, {T::textValue("%s%n")});
  (void)T::fill(text, {T::doubleValue(1e308), T::doubleValue(-1e-308)});
  return 0;
}
