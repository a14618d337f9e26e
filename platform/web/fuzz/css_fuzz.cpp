// Any text as a page's style sheet and style attribute, put into the forms
// the layout engine reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/web/drawing/css_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)platform::web::rewriteStyleSheet(text);
  (void)platform::web::rewriteDeclarations(text);
  int rgba[4];
  (void)platform::web::parseCssColor(text, rgba);
  return 0;
}
