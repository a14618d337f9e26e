/*
 * Tests how prepareForDisplay turns a channel into a drawable box, rect, quad and image, how
 * displayAllSprites orders and draws channels, how score frames fill channels, and how buttons
 * follow touches. SpriteTest defines member 40 (64x32) and member 41 (20x50), both with centred
 * registration points. show sets a channel's member and location, and prepare runs
 * prepareForDisplay on it. ScoreTest's frame entries begin with channel, member, locH, locV,
 * width, height, rotation, blend and flipH. ButtonTest ties button 3 to channel 30.
 */
#include <gtest/gtest.h>

#include "stage/Button.h"
#include "stage/Director.h"
#include "stage/Texture2D.h"
#include "stage/tests/stage_fixture.h"

using stage_test::entry;
using stage_test::StageFixture;

namespace {

// Gathers the sprite's four edge fields so they can be compared as one rectangle.
DirRect box(const DirSprite& s) { return {s.left, s.top, s.right, s.bottom}; }

}  // namespace

class SpriteTest : public StageFixture {
 protected:
  void SetUp() override {
    bundle.writePng("block", 64, 32, {200, 10, 10, 255});
    bundle.writePng("tall", 20, 50, {10, 200, 10, 255});
    Director::defineBitmapMember(members.data(), 40, "block", 9999, 9999, 1, 0);
    Director::defineBitmapMember(members.data(), 41, "tall", 9999, 9999, 1, 0);
  }
  DirSprite& show(int channel, int member, int h, int v) {
    sprites[channel].member = member;
    sprites[channel].locH = h;
    sprites[channel].locV = v;
    return sprites[channel];
  }
  void prepare(int channel) { director.prepareForDisplay(movie, sprites.data(), channel, members.data()); }
};

TEST_F(SpriteTest, BoxAndCornersFollowTheRegistrationPoint) {
  DirSprite& s = show(5, 40, 100, 200);
  prepare(5);
  EXPECT_EQ(s.width, 64u);
  EXPECT_EQ(s.height, 32u);
  // The box is the location minus the registration point {32, 16}: 100 - 32 = 68 to 68 + 64 = 132,
  // and 200 - 16 = 184 to 216.
  EXPECT_EQ(box(s), (DirRect{68, 184, 132, 216}));
  EXPECT_EQ(s.rect, (DirRect{68, 184, 132, 216}));
  EXPECT_EQ(s.quad, (DirQuad{{{68, 184}, {132, 184}, {132, 216}, {68, 216}}}));
  EXPECT_EQ(s.drawImage, members[40].image.get());

  s.flipH = true;
  prepare(5);
  // Flipping does not move the box.
  EXPECT_EQ(box(s), (DirRect{68, 184, 132, 216}));

  s.flipH = false;
  s.width = 128;  // registration point scales with the size
  prepare(5);
  // Doubling the width doubles the point's x to 64, so the box runs from 100 - 64 = 36 to 36 + 128
  // = 164.
  EXPECT_EQ(box(s), (DirRect{36, 184, 164, 216}));
  // The size the game set stays through later preparations.
  prepare(5);
  EXPECT_EQ(s.width, 128u);
}

TEST_F(SpriteTest, ANewMemberBringsItsSizeUnlessTheGameSetOne) {
  DirSprite& s = show(5, 40, 100, 200);
  prepare(5);
  // Switching members brings in the new member's size. A height the game set is kept, so member 40
  // comes back 64 wide but only 10 high.
  s.member = 41;
  prepare(5);
  EXPECT_EQ(s.width, 20u);
  EXPECT_EQ(s.height, 50u);
  s.member = 40;
  s.height = 10;
  prepare(5);
  EXPECT_EQ(s.width, 64u);
  EXPECT_EQ(s.height, 10u);
}

