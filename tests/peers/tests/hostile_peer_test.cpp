#include "tests/peers/hostile_peer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/foundation/settings.h"
#include "platform/image/image.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"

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

  for (const char* name : {"reload", "selfnav", "deepchain", "vibrate", "pictures", "busy", "append", "timers"})
    EXPECT_TRUE(peers::HostilePeer::creative(name, "http://h.test")) << name;
  EXPECT_FALSE(peers::HostilePeer::creative("nothing", "http://h.test"));
  EXPECT_NE(peers::HostilePeer::creative("pictures", "http://h.test")->find("'http://h.test/hostile/picture?'"),
            std::string::npos);
}

}  // namespace

namespace {

// A request the AdKite server takes as the SDK's: the parameters it checks.
std::string adQuery(const std::string& slot) {
  return "js=kite-sdk-i-v1&preqs=1&session_id=1&app_name=1.iphone.x&isu=A&u_audio=1&u_so=p&u_sd=1&u_w=320&u_h=480"
         "&ios_metadata=%7B%7D&slotname=" + slot + "&request_id=1"
         "&ad_frame=%7B%22x%22%3A0%2C%22y%22%3A0%2C%22w%22%3A320%2C%22h%22%3A50%7D"
         "&ad_bounds=%7B%22x%22%3A0%2C%22y%22%3A0%2C%22w%22%3A320%2C%22h%22%3A50%7D";
}

// The AdKite server's creative is chosen by a setting: a hostile page comes
// with its pictures served beside it; a slot that names its ad still gets
// that one; an unknown choice stops the server from starting.
TEST(HostilePeer, AdKiteServesAHostilePageAsItsCreativeWhenTold) {
  platform::Settings& settings = platform::Settings::shared();
  struct Unset {
    ~Unset() { platform::Settings::shared().unset(peers::KitePeer::kCreativeSetting); }
  } unset;
  for (const char* unknown : {"hostile/nothing", "no_such_ad", "hostile/"}) {
    settings.set(peers::KitePeer::kCreativeSetting, unknown);
    EXPECT_THROW(peers::KitePeer(), std::invalid_argument) << unknown;
  }

  settings.set(peers::KitePeer::kCreativeSetting, "hostile/pictures");
  peers::KitePeer kite;
  peers::PeerHost host(kite);
  httplib::Client client("127.0.0.1", host.port());
  auto ad = client.Get("/ad/kitekey?" + adQuery("kitekey"));
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->status, 200);
  EXPECT_EQ(ad->body, *peers::HostilePeer::creative("pictures", host.baseURL()));
  auto picture = client.Get("/hostile/picture?7");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, peers::HostilePeer::noisePicture());
  auto named = client.Get("/ad/kite-mraid-expandable?" + adQuery("kite-mraid-expandable"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);
  EXPECT_EQ(named->body.find("Hostile ad"), std::string::npos);

  // By default the server's own MRAID ad, and no pictures of noise.
  settings.unset(peers::KitePeer::kCreativeSetting);
  peers::KitePeer plain;
  peers::PeerHost plainHost(plain);
  httplib::Client plainClient("127.0.0.1", plainHost.port());
  auto own = plainClient.Get("/ad/kitekey?" + adQuery("kitekey"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_NE(own->body.find("mraid.js"), std::string::npos);
  EXPECT_EQ(own->body.find("Hostile ad"), std::string::npos);
  auto none = plainClient.Get("/hostile/picture");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

}  // namespace
