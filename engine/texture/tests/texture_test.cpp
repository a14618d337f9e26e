/*
 * Tests texture loading on a headless GL context: pictures written as PNG or TIFF, PVR files built
 * byte by byte by makePvr, and PVR files the loader must refuse. For each refusal the test expects
 * the exact line printed on stdout, no live texture objects and no pending GL error. Each test
 * gets a fresh context and temporary folder, and is skipped if the context cannot be created.
 */
#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <GLES/glext.h>


#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/texture/TextureGL.h"
#include "platform/testing/temp_dir.h"
#include "platform/gl/headless_context.h"
#include "platform/image/image.h"

namespace fs = std::filesystem;
namespace img = platform::image;

namespace {

// Describes one PVR file. The defaults give a 4×4, 32-bit 8888 picture with a 52-byte header and
// one surface.
struct PvrSpec {
  std::uint32_t headerSize = 52;
  std::uint32_t width = 4, height = 4;
  std::uint32_t mipCount = 0;
  std::uint32_t flags = kPVRType8888;
  std::uint32_t bits = 32;
  std::uint32_t alphaMask = 0;
  std::uint32_t surfaces = 1;
  std::int64_t dataBytes = -1;  // -1: exactly what the levels need
};

// Appends w as four little-endian bytes.
void putWord(std::vector<std::uint8_t>& v, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// Sums each level's size with PVRLevelSize, halving dimensions above 3 and setting the rest to 1.
// For 8×4 8888 with three extra levels that gives 128 + 32 + 8 + 4 = 172 bytes. The loop stops at
// 40 levels, and a count of 0xffffffff wraps levels to 0, so need stays 0.
std::vector<std::uint8_t> makePvr(const PvrSpec& s) {
  std::uint64_t need = 0;
  std::uint32_t w = s.width, h = s.height;
  std::uint32_t levels = (s.flags & kPVRFlagMipMaps) ? s.mipCount + 1 : 1;
  for (std::uint32_t l = 0; l < levels && l < 40; ++l) {
    need += PVRLevelSize(s.flags & 0xff, w, h, s.bits);
    w = w > 3 ? w / 2 : 1;
    h = h > 3 ? h / 2 : 1;
  }
  std::vector<std::uint8_t> v;
  // Eleven words, 44 bytes: header size, height, width, mip count, flags, data size, bits, then
  // the four channel masks.
  putWord(v, s.headerSize);
  putWord(v, s.height);
  putWord(v, s.width);
  putWord(v, s.mipCount);
  putWord(v, s.flags);
  putWord(v, static_cast<std::uint32_t>(need));
  putWord(v, s.bits);
  putWord(v, 0xff);
  putWord(v, 0xff00);
  putWord(v, 0xff0000);
  putWord(v, s.alphaMask);
  // Only the 52-byte layout carries the tag and the surface count. A 44-byte spec ends after the
  // alpha mask.
  if (s.headerSize == 52) {
    v.insert(v.end(), {'P', 'V', 'R', '!'});
    putWord(v, s.surfaces);
  }
  // Without an explicit dataBytes, the data is need times the surface count clamped to 1–6. A cube
  // map defaults to six surfaces.
  std::uint64_t data =
      s.dataBytes >= 0 ? static_cast<std::uint64_t>(s.dataBytes) : need * std::max(1u, std::min(6u, s.surfaces));
  if (s.flags & kPVRFlagCubeMap && s.dataBytes < 0) data = need * 6;
  // A repeating byte pattern, so the pixel data is not all zeros.
  for (std::uint64_t i = 0; i < data; ++i) v.push_back(static_cast<std::uint8_t>(i * 37));
  return v;
}

class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      gl_ = std::make_unique<platform::gl::HeadlessContext>(64, 64);
    } catch (const std::exception& e) {
      // GTEST_SKIP returns from SetUp, so dir_ stays empty and the test body is skipped.
      GTEST_SKIP() << e.what();
    }
    dir_ = tmp_.path();
  }

  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }

  std::string writePicture(const std::string& name, int w, int h, bool alpha) {
    img::Image im;
    im.width = w;
    im.height = h;
    im.hasAlpha = alpha;
    im.rgba.assign(static_cast<std::size_t>(w) * h * 4, 200);
    fs::path p = dir_ / name;
    EXPECT_TRUE(p.extension() == ".png" ? img::writePng(p, im) : img::writeTiff(p, im));
    return p.string();
  }

  // Loads bytes as a PVR, capturing what the loader prints.
  unsigned loadPvr(const std::vector<std::uint8_t>& bytes, std::string& out, GLuint* name = nullptr) {
    GLuint n = 0;
    PVRTextureHeader header{};
    testing::internal::CaptureStdout();
    // The loader prints its warnings and refusals to stdout, which is captured here.
    unsigned r = LoadPartialTextureFromPointer(nullptr, bytes.data(), bytes.size(), nullptr, 0, 0, &n, &header);
    out = testing::internal::GetCapturedStdout();
    if (name) *name = n;
    return r;
  }

  static GLint texParam(GLenum p) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
    return v;
  }

  // How many of the first few hundred names are live texture objects.
  static int liveTextures() {
    int n = 0;
    // Probes names 1–299. It checks that loaders delete the GL names they generated when they
    // fail.
    for (GLuint i = 1; i < 300; ++i) n += glIsTexture(i) ? 1 : 0;
    return n;
  }

  std::unique_ptr<platform::gl::HeadlessContext> gl_;
  platform::testutil::TempDir tmp_;
  fs::path dir_;
};