TEST_F(SpriteTest, QuadrilateralSpritesUntilTheMemberChanges) {
  DirSprite& s = show(7, 40, 100, 100);
  prepare(7);
  DirQuad q{{{10, 20}, {90, 25}, {80, 70}, {15, 60}}};
  // Writing a quad that differs from the computed one makes the sprite a quad, and its box becomes
  // the quad's bounds {10, 20, 90, 70}.
  s.quad = q;
  prepare(7);
  EXPECT_TRUE(s.quadActive);
  EXPECT_EQ(s.drawQuad, q);
  EXPECT_EQ(s.quad, q);
  EXPECT_EQ(box(s), (DirRect{10, 20, 90, 70}));
  prepare(7);  // stays a quad while it is not written again
  EXPECT_TRUE(s.quadActive);
  // A new member drops the quad: member 41 at 100, 100 with point {10, 25} gives 90, 75 to 110,
  // 125.
  s.member = 41;
  prepare(7);
  EXPECT_FALSE(s.quadActive);
  EXPECT_EQ(box(s), (DirRect{90, 75, 110, 125}));

  s.quad = q;
  prepare(7);
  // Turning puppets off also clears quadActive.
  Director::puppetAllSpritesFlg(sprites.data(), false);
  EXPECT_FALSE(s.quadActive);
}

TEST_F(SpriteTest, DisplayPreparesEveryChannelAndDrawsVisibleOnesByDepthStably) {
  show(3, 41, 100, 100).locZ = 5;
  show(1, 40, 110, 100).locZ = 5;
  show(8, 41, 120, 100).locZ = 1;
  show(9, 41, -200, 100);  // off the stage's left
  show(10, 41, 100, 700);  // below it
  show(11, 41, 100, 100).visible = false;
  // Channel 9's box ends left of 0, and channel 10's starts below 480.
  director.displayAllSprites(movie, sprites.data(), members.data());
  const int32_t* list = director.spriteDisplayList();
  // Visible on-stage channels are listed by locZ, with ties kept in channel order: 8 at depth 1,
  // then 1 and 3 at depth 5. A -1 ends the list.
  EXPECT_EQ(std::vector<int32_t>(list, list + 4), (std::vector<int32_t>{8, 1, 3, -1}));
  EXPECT_EQ(list[kDirSpriteCount - 1], -1);
  // Off-stage and invisible channels are still prepared.
  EXPECT_EQ(sprites[9].width, 20u);
  EXPECT_EQ(sprites[11].width, 20u);
  // Several sprites: everything after the first blends, unless its picture is
  // opaque (the last, 41, is padded to a power of two with clear texels).
  EXPECT_TRUE(glIsEnabled(GL_BLEND));

  Director::clearAllSprites(sprites.data());
  show(3, 40, 100, 100);
  director.displayAllSprites(movie, sprites.data(), members.data());
  // A frame's only sprite draws with blending off and full alpha.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));  // the first sprite of a frame is drawn without blending
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[3], 1.0f);
}

TEST_F(SpriteTest, ChannelHelpers) {
  EXPECT_EQ(Director::makeSpriteNumMemberLocHLocV(sprites.data(), 4, 40, 10, 20), 4);
  EXPECT_EQ(sprites[4].member, 40);
  EXPECT_EQ(sprites[4].locV, 20);
  // Channels 320 and -1 are out of range, so nothing is set and -1 is returned.
  EXPECT_EQ(Director::makeSpriteNumMemberLocHLocV(sprites.data(), 320, 40, 10, 20), -1);
  EXPECT_EQ(Director::makeSpriteNumMemberLocHLocV(sprites.data(), -1, 40, 10, 20), -1);

  sprites[6].member = 40;
  sprites[6].puppet = true;
  sprites[7].member = 40;
  // Empties channels from 5 onward except puppets, so 4 and puppet 6 keep member 40. Starting at
  // 400 is harmless.
  Director::clearRemainingSpritesNum(sprites.data(), 5);
  EXPECT_EQ(sprites[4].member, 40);  // below the first channel
  EXPECT_EQ(sprites[6].member, 40);  // puppet
  EXPECT_EQ(sprites[7].member, -1);
  EXPECT_NO_FATAL_FAILURE(Director::clearRemainingSpritesNum(sprites.data(), 400));

  // A channel naming a member beyond the cast is left undrawn rather than read past the table.
  show(2, 5000, 10, 10);
  EXPECT_NO_FATAL_FAILURE(director.displayAllSprites(movie, sprites.data(), members.data()));
}

