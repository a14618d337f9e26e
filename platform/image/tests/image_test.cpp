/*
 * Tests the image library end to end: pictures written with writePng and writeTiff are loaded back
 * and compared pixel by pixel, with straight and premultiplied alpha. Other tests check faded on
 * both alpha kinds, that opaque files report no alpha, and that empty, cut, forged or oversized
 * input is refused with a non-empty reason. The last two check that a load after prefetch returns
 * what a direct decode would, and that a file a helper is already reading is not read again. Each
 * test writes its files under the fixture's temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/image/image.h"

namespace img = platform::image;
namespace fs = std::filesystem;

namespace {

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
  }

  // 5 x 3: opaque red, half-transparent green, fully transparent blue, then a grey ramp.
  static img::Image sample(bool alpha) {
    // Pixel (x, y) is (50x, 100y, 200, 255); with alpha, (1,0) gets alpha 128 and (2,0) alpha 0.
    // Example: (3,1) is 150, 100, 200 and (4,2) is 200, 200, 200.
    img::Image im;
    im.width = 5;
    im.height = 3;
    im.hasAlpha = alpha;
    im.rgba.resize(5 * 3 * 4);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        std::uint8_t* p = im.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(x * 50);
        p[1] = static_cast<std::uint8_t>(y * 100);
        p[2] = 200;
        p[3] = 255;
      }
    if (alpha) {
      im.pixel(1, 0)[3] = 128;
      im.pixel(2, 0)[3] = 0;
    }
    return im;
  }

  static std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The whole file as bytes; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  platform::testutil::TempDir tmp_;
  fs::path dir_;
};

TEST_F(ImageTest, RoundTripsBothFormatsWithStraightOrPremultipliedAlpha) {
  struct Case {
    const char* file;
    bool (*write)(const fs::path&, const img::Image&);
  };
  for (const Case& c : {Case{"a.png", img::writePng}, Case{"a.tif", img::writeTiff}}) {
    SCOPED_TRACE(c.file);
    img::Image src = sample(true);
    ASSERT_TRUE(c.write(dir_ / c.file, src));

    std::string err;
    auto straight = img::load(dir_ / c.file, {}, &err);
    ASSERT_TRUE(straight) << err;
    EXPECT_EQ(straight->width, 5);
    EXPECT_EQ(straight->height, 3);
    EXPECT_TRUE(straight->hasAlpha);
    EXPECT_FALSE(straight->premultiplied);
    // Opaque pixels come back exactly; top row first.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // The two partly transparent pixels are checked on their own below, since rounding may
        // shift their colour.
        if (y == 0 && (x == 1 || x == 2)) continue;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(straight->pixel(x, y)[k], src.pixel(x, y)[k]) << x << "," << y;
      }
    EXPECT_EQ(straight->pixel(1, 0)[3], 128);
    EXPECT_NEAR(straight->pixel(1, 0)[2], 200, 2);
    EXPECT_EQ(straight->pixel(2, 0)[3], 0);

    // With premultiply each colour is scaled by alpha/255: the fully transparent pixel becomes all
    // zeros, while opaque ones such as (4,2) with red 200 are unchanged.
    auto pre = img::load(dir_ / c.file, {.premultiply = true});
    ASSERT_TRUE(pre);
    EXPECT_TRUE(pre->premultiplied);
    EXPECT_NEAR(pre->pixel(1, 0)[2], 100, 2);  // 200 x 128/255
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pre->pixel(2, 0)[k], 0);
    EXPECT_EQ(pre->pixel(4, 2)[0], 200);
  }
}

TEST_F(ImageTest, AFadedCopyIsSeenThroughAsAPremultipliedOrStraightPictureShouldBe) {
  platform::image::Image straight;
  straight.width = 2;
  straight.height = 1;
  straight.rgba = {200, 100, 50, 255, 10, 20, 30, 100};
  platform::image::Image premultiplied = straight;
  premultiplied.premultiplied = true;
  const auto a = platform::image::faded(straight, 0.5f);
  // Alpha is scaled by the factor and rounded, 255 x 0.5 giving 128 and 100 x 0.5 giving 50, while
  // straight colours stay as they were.
  EXPECT_EQ(a.rgba, (std::vector<std::uint8_t>{200, 100, 50, 128, 10, 20, 30, 50}));
  EXPECT_TRUE(a.hasAlpha);
  const auto b = platform::image::faded(premultiplied, 0.5f);
  // Premultiplied colours are scaled along with alpha: 200, 100, 50 become 100, 50, 25.
  EXPECT_EQ(b.rgba, (std::vector<std::uint8_t>{100, 50, 25, 128, 5, 10, 15, 50}));
  EXPECT_EQ(platform::image::faded(straight, 2.0f).rgba, straight.rgba);  // no brighter than the picture
}

TEST_F(ImageTest, OpaqueFilesReportNoAlpha) {
  img::Image src = sample(false);
  ASSERT_TRUE(img::writeTiff(dir_ / "o.tif", src));
  ASSERT_TRUE(img::writePng(dir_ / "o.png", src));
  for (const char* name : {"o.tif", "o.png"}) {
    SCOPED_TRACE(name);
    auto t = img::load(dir_ / name);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->hasAlpha);
    // Pixel (3,1) of the sample has red 3 x 50 = 150, and alpha reads back as 255.
    EXPECT_EQ(t->pixel(3, 1)[0], 150);
    EXPECT_EQ(t->pixel(3, 1)[3], 255);
  }
}

TEST_F(ImageTest, BadInputIsRefusedWithAReason) {
  ASSERT_TRUE(img::writePng(dir_ / "ok.png", sample(true)));
  ASSERT_TRUE(img::writeTiff(dir_ / "ok.tif", sample(true)));
  std::vector<std::uint8_t> png = readAll(dir_ / "ok.png");
  std::vector<std::uint8_t> tif = readAll(dir_ / "ok.tif");

  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"garbage", std::vector<std::uint8_t>(100, 0x5a)},
      {"png cut in half", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2)},
      {"png header only", std::vector<std::uint8_t>(png.begin(), png.begin() + 33)},
      {"tiff cut short", std::vector<std::uint8_t>(tif.begin(), tif.begin() + 20)},
  };
  // A PNG claiming 100000 pixels across: refused before anything is allocated.
  std::vector<std::uint8_t> huge = png;
  huge[16] = 0x00;
  huge[17] = 0x01;
  huge[18] = 0x86;
  huge[19] = 0xa0;
  cases.push_back({"png too wide", huge});
  // Each case must make decode fail and leave a reason in err.
  for (auto& [name, bytes] : cases) {
    std::string err;
    auto r = img::decode(bytes.data(), bytes.size(), {}, &err);
    EXPECT_FALSE(r) << name;
    EXPECT_FALSE(err.empty()) << name;
  }
  std::string err;
  EXPECT_FALSE(img::load(dir_ / "missing.png", {}, &err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);

  // A file far larger than any picture within the pixel cap is refused unread.
  png.resize(png.size() + 4 * 1024 * 1024, 0);
  {
    std::ofstream out(dir_ / "padded.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // Four MiB of zeros after the PNG make the file far larger than a 64-pixel picture could need,
  // so load refuses it by size before decoding.
  EXPECT_FALSE(img::load(dir_ / "padded.png", {.maxPixels = 64}, &err));
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
  EXPECT_TRUE(img::load(dir_ / "padded.png"));  // within the default cap: decoded, the padding ignored
}

TEST_F(ImageTest, APictureDecodedAheadIsHandedOverAsLoadWouldHaveDecodedIt) {
  ASSERT_TRUE(img::writePng(dir_ / "alpha.png", sample(true)));
  ASSERT_TRUE(img::writeTiff(dir_ / "opaque.tif", sample(false)));
  const std::vector<fs::path> files = {dir_ / "alpha.png", dir_ / "opaque.tif", dir_ / "missing.png"};
  for (bool premultiply : {true, false}) {
    SCOPED_TRACE(premultiply ? "premultiplied" : "straight");
    // Asked ahead with premultiplied alpha: a straight load must not get that.
    img::prefetch(files, {.premultiply = true});
    for (const fs::path& f : files) {
      SCOPED_TRACE(f.filename().string());
      std::string direct, ahead;
      const std::vector<std::uint8_t> bytes = readAll(f);
      // A missing file has no direct decode, so expected is empty and load must fail with "cannot
      // open".
      auto expected = fs::exists(f) ? img::decode(bytes.data(), bytes.size(), {.premultiply = premultiply}, &direct)
                                    : std::nullopt;
      auto got = img::load(f, {.premultiply = premultiply}, &ahead);
      ASSERT_EQ(got.has_value(), expected.has_value()) << ahead;
      if (!got) {
        EXPECT_NE(ahead.find("cannot open"), std::string::npos) << ahead;
        continue;
      }
      EXPECT_EQ(got->rgba, expected->rgba);
      EXPECT_EQ(got->premultiplied, expected->premultiplied);
      EXPECT_EQ(got->hasAlpha, expected->hasAlpha);
    }
    // Drops what was fetched ahead so the next round's prefetch starts anew.
    img::dropPrefetched();
  }
}

TEST_F(ImageTest, ALoadWaitsForTheHelperReadingItsFileRatherThanReadingItAgain) {
  // A pipe can be read once: the load gets the picture only from the helper.
  const fs::path pipe = dir_ / "once.png";
  // A named pipe needs POSIX; the data written to it can be read only once.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_TRUE(img::writePng(dir_ / "src.png", sample(true)));
  const std::vector<std::uint8_t> png = readAll(dir_ / "src.png");
  // The helper opens the pipe for reading, which lets the writer below open its end.
  img::prefetch({pipe});
  {
    std::ofstream writer(pipe, std::ios::binary);  // opens once the helper has opened its end
    writer.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  std::string err;
  // This load can only take the helper's result, since the pipe has already been drained.
  auto got = img::load(pipe, {}, &err);
  ASSERT_TRUE(got) << err;
  auto expected = img::decode(png.data(), png.size());
  ASSERT_TRUE(expected);
  EXPECT_EQ(got->rgba, expected->rgba);
  img::dropPrefetched();
}

}  // namespace
