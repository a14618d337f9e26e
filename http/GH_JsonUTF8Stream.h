#pragma once
// The parser's byte buffer: text arrives in pieces and is read from a position.

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/strings.h"

class GH_JsonUTF8Stream {
 public:
  GH_JsonUTF8Stream();

  // Drops what has been read, then appends. When everything before has been
  // read, the bytes are only borrowed until keepRemainder().
  void appendData(std::string_view data);
  // Copies the unread bytes of borrowed data into the stream's own buffer.
  void keepRemainder();

  // The byte at the position, as a signed byte widened to 16 bits; false at the end.
  bool getUnichar(char16_t* ch) const {
    if (_index >= _length) return false;
    *ch = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(_bytes[_index])));
    return true;
  }
  // Advances (even when it then answers false) and reads.
  bool getNextUnichar(char16_t* ch) {
    ++_index;
    return getUnichar(ch);
  }
  void skip() { ++_index; }
  void skipWhitespace() {
    while (_index < _length) {
      const char c = _bytes[_index];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++_index;
    }
  }
  // Reads a run of plain string bytes; false when the run reaches the end of the
  // buffer. The run is nullopt when it is not valid UTF-8.
  bool getSimpleString(std::optional<std::string>* out);
  // The same run as a view into the buffer (valid until the next append);
  // `utf8Ok` tells whether it is valid UTF-8.
  bool getSimpleRun(std::string_view* run, bool* utf8Ok);  // inline, below
  bool haveRemainingCharacters(size_t n) const { return _length - _index >= n; }
  bool skipCharacters(const char* bytes, size_t n);
  std::string stringWithRange(size_t start, size_t length) const;

  size_t index() const { return _index; }
  void setIndex(size_t i) { _index = i; }
  size_t length() const { return _length; }
  const char* bytes() const { return _bytes; }

 private:
  const char* _bytes = nullptr;
  std::string _data;
  size_t _length = 0;
  size_t _index = 0;
  bool _borrowed = false;
};

namespace GH_JsonDetail {
// True for bytes that end a plain run of string text: controls, the quote and
// the backslash.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr StopTable kStop;
}  // namespace GH_JsonDetail

// On the string path of every document, so defined where it can be inlined.
inline bool GH_JsonUTF8Stream::getSimpleRun(std::string_view* run, bool* utf8Ok) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_bytes);
  size_t start = _index, i = _index;
  unsigned char high = 0;
  // Eight bytes at a time. In each mask the lowest flagged byte is exact
  // (borrows only spoil the bytes after it), which is all that is needed.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  uint64_t highs = 0;
  bool found = false;
  while (i + 8 <= _length) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
    // A zero byte in either, or a byte under 0x20.
    const uint64_t stops =
        (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w)) & kHigh;
    if (stops) {
      const int n = std::countr_zero(stops) / 8;
      highs |= w & ((uint64_t{1} << (8 * n)) - 1);
      i += static_cast<size_t>(n);
      found = true;
      break;
    }
    highs |= w;
    i += 8;
  }
  if (highs & kHigh) high = 0x80;
  if (!found) {
    while (i < _length && !GH_JsonDetail::kStop.stop[p[i]]) {
      high |= p[i];
      ++i;
    }
  }
  _index = i;
  if (i >= _length) return false;
  *run = std::string_view(_bytes + start, i - start);
  *utf8Ok = (high & 0x80) == 0 || platform::isValidUtf8(*run);
  return true;
}
