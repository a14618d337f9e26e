#include "http/GH_JsonOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// Pieces of a long text: a piece is closed once it holds this much, and the
// next is twice as large, up to the largest size.
constexpr size_t kPieceClosed = 64 * 1024;
constexpr size_t kPieceLargest = 1024 * 1024;
}  // namespace

void GH_JsonOutput::grow(size_t n) {
  const size_t used = size();
  if (_inPieces && used >= kPieceClosed) {
    _pieces.push_back(Piece{std::move(_buffer), used});
    _capacity = std::max(n, std::min(_capacity * 2, kPieceLargest));
    _buffer = std::make_unique_for_overwrite<char[]>(_capacity);
    _cur = _buffer.get();
  } else {
    const size_t capacity = std::max({_capacity * 2, used + n, size_t{256}});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (used) std::memcpy(bigger.get(), _buffer.get(), used);
    _buffer = std::move(bigger);
    _capacity = capacity;
    _cur = _buffer.get() + used;
  }
  _end = _buffer.get() + _capacity;
}

std::string GH_JsonOutput::take() {
  size_t total = size();
  for (const Piece& p : _pieces) total += p.size;
  std::string text;
  text.reserve(total);
  for (const Piece& p : _pieces) text.append(p.bytes.get(), p.size);
  if (!empty()) text.append(_buffer.get(), size());
  _pieces.clear();
  _cur = _buffer.get();
  return text;
}

void GH_JsonOutput::putNewline(size_t levels) {
  char* out = room(1 + 2 * levels);
  *out = '\n';
  std::memset(out + 1, ' ', 2 * levels);
  _cur = out + 1 + 2 * levels;
}

bool GH_JsonOutput::putNumber(const platform::Value& number, std::string* error) {
  if (number.isBool()) {
    if (number.asBool())
      put("true", 4);
    else
      put("false", 5);
    return true;
  }
  if (number.isInteger()) {
    char* out = room(24);
    _cur = number.isUnsigned() ? std::to_chars(out, out + 24, number.asUInt()).ptr
                               : std::to_chars(out, out + 24, number.asInt()).ptr;
    return true;
  }
  if (number.isDecimal()) {
    put(number.decimalText());
    return true;
  }
  const double d = number.asDouble();
  // Any infinite or not-a-number value, not only the shared ones: the text
  // "inf" or "nan" would not be JSON.
  if (std::isinf(d)) {
    *error = d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON";
    return false;
  }
  if (std::isnan(d)) {
    *error = "NaN is not a valid number in JSON";
    return false;
  }
  char* out = room(128);
  _cur = std::to_chars(out, out + 128, d, std::chars_format::general, 17).ptr;
  return true;
}
