// The HTML reader on arbitrary bytes: tokens, tree, serialisation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/web/html.h"
#include "platform/web/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::web::decodeEntities(text);
  const auto doc = platform::web::parseHtml(text);
  platform::web::serializeHtml(*doc.root);
  doc.title();
  // URL references from the same bytes against a page address.
  platform::web::resolveURL("http://page.test/a/b?c#d", text.substr(0, 512));
  return 0;
}
