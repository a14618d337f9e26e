#pragma once
// Byte scans the JSON reader and writer share: plain string text is passed
// sixteen bytes at a time where the processor has SSE2, eight otherwise.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GH_JsonScan {

// Bytes that end a run of plain string text, and that the writer escapes:
// controls, the quote and the backslash.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr StopTable kStop;

inline bool isStop(char c) { return kStop.stop[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
inline constexpr int kBlock = 16;
#else
inline constexpr int kBlock = 8;
#endif

// Looks at the kBlock bytes at p: the offset of the first stop byte among
// them, or kBlock when there is none. `high` is set when a byte from 0x80 up
// comes before it (text that must be checked as UTF-8); it may be null.
inline int scanBlock(const char* p, bool* high) {
#if defined(__SSE2__)
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stops =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_min_epu8(w, _mm_set1_epi8(0x1F)), w));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops)) | 0x10000u;
  const int n = std::countr_zero(mask);
  if (high && (static_cast<unsigned>(_mm_movemask_epi8(w)) & ((1u << n) - 1))) *high = true;
  return n;
#else
  // In each mask the lowest flagged byte is exact (borrows only spoil the
  // bytes after it), which is all that is needed.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  const uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
  const uint64_t stops = (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w)) & kHigh;
  const int n = stops ? std::countr_zero(stops) / 8 : 8;
  if (high && n && (w & kHigh & (~uint64_t{0} >> (64 - 8 * n)))) *high = true;
  return n;
#endif
}

// Whether any of the eight bytes of w (in memory order) is a stop byte.
inline bool hasStop8(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
  return ((((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w)) & kHigh) != 0;
}

// The first stop byte in [p, end), or end. `high` is set when a byte from
// 0x80 up comes before it.
inline const char* findStop(const char* p, const char* end, bool* high) {
  while (end - p >= kBlock) {
    const int n = scanBlock(p, high);
    if (n < kBlock) return p + n;
    p += kBlock;
  }
  unsigned char h = 0;
  while (p != end && !isStop(*p)) h |= static_cast<unsigned char>(*p++);
  if (h & 0x80) *high = true;
  return p;
}

// The first byte from 0x80 up in [p, end), or end. ASCII is stepped over a
// block at a time, straight to the byte that ends it.
inline const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    if (w & kHigh) return p + std::countr_zero(w & kHigh) / 8;
    p += 8;
  }
  while (p != end && *p < 0x80) ++p;
  return p;
}

// Whether [p, end) is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
inline bool validUtf8(const char* s, const char* e) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(e);
  for (;;) {
    p = skipAscii(p, end);
    if (p == end) return true;
    const unsigned c = *p;
    const ptrdiff_t left = end - p;
    if (c < 0xC2) return false;
    if (c < 0xE0) {
      if (left < 2 || (p[1] & 0xC0) != 0x80) return false;
      p += 2;
    } else if (c < 0xF0) {
      if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return false;
      p += 3;
    } else if (c < 0xF5) {
      if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return false;
      if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return false;
      p += 4;
    } else {
      return false;
    }
  }
}

constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the decimal digits from q on into the mantissa (which only matters
// while it has fewer than 19 digits); the position after the last.
[[gnu::always_inline]] inline const char* readDigits(const char* q, const char* end, uint64_t* mantissa) {
  uint64_t m = *mantissa;
  // Eight bytes at a time: how many digits lead them, and their value.
  constexpr uint64_t kZeros = 0x3030303030303030ULL;
  while (end - q >= 8) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // Bytes over '9' carry into the top bit, bytes under '0' borrow into it;
    // either spoils only the bytes after it.
    const uint64_t notDigit = ((w + 0x4646464646464646ULL) | (w - kZeros)) & 0x8080808080808080ULL;
    const int n = std::countr_zero(notDigit) / 8;  // 8 when all are digits
    if (n == 0) break;
    // The n digits at the top, zeros (leading zeros of the number) below.
    uint64_t v = (w - kZeros) << (8 * (8 - n));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    m = m * kPow10Int[n] + v;
    q += n;
    if (n < 8) {
      *mantissa = m;
      return q;
    }
  }
  for (unsigned d; q != end && (d = static_cast<unsigned>(static_cast<unsigned char>(*q)) - '0') <= 9; ++q)
    m = m * 10 + d;
  *mantissa = m;
  return q;
}

inline double withSign(double v, bool negative) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (static_cast<uint64_t>(negative) << 63));
}

}  // namespace GH_JsonScan
