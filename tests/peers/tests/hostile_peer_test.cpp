#include "tests/peers/hostile_peer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/image/image.h"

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

// The picture a page floods itself with is a real one, and large: it decodes
// to 640 x 480 pixels from about 1.2 MB. Every named page is there, and the
// pictures page asks for them where it is told the peer is.
TEST(HostilePeer, PicturesAndPagesAreWhatTheySay) {
  const std::string& png = peers::HostilePeer::noisePicture();
  EXPECT_GT(png.size(), size_t{1200} << 10);
  const auto picture =
      platform::image::decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), platform::image::DecodeOptions{});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 480);

  for (const char* name : {"reload", "selfnav", "deepchain", "vibrate", "pictures", "busy", "append"})
    EXPECT_TRUE(peers::HostilePeer::creative(name, "http://h.test")) << name;
  EXPECT_FALSE(peers::HostilePeer::creative("nothing", "http://h.test"));
  EXPECT_NE(peers::HostilePeer::creative("pictures", "http://h.test")->find("'http://h.test/hostile/picture?'"),
            std::string::npos);
}

}  // namespace
