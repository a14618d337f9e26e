// Any text through the decoders of every alphabet; what decodes must encode
// back to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ads/kite/core/KiteStringEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The last entry is an alphabet built from at most the first eight input characters; when that
  // gives no encoding the pointer is null and the loop skips it.
  std::unique_ptr<KiteStringEncoding> encodings[] = {
      KiteStringEncoding::binaryStringEncoding(),           KiteStringEncoding::hexStringEncoding(),
      KiteStringEncoding::rfc4648Base32StringEncoding(),    KiteStringEncoding::rfc4648Base32HexStringEncoding(),
      KiteStringEncoding::crockfordBase32StringEncoding(),  KiteStringEncoding::rfc4648Base64StringEncoding(),
      KiteStringEncoding::rfc4648Base64WebsafeStringEncoding(),
      KiteStringEncoding::stringEncodingWithString(text.substr(0, 8))};
  for (const auto& e : encodings) {
    if (!e) continue;
    (void)e->stringByDecoding(text);
    const auto bytes = e->decode(text);
    if (!bytes) continue;
    // Bytes are compared rather than text, since re-encoded text need not match the input
    // character for character; a refusal or mismatch aborts the run so the fuzzer reports it.
    const auto back = e->decode(e->encode(*bytes));
    if (!back || *back != *bytes) std::abort();
  }
  return 0;
}
