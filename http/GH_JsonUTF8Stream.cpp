#include "http/GH_JsonUTF8Stream.h"

#include <bit>
#include <cstring>

#include "platform/foundation/strings.h"

namespace {
// 1 for bytes that end a plain run: controls, the quote and the backslash.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop;
}  // namespace

GH_JsonUTF8Stream::GH_JsonUTF8Stream() {
  _data.reserve(4096);
  _bytes = _data.data();
}

void GH_JsonUTF8Stream::appendData(std::string_view data) {
  if (_index >= _length) {
    // Nothing left unread: read the caller's bytes in place rather than copy
    // a whole document.
    _data.clear();
    _bytes = data.data();
    _length = data.size();
    _index = 0;
    _borrowed = true;
    return;
  }
  keepRemainder();
  if (_index > 0) {
    _data.erase(0, _index);
    _index = 0;
  }
  _data.append(data.data(), data.size());
  _bytes = _data.data();
  _length = _data.size();
}

void GH_JsonUTF8Stream::keepRemainder() {
  if (!_borrowed) return;
  _data.assign(_bytes + _index, _length - _index);
  _bytes = _data.data();
  _length = _data.size();
  _index = 0;
  _borrowed = false;
}

bool GH_JsonUTF8Stream::getSimpleRun(std::string_view* run, bool* utf8Ok) {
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
    while (i < _length && !kStop.stop[p[i]]) {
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

bool GH_JsonUTF8Stream::getSimpleString(std::optional<std::string>* out) {
  std::string_view run;
  bool ok = false;
  if (!getSimpleRun(&run, &ok)) return false;
  if (ok)
    *out = std::string(run);
  else
    out->reset();
  return true;
}

bool GH_JsonUTF8Stream::skipCharacters(const char* bytes, size_t n) {
  if (!haveRemainingCharacters(n) || std::memcmp(_bytes + _index, bytes, n) != 0) return false;
  _index += n;
  return true;
}

std::string GH_JsonUTF8Stream::stringWithRange(size_t start, size_t length) const {
  return std::string(_bytes + start, length);
}
