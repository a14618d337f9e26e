#pragma once
// The JSON writers' output: text laid straight into one growing buffer, with
// strings quoted and escaped, and numbers formatted, in place.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/GH_JsonScan.h"
#include "platform/foundation/value.h"

class GH_JsonOutput {
 public:
  // With `inPieces`, a long text is gathered in pieces that are put together
  // once by take(), rather than moved to ever larger room as it grows; data()
  // then shows only the last piece.
  explicit GH_JsonOutput(bool inPieces = false) : _inPieces(inPieces) {}
  GH_JsonOutput(const GH_JsonOutput&) = delete;
  GH_JsonOutput& operator=(const GH_JsonOutput&) = delete;

  const char* data() const { return _buffer.get(); }
  size_t size() const { return static_cast<size_t>(_cur - _buffer.get()); }
  bool empty() const { return _cur == _buffer.get(); }
  void clear() {
    _pieces.clear();
    _cur = _buffer.get();
  }
  // Room for n more bytes, so that writing them moves nothing.
  void reserve(size_t n) { room(n); }

  // Room for n more bytes at the returned position; advance() past those written.
  char* room(size_t n) {
    if (static_cast<size_t>(_end - _cur) < n) grow(n);
    return _cur;
  }
  void advance(char* to) { _cur = to; }

  void put(char c) {
    room(1);
    *_cur++ = c;
  }
  void put(const char* bytes, size_t n) {
    if (n == 0) return;  // the buffer may not exist yet
    room(n);
    std::memcpy(_cur, bytes, n);
    _cur += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  // A line feed and two spaces for each level.
  void putNewline(size_t levels);

  // The string in quotes, with each byte below 0x20, each quote and each
  // backslash escaped; everything else, "/" and UTF-8 sequences included, as it is.
  void putQuoted(std::string_view s);
  // The number's JSON text; false, with `error` set, for one JSON cannot hold.
  bool putNumber(const platform::Value& number, std::string* error);

  // The whole text written, leaving the output empty.
  std::string take();

 private:
  void grow(size_t n);
  // Writes the escape of the byte at `out`; the position after it.
  static char* putEscape(char* out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out[0] = '\\';
    switch (c) {
      case '"': out[1] = '"'; return out + 2;
      case '\\': out[1] = '\\'; return out + 2;
      case '\b': out[1] = 'b'; return out + 2;
      case '\t': out[1] = 't'; return out + 2;
      case '\n': out[1] = 'n'; return out + 2;
      case '\f': out[1] = 'f'; return out + 2;
      case '\r': out[1] = 'r'; return out + 2;
      default: {
        const char u[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        std::memcpy(out + 1, u, 5);
        return out + 6;
      }
    }
  }

  struct Piece {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  bool _inPieces;
  std::vector<Piece> _pieces;
  std::unique_ptr<char[]> _buffer;
  size_t _capacity = 0;
  char* _cur = nullptr;
  char* _end = nullptr;
};

inline void GH_JsonOutput::putQuoted(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  // The text and its quotes, with no escape; each escape makes more room.
  char* out = room(s.size() + 2);
  *out++ = '"';
  for (;;) {
    // Bytes that need no escape are copied in blocks up to the next that does
    // (a block is copied whole: the room holds the rest of the text).
    while (end - p >= GH_JsonScan::kBlock) {
      std::memcpy(out, p, GH_JsonScan::kBlock);
      const int n = GH_JsonScan::scanBlock(p, nullptr);
      p += n;
      out += n;
      if (n < GH_JsonScan::kBlock) goto escape;
    }
    // Fewer than a block left: four to fifteen bytes go as two overlapping
    // words when none needs an escape.
    if (const size_t left = static_cast<size_t>(end - p); left >= 8) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, end - 8, 8);
      if (!GH_JsonScan::hasStop8(a) && !GH_JsonScan::hasStop8(b)) {
        std::memcpy(out, &a, 8);
        std::memcpy(out + left - 8, &b, 8);
        out += left;
        break;
      }
    } else if (left >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, end - 4, 4);
      if (!GH_JsonScan::hasStop8(a | static_cast<uint64_t>(b) << 32)) {
        std::memcpy(out, &a, 4);
        std::memcpy(out + left - 4, &b, 4);
        out += left;
        break;
      }
    }
    while (p != end && !GH_JsonScan::isStop(*p)) *out++ = *p++;
    if (p == end) break;
  escape:
    // The escape (at most six bytes for one) and the rest of the text.
    _cur = out;
    out = room(6 + static_cast<size_t>(end - p) + 1);
    out = putEscape(out, static_cast<unsigned char>(*p++));
  }
  *out++ = '"';
  _cur = out;
}
