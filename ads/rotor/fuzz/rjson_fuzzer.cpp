// Any bytes through the mediation's JSON reader and its byte scanner: they
// must fail cleanly, never read past the data, and never recurse without bound.
#include <cstddef>
#include <cstdint>

#include "ads/rotor/rjson/RJSONDeserializer.h"
#include "platform/foundation/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  platform::Error error;
  auto d = RJSONDeserializer::deserializer();
  (void)d.deserialize(bytes, &error);
  (void)d.deserializeAsDictionary(bytes, &error);
  (void)d.deserializeAsArray(bytes, nullptr);

  CDataScanner scanner(bytes);
  std::string text;
  double number = 0;
  while (!scanner.isAtEnd()) {
    const size_t at = scanner.scanLocation();
    try {
      if (!scanner.scanCStyleComment(&text)) scanner.scanCPlusPlusStyleComment(&text);
    } catch (const platform::Exception&) {
      scanner.setScanLocation(at + 2);  // past the unclosed or nested "/*"
    }
    scanner.skipWhitespace();
    scanner.scanNumber(&number);
    scanner.scanUpToCharactersFromSet(RJSONCharacterSet::linebreaksCharacterSet(), &text);
    scanner.scanUpToString("*/", &text);
    if (scanner.scanLocation() == at) scanner.scanCharacter();
  }
  return 0;
}
