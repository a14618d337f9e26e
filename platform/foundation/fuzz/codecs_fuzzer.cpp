// The string codecs on any bytes: UTF-8/UTF-16, percent coding and Base64,
// each checked by its round trip; text in a named charset turned into UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/foundation/strings.h"
#include "platform/foundation/text_encoding.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  if (isValidUtf8(s)) {
    const std::u16string u = toUtf16(s);
    if (fromUtf16(u) != s || u.size() != utf16Length(s)) std::abort();
    const std::string prefix = utf16Prefix(s, u.size() / 2);
    if (!isValidUtf8(prefix) || s.substr(0, prefix.size()) != prefix) std::abort();
    if (compareUtf16(s, s) != 0) std::abort();
  }
  // Any UTF-16 (lone surrogates included) comes out as valid UTF-8.
  const std::u16string units(reinterpret_cast<const char16_t*>(data), size / 2);
  if (!isValidUtf8(fromUtf16(units))) std::abort();

  const std::string encoded = percentEncode(s, kUrlUnreserved);
  if (percentDecodeBytes(encoded) != std::optional<std::string>(std::string(s))) std::abort();
  if (auto decoded = percentDecode(s, true); decoded && !isValidUtf8(*decoded)) std::abort();
  (void)percentDecodeBytes(s);

  for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    const std::string b64 = base64Encode(s, alphabet);
    auto back = base64DecodeStrict(b64, alphabet);
    if (!back || std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) != s) std::abort();
    if (auto strict = base64DecodeStrict(s, alphabet); strict && base64Encode(*strict, alphabet) != s &&
                                                       alphabet == Base64Alphabet::Standard)
      std::abort();
  }
  // A reply's body in the charset it names always comes out as UTF-8, or not at all.
  // (the first byte picks the charset).
  static const char* const kCharsets[] = {"iso-8859-1", "utf-16le", "shift_jis", "iso-2022-jp", "utf-8", "windows-1252"};
  if (size > 0) {
    const auto encoding = text::encodingForCharsetName(kCharsets[data[0] % std::size(kCharsets)]);
    if (!encoding) std::abort();
    if (auto utf8 = text::decodeToUTF8(Data(data + 1, data + size), *encoding); utf8 && !isValidUtf8(*utf8)) std::abort();
  }
  if (size <= 64) (void)text::encodingForCharsetName(s);
  const Data lenient = base64DecodeLenient(s);
  if (base64DecodeLenient(base64Encode(lenient)) != lenient) std::abort();
  (void)trimBlanks(s);
  (void)toLowerAscii(s);
  return 0;
}