// ------------------------------------------------------------------ the score

class ScoreTest : public SpriteTest {
 protected:
  // The Odd frame mixes entries: "ok" holds numbers as strings, "short" has three values, "off"
  // names channel 400, and "text" is not a list. The Empty frame has no entries.
  platform::Dictionary score() {
    platform::Dictionary title{{"a", entry({12, 40, 160, 240, 64, 32, 0, 100, 0, 0})},
                               {"b", entry({13, 41, 50, 60, 0, 0, 0, 50, 1, 0})},
                               {"c", entry({14, 40, 100, 100, 128, 64, 45, 100, 0, 0})}};
    platform::Array stringEntry;
    for (const char* v : {"20", "41", "30", "40", "0", "0", "0", "100", "0", "0"}) stringEntry.push_back(v);
    platform::Dictionary odd{{"ok", platform::Value(stringEntry)},
                             {"short", entry({15, 40, 0})},
                             {"off", entry({400, 40, 0, 0, 0, 0, 0, 100, 0, 0})},
                             {"text", platform::Value("nonsense")}};
    return platform::Dictionary{{"Title", platform::Value(title)},
                                {"Odd", platform::Value(odd)},
                                {"Empty", platform::Value(platform::Dictionary{})}};
  }
};

TEST_F(ScoreTest, FrameFillsItsChannelsAndEmptiesTheRest) {
  platform::Dictionary s = score();
  // Channel 200 has no entry in Title, so applying the frame empties it.
  show(200, 41, 10, 10);  // a leftover of an earlier frame
  const platform::Dictionary* frame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Title");
  ASSERT_NE(frame, nullptr);
  movie.theFrame = frame;

  const DirSprite& a = sprites[12];
  EXPECT_EQ(a.member, 40);
  // The centred point {32, 16} gives 160 - 32 = 128 and 240 - 16 = 224.
  EXPECT_EQ(box(a), (DirRect{128, 224, 192, 256}));
  EXPECT_EQ(a.blend, 100);
  EXPECT_EQ(a.rotation, 0);
  EXPECT_EQ(a.locZ, 12);
  EXPECT_TRUE(a.visible);
  // Width and height 0: the member's own size.
  EXPECT_EQ(sprites[13].width, 20u);
  EXPECT_EQ(sprites[13].height, 50u);
  EXPECT_TRUE(sprites[13].flipH);
  EXPECT_EQ(sprites[13].blend, 50);
  // Another size scales the member and its registration point.
  EXPECT_EQ(box(sprites[14]), (DirRect{36, 68, 164, 132}));
  EXPECT_EQ(sprites[14].rotation, 45);
  EXPECT_EQ(sprites[200].member, -1);
}

TEST_F(ScoreTest, PuppetsAndTheFrameAlreadyAppliedAreLeftAlone) {
  platform::Dictionary s = score();
  // A puppet channel keeps its member and location through the frame.
  DirSprite& p = show(12, 41, 5, 6);
  p.puppet = true;
  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Title");
  EXPECT_EQ(p.member, 41);
  EXPECT_EQ(p.locH, 5);

  sprites[13].locH = 300;  // the scripts move a frame sprite
  // Asking again for the frame already applied returns the same pointer and leaves the scripts'
  // changes in place.
  EXPECT_EQ(director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Title"), movie.theFrame);
  EXPECT_EQ(sprites[13].locH, 300);

  // Through another label, the frame is laid out afresh.
  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Empty");
  EXPECT_EQ(sprites[13].member, -1);
  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Title");
  EXPECT_EQ(sprites[13].locH, 50);
}

TEST_F(ScoreTest, MissingLabelsAndBadEntries) {
  platform::Dictionary s = score();
  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Title");
  sprites[12].puppet = true;
  // A missing label returns null and empties the non-puppet channels, so puppet 12 keeps member
  // 40.
  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Nowhere");
  EXPECT_EQ(movie.theFrame, nullptr);
  EXPECT_EQ(sprites[13].member, -1);
  EXPECT_EQ(sprites[12].member, 40);

  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), s, "Odd");
  EXPECT_NE(movie.theFrame, nullptr);
  EXPECT_EQ(sprites[20].member, 41);  // numeric strings count as numbers
  EXPECT_EQ(sprites[20].locV, 40);
  // Entries too short to hold a full sprite are skipped.
  EXPECT_EQ(sprites[15].member, -1);  // too short: skipped
}

