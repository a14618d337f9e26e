#pragma once
// The frame-based stage runtime: lists, cast members, sprite channels and the
// frame score. It keeps no records of its own: every operation takes the
// caller's table (or list) and a number and changes it in place.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "stage/DirRecords.h"

class Director {
 public:
  Director() = default;
  // Binds the runtime to the stage: the stage bounds from the main screen, all
  // members and channels emptied, the load counter reset. Returns this.
  Director* init(DirMember* members, DirSprite* sprites, DirMovie* movie);

  // ---- Lists (1-based, at most MAXLISTSIZE items) ----
  static DirList blankList();
  // The values up to, not including, the first equal to the end marker (at most 50).
  static DirList initList(double endMarker, std::initializer_list<double> values);
  static DirList initList(double endMarker, std::span<const double> values);
  static void add(DirList* list, float value);
  static void append(DirList* list, float value);
  static void setAt(DirList* list, int index, float value);
  static void addAt(DirList* list, int index, float value);
  static void deleteAt(DirList* list, int index);
  static int getAt(DirList list, int index);
  static int getLast(DirList* list);
  static int getPos(DirList* list, float value);
  static void deleteOne(DirList* list, float value);
  // Comma-separated integers of the bundle text file `name`.txt into `array`,
  // at most `capacity` of them; a longer file is cut there (with a log line).
  // Returns the number written; 0 for a missing or empty file.
  static int integerArrayFromFileArray(const std::string& name, int* array, int capacity);

  // ---- Cast members ----
  static void initMember(DirMember* members, int num);
  static void clearAllMembers(DirMember* members);
  static void defineBitmapMember(DirMember* members, int num, const std::string& name, int regX, int regY,
                                 int castLibNum, int unloadPriority);
  static void defineTextMember(DirMember* members, int num, int width, int height, const std::string& textKey,
                               const std::string& fontName, int fontSize, int alignment, uint32_t foreColor,
                               int castLibNum, int unloadPriority);
  void preloadMember(DirMember* members, int num);
  bool reloadMember(DirMember* members, int num, int32_t color);
  static bool DirStringChanged(const std::string& a, const std::string& b);
  static void updateOldMemberValuesNum(DirMember* members, int num);
  void preloadCastLib(DirMember* members, int lib);
  bool streamCastLib(DirMember* members, int lib);
  static void unloadMember(DirMember* members, int num);
  static void unloadCastLib(DirMember* members, int lib);
  static void unloadOldest(DirMember* members);
  static void cleanUpCastMembers(DirMember* members);

  // ---- Sprite channels and display ----
  static void initSpriteNum(DirSprite* sprites, int num);
  static void clearAllSprites(DirSprite* sprites);
  static void clearRemainingSpritesNum(DirSprite* sprites, int num);
  static int makeSpriteNumMemberLocHLocV(DirSprite* sprites, int num, int member, int locH, int locV);
  static void puppetAllSpritesFlg(DirSprite* sprites, bool flag);
  static void updateOldSpriteValuesNum(DirSprite* sprites, int num);
  void prepareForDisplay(DirMovie movie, DirSprite* sprites, int num, DirMember* members);
  // Prepares every channel and draws the visible ones in depth order (GL context current).
  void displayAllSprites(DirMovie movie, DirSprite* sprites, DirMember* members);

  // ---- Frame score ----
  // Empties the non-puppet channels and fills channels from the score's frame
  // `label`; returns that frame (null when missing), which the caller keeps in
  // `theFrame`. Jumping to the frame already in `theFrame` changes nothing.
  const platform::Dictionary* goToFramePlstLabel(DirMovie movie, DirSprite* sprites, DirMember* members,
                                                 const platform::Dictionary& score, const std::string& label);

  int32_t nextLoadOrder() const { return nextLoadOrder_; }
  // Channels drawn in the last displayAllSprites, in drawing order; -1 past the last.
  const int32_t* spriteDisplayList() const { return spriteDisplayList_; }

 private:
  using PixelBox = std::array<int32_t, 4>;  // x, y, width, height on the frame
  // One picture as displayAllSprites draws it.
  struct StageDraw {
    const Texture2D* image = nullptr;
    uint64_t serial = 0;
    bool blending = false;
    float blend = 100;
    bool quadActive = false;
    float x = 0, y = 0, rotation = 0;
    std::array<stage::Point, 4> quad{};
    std::vector<PixelBox> boxes;  // the scissor boxes it is drawn in; none: whole
    PixelBox area{};              // the frame pixels it can change
    bool sameAs(const StageDraw& o) const;
  };
  // The last frame drawn, while the drawable may still hold it: the next frame
  // redraws only where its pictures differ.
  struct KeptFrame {
    bool valid = false;
    uint64_t surface = 0;
    uint64_t stamp = 0;
    std::array<float, 16> projection{}, modelview{};
    PixelBox viewport{};
    std::vector<StageDraw> draws;
  };
  // The boxes to draw again, `out` holding on entry those drawn over by others;
  // false when drawing the frame whole is cheaper.
  bool changedAreas(const std::vector<StageDraw>& now, const PixelBox& viewport, std::vector<PixelBox>* out) const;

  int32_t nextLoadOrder_ = 0;
  int32_t spriteDisplayList_[kDirSpriteCount] = {};
  KeptFrame kept_;
};
