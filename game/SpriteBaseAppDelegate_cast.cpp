// Defines the game's cast members from the cast table; no image is read here.

#include "game/SpriteBaseAppDelegate.h"
#include "game/cast_table.h"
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
