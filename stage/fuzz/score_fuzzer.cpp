// Any bytes as the stage's score (a property list of frames of sprite
// entries): every frame is applied to the channels and drawn.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/gl/headless_context.h"
#include "platform/image/image.h"
#include "platform/testing/temp_dir.h"
#include "stage/Director.h"

namespace fs = std::filesystem;

namespace {

struct Stage {
  platform::gl::HeadlessContext gl{320, 480, 0};
  std::vector<DirMember> members = std::vector<DirMember>(kDirMemberCount);
  std::vector<DirSprite> sprites = std::vector<DirSprite>(kDirSpriteCount);
  DirMovie movie;
  Director director;

  explicit Stage(const fs::path& dir) {
    platform::Bundle::setMainResourceDir(dir);
    platform::image::Image img;
    img.width = 16, img.height = 8, img.hasAlpha = true;
    img.rgba.assign(16 * 8 * 4, 200);
    platform::image::writePng(dir / "block.png", img);
    director.init(members.data(), sprites.data(), &movie);
    // A few members of each kind; other member numbers stay empty.
    Director::defineBitmapMember(members.data(), 1, "block", 9999, 9999, 1, 0);
    Director::defineBitmapMember(members.data(), 2, "block", 0, 0, 1, 0);
    Director::defineBitmapMember(members.data(), 3, "missing", 9999, 9999, 1, 0);
    Director::defineTextMember(members.data(), 4, 100, 20, "Caption", "Verdana-Bold", 12, 1, 0xFFFF00FF, 1, 0);
    director.preloadCastLib(members.data(), 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The folder is removed as the fuzzer exits; the stage lives for the process.
  static const platform::testutil::TempDir scratch;
  static Stage* stage = new Stage(scratch.path());
  auto score = platform::plist::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!score || !score->isDictionary()) return 0;
  Director::clearAllSprites(stage->sprites.data());
  stage->movie.theFrame = nullptr;
  int frames = 0;
  for (const auto& [label, frame] : score->dictionary()) {
    if (++frames > 8) break;
    stage->movie.theFrame = stage->director.goToFramePlstLabel(stage->movie, stage->sprites.data(),
                                                               stage->members.data(), score->dictionary(), label);
    stage->director.displayAllSprites(stage->movie, stage->sprites.data(), stage->members.data());
  }
  stage->movie.theFrame = nullptr;  // the score goes with this input
  return 0;
}
