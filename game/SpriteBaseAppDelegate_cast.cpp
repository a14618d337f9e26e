// Defines the game's cast members from the cast table; no image is read here.

#include "game/SpriteBaseAppDelegate.h"
#include "game/cast_table.h"
#include "platform/foundation/bundle.h"
#include "platform/image/image.h"
#include "stage/Director.h"

void SpriteBaseAppDelegate::defineCastMembers() {
  for (const game::CastMemberDef& def : game::castTable()) {
    if (def.isText) {
      const game::TextMemberDef& t = def.text;
      DirectorSystem->defineTextMember(member.get(), t.number, t.width, t.height, t.textKey, t.fontName, t.fontSize,
                                       t.alignment, t.colour, t.castLib, t.unloadPriority);
    } else {
      const game::BitmapMemberDef& b = def.bitmap;
      DirectorSystem->defineBitmapMember(member.get(), b.number, b.name, b.regX, b.regY, b.castLib,
                                         b.unloadPriority);
    }
  }
}

void SpriteBaseAppDelegate::prefetchLaunchPictures() {
  // In the order the launch preloads them (libraries 0 and 1, then the lane
  // set of the lane a cold start shows, each by member number), with the
  // options the stage decodes them with. A restored game on another lane
  // loads that lane's set itself; what was decoded ahead is then dropped.
  std::vector<std::filesystem::path> paths;
  for (int lib : {0, 1, laneSetLib(LANE_TAV)}) {
    for (const game::CastMemberDef& def : game::castTable()) {
      if (def.isText || def.bitmap.castLib != lib) continue;
      if (auto path = platform::Bundle::main().pathForResource(def.bitmap.name, "png")) paths.emplace_back(*path);
    }
  }
  platform::image::prefetch(paths, {.premultiply = true});
}
