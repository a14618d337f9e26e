#pragma once
// The stage runtime's records. The game flow owns the tables; Director and
// Button work on them in place, by number.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "stage/stage_geometry.h"

class Texture2D;

// Table sizes the game flow allocates.
inline constexpr int kDirMemberCount = 1325;
inline constexpr int kDirSpriteCount = 320;
inline constexpr int kButtonCount = 47;

// 1-based list: slots 1..count hold the items, slot 0 is not an item.
inline constexpr int MAXLISTSIZE = 50;

struct DirList {
  int32_t count = 0;
  float val[MAXLISTSIZE + 1] = {};
};

// Float rectangle by its edges.
struct DirRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend bool operator==(const DirRect&, const DirRect&) = default;
};

// Four corners: top-left, top-right, bottom-right, bottom-left of the picture.
struct DirQuad {
  stage::Point pt[4];
  friend bool operator==(const DirQuad&, const DirQuad&) = default;
};

// Member types.
inline constexpr int32_t kDirMemberEmpty = 0;
inline constexpr int32_t kDirMemberBitmap = 1;
inline constexpr int32_t kDirMemberText = 2;

// One cast member. Strings: empty stands for "none" (nothing reads the difference).
struct DirMember {
  int32_t type = kDirMemberEmpty;
  int32_t number = -1;
  bool loaded = false;
  int32_t unloadPriority = 0;
  std::string name;                  // bitmap: PNG base name in the bundle
  std::shared_ptr<Texture2D> image;  // owned; null when not loaded
  uint32_t width = 0;
  uint32_t height = 0;
  stage::Point regPoint;
  std::string text;
  std::string font;
  int32_t alignment = 0;  // 0 left, 1 centre, 2 right
  int32_t fontSize = 0;
  int32_t foreColor = 0;  // 0xRRGGBBAA
  std::string oldText;
  std::string oldFont;
  uint32_t oldWidth = 0;
  uint32_t oldHeight = 0;
  stage::Point oldRegPoint;
  int32_t oldAlignment = 0;
  int32_t oldFontSize = 0;
  int32_t oldColor = 0;
  int32_t castLibNum = -1;
  int32_t loadOrder = -1;
  bool centerRegistered = false;
  std::string fontStyle;
};

// One sprite channel.
struct DirSprite {
  uint32_t spriteNum = 0;
  int32_t member = -1;
  int32_t locH = 0;
  int32_t locV = 0;
  int32_t locZ = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool flipH = false;
  bool flipV = false;
  float blend = 100;
  float rotation = 0;
  bool visible = true;
  int32_t foreColor = -1;
  float left = 0;
  float right = 0;
  float top = 0;
  float bottom = 0;
  DirRect rect;
  DirQuad quad;
  bool puppet = false;
  int32_t oldMember = -1;
  uint32_t oldWidth = 0;
  uint32_t oldHeight = 0;
  bool oldPuppet = false;
  DirQuad oldQuad;
  int32_t backColor = 0;
  uint32_t ink = 0;
  bool stretch = false;
  DirQuad drawQuad;
  Texture2D* drawImage = nullptr;  // the member's texture at the last preparation; not owned
  bool quadActive = false;
};

// The stage record.
struct DirMovie {
  uint32_t frame = 0;
  // The score frame now applied: points into the score dictionary the game keeps.
  const platform::Dictionary* theFrame = nullptr;
  int32_t orientation = 0;  // 0 portrait, 1 landscape left, 2 landscape right
  bool mouseDown = false;
  int32_t lastChannel = 0;
  int32_t stageLeft = 0;
  int32_t stageRight = 320;
  int32_t stageTop = 0;
  int32_t stageBottom = 480;
  uint32_t centerStage = 0;
};

// One on-screen button.
struct ButtonRec {
  int32_t offmem = 0;
  int32_t onmem = 0;
  int32_t touchmem = 0;
  int32_t disablemem = 0;
  bool state = false;
  bool touched = false;
  bool enable = true;
  int32_t currentmem = 0;
  int32_t sprite = 0;
  DirRect touchRect{9999, 0, 0, 0};  // left 9999: the sprite's own box
  std::string link;
};
