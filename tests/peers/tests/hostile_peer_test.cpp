#include "tests/peers/hostile_peer.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// The bomb is what it claims: about a thousandth of its size, and a whole
// gzip member of 1 GB (zlib checks the output against the trailer, whose
// CRC is that of zeros).
TEST(HostilePeer, BombIsOneMegabyteThatInflatesToOneGigabyte) {
  const std::string& bomb = peers::HostilePeer::gzipBomb();
  EXPECT_LT(bomb.size(), size_t{2} << 20);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 31), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bomb.data()));
  z.avail_in = static_cast<uInt>(bomb.size());
  std::string out(size_t{4} << 20, '\0');
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.total_out, peers::HostilePeer::kBombInflatedSize);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
}

}  // namespace
