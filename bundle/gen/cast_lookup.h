#pragma once
// Cast members by name, from the game's own cast table, so that the bundle and
// the game never disagree on a number.

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "game/cast_table.h"

namespace bundle_gen {

// The member number of a bitmap name or a text key; throws for an unknown name.
inline int memberOf(const std::string& name) {
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> m;
    for (const game::CastMemberDef& def : game::castTable()) {
      if (def.isText)
        m.emplace(def.text.textKey, def.text.number);
      else
        m.emplace(def.bitmap.name, def.bitmap.number);
    }
    return m;
  }();
  auto it = index.find(name);
  if (it == index.end()) throw std::runtime_error("no cast member named " + name);
  return it->second;
}

inline const game::BitmapMemberDef* bitmapOf(const std::string& name) {
  const game::CastMemberDef& def = game::castTable().at(memberOf(name));
  return def.isText ? nullptr : &def.bitmap;
}

}  // namespace bundle_gen
