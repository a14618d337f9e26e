/*
 * Converts bytes to text over a power-of-two ASCII alphabet and back. The constructor fills a
 * 128-entry reverse table with each character's value or a marker for invalid, padding or ignored.
 * Synonyms, ignored characters and the padding character then rewrite entries in that table, so
 * they must be set before decoding. Encoding packs bits most significant first through a small
 * buffer. Decoding unpacks them the same way and rejects unknown characters, data after padding
 * and non-zero left-over bits.
 */
#include "ads/kite/core/KiteStringEncoding.h"

#include "platform/foundation/strings.h"

namespace {

std::unique_ptr<KiteStringEncoding> padded(std::unique_ptr<KiteStringEncoding> e) {
  e->setPaddingChar('=');
  e->setDoPad(true);
  return e;
}

}  // namespace

KiteStringEncoding::KiteStringEncoding(std::string alphabet) : charMap_(std::move(alphabet)) {
  reverseCharMap_.fill(kInvalid);
  for (size_t i = 0; i < charMap_.size(); ++i) reverseCharMap_[static_cast<unsigned char>(charMap_[i])] = int(i);
  while ((1u << shift_) < charMap_.size()) ++shift_;
  mask_ = (1 << shift_) - 1;
  // The fewest characters whose bits make whole bytes.
  padLen_ = 1;
  while ((padLen_ * shift_) % 8 != 0) ++padLen_;
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::stringEncodingWithString(std::string_view alphabet) {
  const size_t n = alphabet.size();
  // n & (n - 1) is zero only for powers of two, so only 2, 4, ..., 128 pass.
  if (n < 2 || n > 128 || (n & (n - 1)) != 0) return nullptr;
  bool seen[128] = {};
  for (char c : alphabet) {
    const auto b = static_cast<unsigned char>(c);
    // Non-ASCII or repeated characters are rejected so that each table entry maps back to exactly
    // one value.
    if (b >= 128 || seen[b]) return nullptr;
    seen[b] = true;
  }
  return std::unique_ptr<KiteStringEncoding>(new KiteStringEncoding(std::string(alphabet)));
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::binaryStringEncoding() {
  return stringEncodingWithString("01");
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::hexStringEncoding() {
  auto e = stringEncodingWithString("0123456789ABCDEF");
  e->addDecodeSynonyms("AaBbCcDdEeFf");
  return e;
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::rfc4648Base32StringEncoding() {
  return padded(stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::rfc4648Base32HexStringEncoding() {
  return padded(stringEncodingWithString("0123456789ABCDEFGHIJKLMNOPQRSTUV"));
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::crockfordBase32StringEncoding() {
  auto e = stringEncodingWithString("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
  e->addDecodeSynonyms("0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
  return e;
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::rfc4648Base64StringEncoding() {
  return padded(stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"));
}

std::unique_ptr<KiteStringEncoding> KiteStringEncoding::rfc4648Base64WebsafeStringEncoding() {
  return padded(stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
}

void KiteStringEncoding::addDecodeSynonyms(std::string_view synonyms) {
  int current = kInvalid;
  for (char c : synonyms) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 128) continue;
    // A character that already has a value starts a group and is never remapped. The unmapped
    // characters after it take that value: in "AaBb", 'a' reads as 10 and 'b' as 11.
    if (reverseCharMap_[b] >= 0)
      current = reverseCharMap_[b];
    else if (current >= 0)
      reverseCharMap_[b] = current;
  }
}

bool KiteStringEncoding::ignoreCharacters(std::string_view characters) {
  bool ok = true;
  for (char c : characters) {
    const auto b = static_cast<unsigned char>(c);
    // Any character that already has an entry, including padding and synonyms, makes the result
    // false, but the rest are still marked.
    if (b >= 128 || reverseCharMap_[b] != kInvalid) {
      ok = false;  // already mapped
      continue;
    }
    reverseCharMap_[b] = kIgnored;
  }
  return ok;
}

void KiteStringEncoding::setPaddingChar(char c) {
  paddingChar_ = c;
  const auto b = static_cast<unsigned char>(c);
  // A non-ASCII padding character is still written by encode, but decode never recognises it.
  if (b < 128) reverseCharMap_[b] = kPadding;
}

std::string KiteStringEncoding::encode(const platform::Data& data) const {
  if (data.empty()) return {};
  // Rounds the character count up: one byte in base64 needs ceil(8 / 6) = 2 characters, which
  // padding fills out to 4, as in "xx==".
  const size_t chars = (data.size() * 8 + shift_ - 1) / shift_;
  size_t total = chars;
  if (doPad_) total = (chars + padLen_ - 1) / padLen_ * padLen_;
  std::string out;
  out.reserve(total);
  unsigned buffer = 0;
  int bits = 0;
  for (uint8_t byte : data) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= shift_) {
      bits -= shift_;
      out += charMap_[(buffer >> bits) & mask_];
    }
    // Keeping only the unconsumed bits bounds the buffer at shift_ - 1 + 8 bits, so it cannot
    // overflow.
    buffer &= (1u << bits) - 1;
  }
  // The last partial group is shifted left so its low bits are zero.
  if (bits > 0) out += charMap_[(buffer << (shift_ - bits)) & mask_];
  // Without padding, total equals the characters written, so nothing is appended.
  out.append(total - out.size(), paddingChar_);
  return out;
}

std::string KiteStringEncoding::encodeString(std::string_view text) const { return encode(platform::bytesOf(text)); }

std::optional<platform::Data> KiteStringEncoding::decode(std::string_view text) const {
  platform::Data out;
  out.reserve(text.size() * shift_ / 8 + 1);
  unsigned buffer = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 128) return std::nullopt;
    const int v = reverseCharMap_[b];
    if (v == kIgnored) continue;
    if (v == kInvalid) return std::nullopt;
    if (v == kPadding) {
      padding = true;
      continue;
    }
    // Padding characters may repeat, and their count is not checked; only data after them is
    // refused.
    if (padding) return std::nullopt;
    buffer = (buffer << shift_) | unsigned(v);
    bits += shift_;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  // One byte in base64 leaves 4 bits, which must all be zero, just as encode writes them.
  if (buffer != 0) return std::nullopt;
  return out;
}

std::optional<std::string> KiteStringEncoding::stringByDecoding(std::string_view text) const {
  auto d = decode(text);
  if (!d) return std::nullopt;
  std::string s = platform::textOf(*d);
  // The decoded bytes must also be valid UTF-8 before they count as text.
  if (!platform::isValidUtf8(s)) return std::nullopt;
  return s;
}

std::string KiteStringEncoding::description() const {
  std::string hex;
  for (size_t i = 0; i < charMap_.size(); ++i) {
    // Alphabet bytes are shown as hex in groups of four, separated by spaces.
    if (i && i % 4 == 0) hex += ' ';
    hex += platform::format("%02x", static_cast<unsigned char>(charMap_[i]));
  }
  return platform::format("<Base%d StringEncoder: <%s>>", int(charMap_.size()), hex.c_str());
}
