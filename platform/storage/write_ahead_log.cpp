/*
 * Checks a SQLite write-ahead log the way SQLite decides how much of it to use: a 32-byte header
 * with magic, page size, salts and checksum, then frames of a 24-byte header plus one page, each
 * checksum running on from the one before. The in-memory overload walks frames while their salts
 * match the header's and stops at the first checksum mismatch; the path overload reads the "-wal"
 * file beside the database, up to maxBytes, and passes the bytes to it.
 */
#include "platform/storage/write_ahead_log.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace platform::storage {

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t le32(const unsigned char* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}

// SQLite's running checksum over 32-bit word pairs, in the byte order the log's magic names.
struct Checksum {
  uint32_t s1 = 0, s2 = 0;
  bool bigEndian = false;
  void add(const unsigned char* p, size_t n) {
    // Words are taken in pairs and a tail shorter than 8 bytes is skipped; every length passed
    // here (24, 8 and a page size) is a multiple of 8.
    for (size_t i = 0; i + 8 <= n; i += 8) {
      const uint32_t x0 = bigEndian ? be32(p + i) : le32(p + i);
      const uint32_t x1 = bigEndian ? be32(p + i + 4) : le32(p + i + 4);
      s1 += x0 + s2;
      s2 += x1 + s1;
    }
  }
  bool matches(const unsigned char* p) const { return be32(p) == s1 && be32(p + 4) == s2; }
};

}  // namespace

std::optional<std::string> writeAheadLogTrouble(const unsigned char* data, size_t size) {
  if (size == 0) return "its write-ahead log is empty; any changes it held are lost";
  if (size < kHeaderSize) return "its write-ahead log is cut short (" + std::to_string(size) + " bytes)";
  const uint32_t magic = be32(data);
  if (magic != 0x377f0682 && magic != 0x377f0683) return "its write-ahead log has no valid header";
  const uint32_t pageSize = be32(data + 8);
  // A power of two has one bit set, so p & (p - 1) is zero: 4096 & 4095 is 0, while 3000 & 2999 is
  // not.
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
    return "its write-ahead log names a page size of " + std::to_string(pageSize);
  Checksum sum;
  // The low bit of the magic picks big-endian words.
  sum.bigEndian = (magic & 1) != 0;
  sum.add(data, 24);
  if (!sum.matches(data + 24)) return "its write-ahead log's header fails its checksum";
  const uint32_t salt1 = be32(data + 16), salt2 = be32(data + 20);
  const size_t frameSize = kFrameHeaderSize + pageSize;
  size_t frame = 0;
  // A partial frame at the end is never checked: with 4096-byte pages a frame is 4120 bytes, so a
  // three-frame log of 12392 bytes cut by 100 is read as two frames and found sound.
  for (size_t at = kHeaderSize; at + frameSize <= size; at += frameSize, ++frame) {
    const unsigned char* f = data + at;
    // Frames of an earlier use of the file carry other salts: the log ends here.
    if (be32(f + 8) != salt1 || be32(f + 12) != salt2) break;
    // The sum is never reset, so each frame's check also covers the header and every frame before
    // it.
    sum.add(f, 8);
    sum.add(f + kFrameHeaderSize, pageSize);
    if (!sum.matches(f + 16))
      return "its write-ahead log is damaged at frame " + std::to_string(frame + 1) +
             "; the changes from there on are lost";
  }
  return std::nullopt;
}

std::optional<std::string> writeAheadLogTrouble(const std::filesystem::path& database, uint64_t maxBytes) {
  const std::filesystem::path wal = database.string() + "-wal";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(wal, ec)) return std::nullopt;
  const uint64_t size = std::filesystem::file_size(wal, ec);
  if (ec) return std::nullopt;
  std::ifstream in(wal, std::ios::binary);
  if (!in) return "its write-ahead log cannot be read";
  std::vector<unsigned char> bytes(static_cast<size_t>(std::min(size, maxBytes)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A log over maxBytes is read only that far, and a short read keeps just the bytes that arrived;
  // frames past the cap are not checked.
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (size > 0 && bytes.empty()) return "its write-ahead log cannot be read";
  return writeAheadLogTrouble(bytes.data(), bytes.size());
}

}  // namespace platform::storage
