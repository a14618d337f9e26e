/*
 * Converts between bytes and standard Base64 text. Encoding packs each three bytes into four
 * alphabet characters and pads the tail with "=". Decoding drops trailing "=", then feeds six bits
 * per known character into an accumulator and emits a byte whenever eight bits are ready. The Data
 * and string variants route through these two cores. The string results are cut at the first zero
 * byte.
 */
#include "ads/lumen/core/LMBase64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each byte; -1 outside the alphabet.
const std::array<int8_t, 256>& decodeTable() {
  // The table is built once, on first use; every byte outside the 64 alphabet characters keeps -1.
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

std::string_view untilZero(const platform::Data& data) {
  const char* p = reinterpret_cast<const char*>(data.data());
  // memchr is only called on non-empty data; with no zero byte the view covers the whole buffer.
  const void* zero = data.empty() ? nullptr : std::memchr(p, 0, data.size());
  return std::string_view(p, zero ? static_cast<const char*>(zero) - p : data.size());
}

std::string textUntilZero(const platform::Data& bytes) {
  return std::string(untilZero(bytes));
}

}  // namespace

std::string LMBase64::base64StringWithBytes(const void* bytes, size_t size) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::string out;
  // Four output characters per started group of three bytes; for example, 4 bytes reserve 8.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // For example, "Man" is 0x4D 0x61 0x6E, which gives v = 0x4D616E; its six-bit groups 19, 22, 5
    // and 46 encode as "TWFu".
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters plus "==" (for example, "M" gives "TQ=="); two leftover
  // bytes give three characters plus "=".
  if (size - i == 1) {
    const uint32_t v = in[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string LMBase64::base64StringWithString(std::string_view text) {
  return base64StringWithBytes(text.data(), text.size());
}

std::string LMBase64::base64StringWithData(const platform::Data& data) {
  return base64StringWithBytes(data.data(), data.size());
}

platform::Data LMBase64::dataWithBase64String(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const auto& table = decodeTable();
  // The output is sized from what the text carries: each significant
  // position gives six bits, and only whole bytes count.
  platform::Data out;
  // This is an upper bound reserved up front; characters that are skipped only make the result
  // shorter.
  out.reserve(text.size() * 3 / 4 + 1);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v;
    if (c == '=') {
      v = 0;
    } else {
      v = table[static_cast<unsigned char>(c)];
      // A character outside the alphabet, such as a line break, is skipped without ending the
      // decode.
      if (v < 0) continue;
    }
    // For example, "TQ" gives 19, then 16: twelve bits in all, so one byte 0x4D comes out and the
    // four leftover zero bits are discarded at the end.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
      // Only the bits not yet emitted stay in the accumulator, so it never holds more than 12
      // bits.
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

platform::Data LMBase64::dataWithBase64Data(const platform::Data& data) {
  // A zero byte ends the Base64 text, so anything after it is never decoded.
  return dataWithBase64String(untilZero(data));
}

std::string LMBase64::stringWithBase64String(std::string_view text) {
  // The decoded bytes are cut at their first zero byte before they become a string.
  return textUntilZero(dataWithBase64String(text));
}

std::string LMBase64::stringWithBase64Data(const platform::Data& data) {
  return textUntilZero(dataWithBase64Data(data));
}
