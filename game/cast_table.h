#pragma once
// The game's cast: the definition of every member 0..742, as data.

#include <string>
#include <vector>

namespace game {

// Registration point meaning "the centre of the image, once loaded".
inline constexpr int kCentreRegistration = 9999;

struct BitmapMemberDef {
  int number;
  std::string name;
  int regX;
  int regY;
  int castLib;
  int unloadPriority;
};

struct TextMemberDef {
  int number;
  int width;
  int height;
  std::string textKey;
  std::string fontName;
  int fontSize;
  int alignment;
  unsigned colour;
  int castLib;
  int unloadPriority;
};

struct CastMemberDef {
  bool isText;
  BitmapMemberDef bitmap;  // when !isText
  TextMemberDef text;      // when isText
};

// All 743 definitions in member-number order (index = member number).
const std::vector<CastMemberDef>& castTable();

}  // namespace game