// ------------------------------------------------------------------ buttons

class ButtonTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // Passes members 40, 41, 42 and 43 for button 3. The tests show 40 when off, 41 when on and
    // touched outside, and 42 when touched inside.
    Button::initButtonNumOffOnTouchedDisabled(table, 3, 40, 41, 42, 43);
    table[3].sprite = 30;
    show(30, 40, 100, 200);  // box 68..132 x 184..216
    prepare(30);
  }
  bool touch(float x, float y) {
    return Button::readButtonNumSpriteArrayTouchpoint(table, 3, sprites.data(), {x, y});
  }
  ButtonRec table[kButtonCount];
};

TEST_F(ButtonTest, InitialState) {
  const ButtonRec& b = table[3];
  EXPECT_EQ(b.currentmem, 40);
  EXPECT_FALSE(b.state);
  EXPECT_FALSE(b.touched);
  EXPECT_TRUE(b.enable);
  // A touchRect left of 9999 means hits are tested against the sprite's own box.
  EXPECT_EQ(b.touchRect, (DirRect{9999, 0, 0, 0}));
}

TEST_F(ButtonTest, LeftAndTopEdgesAreInsideRightAndBottomOutside) {
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {{68, 184, true},   {131.9f, 215.9f, true}, {132, 200, false}, {100, 216, false},
               {67.9f, 200, false}, {100, 183.9f, false}, {100, 200, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(touch(c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(table[3].currentmem, c.inside ? 42 : 40);
  }
}

TEST_F(ButtonTest, OwnTouchRectangleIsRelativeToTheSpritePosition) {
  sprites[30].locH = 100;
  sprites[30].locV = 50;
  // The rectangle is offset from locH, locV, giving x 80 to 120 and y 40 to 60, where 120 and 60
  // fall outside. defaultRectNum puts back the 9999 marker.
  table[3].touchRect = {-20, -10, 20, 10};
  EXPECT_TRUE(touch(80, 40));
  EXPECT_TRUE(touch(119.5f, 59.5f));
  EXPECT_FALSE(touch(120, 50));
  EXPECT_FALSE(touch(100, 60));
  Button::defaultRectNum(table, 3);
  EXPECT_EQ(table[3].touchRect.left, 9999);
}

TEST_F(ButtonTest, StatesAndLooks) {
  Button::turnOnButtonNum(table, 3);
  EXPECT_FALSE(touch(10, 10));
  EXPECT_EQ(table[3].currentmem, 41);  // on, touched outside
  EXPECT_TRUE(touch(100, 200));
  EXPECT_EQ(table[3].currentmem, 42);
  Button::showButtonNumSpriteArray(table, 3, sprites.data());
  EXPECT_EQ(sprites[30].member, 42);

  // Disabled: off look even when on, and the last touch is kept until released.
  Button::disableButtonNum(table, 3);
  EXPECT_FALSE(touch(100, 200));
  EXPECT_EQ(table[3].currentmem, 40);
  EXPECT_TRUE(table[3].touched);
  Button::releaseTouchNum(table, 3);
  EXPECT_FALSE(table[3].touched);

  Button::enableButtonNum(table, 3);
  // An invisible sprite is never hit. Showing the button makes the sprite visible again and gives
  // it the button's current member.
  sprites[30].visible = false;
  EXPECT_FALSE(touch(100, 200));
  Button::showButtonNumSpriteArray(table, 3, sprites.data());
  EXPECT_TRUE(sprites[30].visible);
  EXPECT_EQ(sprites[30].member, 40);

  Button::turnOffButtonNum(table, 3);
  EXPECT_FALSE(table[3].state);
  EXPECT_EQ(table[3].currentmem, 40);
}