TEST(PVRLevelSizeTest, CompressedLevelsHaveMinimumBlocks) {
  // PVRTC levels round up to a minimum block area. A 4×4 4-bit level costs the same 32 bytes as 8
  // × 8 × 4 / 8. Uncompressed sizes are exact, for example 3 × 3 × 2 = 18 bytes for 565.
  EXPECT_EQ(PVRLevelSize(kPVRTypePVRTC4, 8, 8, 4), 32u);
  EXPECT_EQ(PVRLevelSize(kPVRTypePVRTC4, 4, 4, 4), 32u);
  EXPECT_EQ(PVRLevelSize(kPVRTypePVRTC2, 8, 8, 2), 32u);
  EXPECT_EQ(PVRLevelSize(kPVRType565, 3, 3, 16), 18u);
  EXPECT_EQ(PVRLevelSize(kPVRType888, 1, 1, 24), 3u);
}

TEST(PowerOfTwoTest, Rule) {
  // 0 maps to 0 and exact powers map to themselves. Anything else rounds up, so 1025 becomes 2048.
  for (auto [n, p] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 4}, {300, 512}, {1024, 1024}, {1025, 2048}})
    EXPECT_EQ(PowerOfTwoAtLeast(n), p) << n;
}

TEST_F(TextureTest, PictureGetsAPowerOfTwoTextureAndMipLevelsOnRequest) {
  std::string p256 = writePicture("a.png", 256, 256, true);
  TextureGL* mip = LoadTextureFromPath(p256, 1);
  ASSERT_NE(mip, nullptr);
  // Mip-maps for 256×256 give log2(256) + 1 = 9 levels.
  EXPECT_EQ(mip->mipLevels, 9);
  EXPECT_EQ(mip->glFormat, GL_RGBA);
  glBindTexture(GL_TEXTURE_2D, mip->texName);
  EXPECT_EQ(texParam(GL_GENERATE_MIPMAP), GL_TRUE);
  EXPECT_EQ(texParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(texParam(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(texParam(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

  TextureGL* plain = LoadTextureFromPath(p256, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mipLevels, 1);
  glBindTexture(GL_TEXTURE_2D, plain->texName);
  EXPECT_EQ(texParam(GL_GENERATE_MIPMAP), GL_FALSE);
  EXPECT_EQ(texParam(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(texParam(GL_TEXTURE_MAG_FILTER), GL_LINEAR);

  TextureGL* odd = LoadTextureFromPath(writePicture("b.tif", 300, 200, false), 0);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->width, 512);
  EXPECT_EQ(odd->height, 256);
  EXPECT_EQ(odd->imageWidth, 300);
  EXPECT_EQ(odd->imageHeight, 200);
  // 300 × 200 lands in a 512 × 256 texture, so maxS = 300 / 512 = 0.5859375 and maxT = 200 / 256 =
  // 0.78125.
  EXPECT_FLOAT_EQ(odd->maxS, 0.5859375f);
  EXPECT_FLOAT_EQ(odd->maxT, 0.78125f);
  EXPECT_EQ(odd->glFormat, GL_RGB);  // no alpha: 5-6-5
  EXPECT_EQ(odd->glType, GL_UNSIGNED_SHORT_5_6_5);

  TextureGL* big = LoadTextureFromPath(writePicture("c.png", 2000, 500, true), 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 1024);
  EXPECT_EQ(big->height, 256);
  // The 2000 × 500 picture is expected to load at half size, 1000 × 250, in a 1024 × 256 texture.
  EXPECT_EQ(big->imageWidth, 1000);
  EXPECT_EQ(big->imageHeight, 250);

  for (TextureGL* t : {mip, plain, odd, big}) {
    GLuint name = t->texName;
    // DestroyTexture deletes the GL name and zeroes texName. The TextureGL object itself still has
    // to be deleted.
    DestroyTexture(t);
    EXPECT_EQ(t->texName, 0u);
    EXPECT_FALSE(glIsTexture(name));
    delete t;
  }
}

TEST_F(TextureTest, MissingOrUndecodablePicturesGiveNoTexture) {
  // A null path, missing files, undecodable bytes and a missing PVR all return null and leave no
  // texture behind.
  EXPECT_EQ(LoadTextureFromPath(std::nullopt, 0), nullptr);
  EXPECT_EQ(LoadTextureFromPath((dir_ / "none.png").string(), 0), nullptr);
  EXPECT_EQ(LoadTextureFromPath(writeFile("bad.png", std::vector<std::uint8_t>(64, 1)), 0), nullptr);
  EXPECT_EQ(LoadTextureFromPath((dir_ / "none.pvr").string(), 0), nullptr);
  EXPECT_EQ(liveTextures(), 0);
}

TEST_F(TextureTest, UncompressedPvrLoadsWithItsLevels) {
  PvrSpec s;
  s.width = 8;
  s.height = 4;
  s.flags = kPVRType8888 | kPVRFlagMipMaps;
  s.mipCount = 3;  // 8x4, 4x2, 2x1, 1x1
  TextureGL* t = LoadTextureFromPath(writeFile("a.pvr", makePvr(s)), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 8);
  EXPECT_EQ(t->height, 4);
  EXPECT_EQ(t->mipLevels, 4);
  EXPECT_EQ(t->glFormat, GL_RGBA);
  EXPECT_EQ(t->glType, GL_UNSIGNED_BYTE);
  EXPECT_FLOAT_EQ(t->maxS, 1.0f);
  EXPECT_TRUE(glIsTexture(t->texName));
  glBindTexture(GL_TEXTURE_2D, t->texName);
  EXPECT_EQ(texParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  DestroyTexture(t);
  delete t;

  // The older 44-byte header still loads, with a warning.
  PvrSpec old;
  old.headerSize = 44;
  old.flags = kPVRType565;
  old.bits = 16;
  std::string out;
  GLuint name = 0;
  unsigned r = loadPvr(makePvr(old), out, &name);
  // The expected result is the 565 pixel type with the top bit set, alongside the warning about
  // the older header.
  EXPECT_EQ(r, (kPVRType565 | 0x80000000u));
  EXPECT_NE(out.find("LoadPartialTextureFromPointer warning: this is an old pvr"), std::string::npos);
  EXPECT_TRUE(glIsTexture(name));
  glDeleteTextures(1, &name);
}

// Without the mip-map flag the header's count is not a count of levels.
TEST_F(TextureTest, PvrWithoutTheMipMapFlagHasOneLevelWhateverItsCountSays) {
  // Includes counts that would overflow when one is added, showing that the count is ignored
  // without the flag.
  for (std::uint32_t count : {5u, 0x7fffffffu, 0xffffffffu}) {
    SCOPED_TRACE(count);
    PvrSpec s;
    s.mipCount = count;
    TextureGL* t = LoadTextureFromPath(writeFile("n.pvr", makePvr(s)), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mipLevels, 1);
    glBindTexture(GL_TEXTURE_2D, t->texName);
    EXPECT_NE(texParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);  // one level: complete without mip-maps
    DestroyTexture(t);
    delete t;
  }
}

TEST_F(TextureTest, RefusedPvrFilesSayWhyAndLeaveNoTexture) {
  struct Case {
    const char* what;
    PvrSpec spec;
    std::string line;
    // A nonzero cutTo truncates the built file to that many bytes before loading.
    std::size_t cutTo = 0;  // 0: whole file
  };
  auto spec = [](auto f) {
    PvrSpec s;
    f(s);
    return s;
  };
  // The refusal lines must match exactly, including the trailing space and newline.
  const std::string kInvalid = "LoadPartialTextureFromPointer failed: not a valid pvr. \n";
  const std::string kShort = "LoadPartialTextureFromPointer failed: pvr data shorter than its header says. \n";
  const std::string kPvrtc = "LoadPartialTextureFromPointer failed: PVRTC compressed textures are not supported here. \n";
  std::vector<Case> cases = {
      {"header size 40", spec([](PvrSpec& s) { s.headerSize = 40; }), kInvalid},
      {"rgb 555", spec([](PvrSpec& s) { s.flags = kPVRType555, s.bits = 16; }),
       "LoadPartialTextureFromPointer failed: pixel type OGL_RGB_555 not supported. \n"},
      {"unknown type", spec([](PvrSpec& s) { s.flags = 0x30; }),
       "LoadPartialTextureFromPointer failed: pixel type not supported. \n"},
      {"twiddled 8888", spec([](PvrSpec& s) { s.flags = kPVRType8888 | kPVRFlagTwiddled; }),
       "LoadPartialTextureFromPointer failed: texture should be untwiddled. \n"},
      {"cube map", spec([](PvrSpec& s) { s.flags = kPVRType8888 | kPVRFlagCubeMap, s.surfaces = 0; }),
       "LoadPartialTextureFromPointer failed: cube map textures are not available in OGLES1.x. \n"},
      {"pvrtc 4", spec([](PvrSpec& s) { s.flags = kPVRTypePVRTC4, s.bits = 4, s.width = s.height = 8; }), kPvrtc},
      {"pvrtc 2 twiddled with alpha",
       spec([](PvrSpec& s) { s.flags = kPVRTypePVRTC2 | kPVRFlagTwiddled, s.bits = 2, s.alphaMask = 1; }), kPvrtc},
      // Sizes and counts in the header that the bytes do not back up.
      {"pixel data cut short", spec([](PvrSpec& s) { s.dataBytes = 40; }), kShort},
      {"more levels than data", spec([](PvrSpec& s) { s.flags |= kPVRFlagMipMaps, s.mipCount = 2, s.dataBytes = 64; }),
       kShort},
      {"more levels than the picture has",
       spec([](PvrSpec& s) { s.flags |= kPVRFlagMipMaps, s.mipCount = 40, s.dataBytes = 100; }), kInvalid},
      {"mip-map count that wraps",
       spec([](PvrSpec& s) { s.flags |= kPVRFlagMipMaps, s.mipCount = 0xffffffff, s.dataBytes = 100; }), kInvalid},
      {"surfaces beyond the file", spec([](PvrSpec& s) { s.surfaces = 3, s.dataBytes = 64; }), kShort},
      {"absurd surface count", spec([](PvrSpec& s) { s.surfaces = 0x7fffffff, s.dataBytes = 64; }), kInvalid},
      {"bits per pixel lie", spec([](PvrSpec& s) { s.bits = 1; }), kInvalid},
      {"zero width", spec([](PvrSpec& s) { s.width = 0; }), kInvalid},
      {"header cut", PvrSpec{}, "LoadPartialTextureFromPointer failed: file shorter than its header. \n", 30},
      {"too wide for GL",
       spec([](PvrSpec& s) { s.flags = kPVRTypeI8, s.bits = 8, s.width = 1 << 16, s.height = 1; }),
       "LoadPartialTextureFromPointer failed: glBindTexture() failed. \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = makePvr(c.spec);
    if (c.cutTo) bytes.resize(c.cutTo);
    std::string out;
    EXPECT_EQ(loadPvr(bytes, out), 0u);
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(liveTextures(), 0);
    // A refused upload must not leave an error for the next GL call to find.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Through the file path too: null, nothing left behind.
  PvrSpec pvrtc;
  pvrtc.flags = kPVRTypePVRTC4;
  pvrtc.bits = 4;
  testing::internal::CaptureStdout();
  // The file path returns null for a refused PVR and prints the same PVRTC refusal.
  EXPECT_EQ(LoadTextureFromPath(writeFile("c.pvr", makePvr(pvrtc)), 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("PVRTC"), std::string::npos);
  EXPECT_EQ(liveTextures(), 0);
}

TEST(CPVRTResourceFileTest, ReadsWholeFilesWithATrailingZero) {
  platform::testutil::TempDir dir;
  fs::path p = dir.path() / "pvrt";
  std::ofstream(p, std::ios::binary) << "abc";
  {
    CPVRTResourceFile f(p.c_str());
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Size(), 3u);
    // The loader adds a terminating zero after the three bytes, so the data reads as a C string
    // while Size stays 3.
    EXPECT_EQ(std::string(static_cast<const char*>(f.DataPtr())), "abc");
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.DataPtr(), nullptr);
  }
  CPVRTResourceFile missing((p.string() + ".none").c_str());
  EXPECT_FALSE(missing.IsOpen());
  // A missing file reports closed with size 0.
  EXPECT_EQ(missing.Size(), 0u);
}

}  // namespace
