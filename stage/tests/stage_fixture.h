#pragma once
// A small bundle of the test's own (pictures, strings, score, text lists) in a
// fresh temporary folder, with a headless GL context current, and the stage's
// tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/testing/temp_dir.h"
#include "platform/gl/headless_context.h"
#include "platform/image/image.h"
#include "stage/Director.h"

namespace stage_test {

struct Rgba {
  uint8_t r, g, b, a;
};

class TempBundle {
 public:
  TempBundle() { platform::Bundle::setMainResourceDir(dir_); }
  const std::filesystem::path& dir() const { return dir_; }

  void writeText(const std::string& file, const std::string& contents) {
    std::ofstream(dir_ / file, std::ios::binary) << contents;
  }
  // A picture of one straight-alpha colour; `alpha` false writes it without an alpha channel's meaning.
  void writePng(const std::string& name, int w, int h, Rgba c, bool alpha = true) {
    platform::image::Image img;
    img.width = w;
    img.height = h;
    img.hasAlpha = alpha;
    img.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
      img.rgba[i] = c.r;
      img.rgba[i + 1] = c.g;
      img.rgba[i + 2] = c.b;
      img.rgba[i + 3] = alpha ? c.a : 255;
    }
    ASSERT_TRUE(platform::image::writePng(dir_ / (name + ".png"), img));
  }
  void writeScore(const platform::Value& score) {
    ASSERT_TRUE(platform::plist::writeFile(dir_ / "score.plist", score));
  }

 private:
  platform::testutil::TempDir tmp_;
  const std::filesystem::path& dir_ = tmp_.path();
};

// Headless GL, a bundle, and the game flow's tables.
class StageFixture : public ::testing::Test {
 protected:
  StageFixture() : gl(320, 480, 0), members(kDirMemberCount), sprites(kDirSpriteCount) {
    director.init(members.data(), sprites.data(), &movie);
  }
  platform::gl::HeadlessContext gl;
  TempBundle bundle;
  std::vector<DirMember> members;
  std::vector<DirSprite> sprites;
  DirMovie movie;
  Director director;
};

// One score entry: channel, member, locH, locV, width, height, rotation, blend, flipH, flipV.
inline platform::Value entry(std::initializer_list<int> v) {
  platform::Array a;
  for (int x : v) a.push_back(platform::Value(x));
  return platform::Value(a);
}

}  // namespace stage_test
