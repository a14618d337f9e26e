/*
 * Tests how the Director defines, loads, streams, reloads and unloads cast members, using the
 * fixture's members, sprites, movie, director and temporary bundle. Members are defined first with
 * defineBitmapMember or defineTextMember and loaded later. Each load stamps loadOrder from the
 * director's counter, which init resets to 0. unloadOldest picks its victims from those stamps
 * together with each member's priority.
 */
#include <gtest/gtest.h>

#include "stage/Director.h"
#include "stage/Texture2D.h"
#include "stage/tests/stage_fixture.h"

using stage_test::StageFixture;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class CastTest : public StageFixture {};

TEST_F(CastTest, InitEmptiesTheStageAndTheCast) {
  EXPECT_EQ(movie.stageLeft, 0);
  EXPECT_EQ(movie.stageTop, 0);
  EXPECT_EQ(movie.stageRight, 320);
  EXPECT_EQ(movie.stageBottom, 480);
  EXPECT_EQ(director.nextLoadOrder(), 0);
  // Checks the first, a middle and the last member slot. Each must be empty, with number and cast
  // library set to -1.
  for (int i : {0, 700, kDirMemberCount - 1}) {
    EXPECT_EQ(members[i].type, kDirMemberEmpty);
    EXPECT_EQ(members[i].number, -1);
    EXPECT_EQ(members[i].castLibNum, -1);
  }
  for (int c : {0, 12, kDirSpriteCount - 1}) {
    EXPECT_EQ(sprites[c].member, -1);
    // A channel's depth and sprite number both start at its own channel index.
    EXPECT_EQ(sprites[c].locZ, c);
    EXPECT_EQ(sprites[c].spriteNum, uint32_t(c));
    EXPECT_TRUE(sprites[c].visible);
    EXPECT_EQ(sprites[c].blend, 100);
    EXPECT_EQ(sprites[c].foreColor, -1);
  }
}

TEST_F(CastTest, RegistrationPointsOfTextAndBitmapMembers) {
  bundle.writePng("ball", 64, 33, {255, 0, 0, 255});
  bundle.writePng("pin", 40, 90, {0, 255, 0, 255});
  Director::defineTextMember(members.data(), 2, 218, 34, "Resume_Text", "Verdana-Bold", 14, 1, 255, 1, 0);
  Director::defineTextMember(members.data(), 3, 75, 15, "X", "Verdana", 12, 0, 255, 1, 0);
  // A text member's registration point is half its size rounded down: 218x34 gives {109, 17}, and
  // a width of 75 gives x 37.
  EXPECT_EQ(members[2].regPoint, (stage::Point{109, 17}));
  EXPECT_EQ(members[3].regPoint.x, 37);
  EXPECT_TRUE(members[2].centerRegistered);

  // Passing 9999, 9999 leaves the point at {0, 0} until preload measures the picture and centres
  // it: 64x33 gives {32, 16}. Member 11 keeps its given 24, 14.
  Director::defineBitmapMember(members.data(), 10, "ball", 9999, 9999, 2, 0);
  Director::defineBitmapMember(members.data(), 11, "pin", 24, 14, 2, 0);
  EXPECT_EQ(members[10].regPoint, (stage::Point{0, 0}));
  director.preloadMember(members.data(), 10);
  director.preloadMember(members.data(), 11);
  EXPECT_EQ(members[10].regPoint, (stage::Point{32, 16}));
  EXPECT_EQ(members[10].width, 64u);
  EXPECT_EQ(members[10].height, 33u);
  EXPECT_EQ(members[11].regPoint, (stage::Point{24, 14}));
  EXPECT_EQ(members[11].width, 40u);
}

TEST_F(CastTest, LoadingStampsBitmapsOnceAndTextEveryTime) {
  bundle.writePng("ball", 8, 8, {255, 0, 0, 255});
  bundle.writeText("Localizable.strings", "\"Greeting\" = \"Hello there\";\n");
  Director::defineBitmapMember(members.data(), 10, "ball", 4, 4, 2, 0);
  Director::defineTextMember(members.data(), 20, 100, 20, "Greeting", "Verdana", 12, 0, 255, 2, 0);
  Director::defineTextMember(members.data(), 21, 100, 20, "NoSuchKey", "Verdana", 12, 0, 255, 2, 0);
  // At definition the text is looked up in Localizable.strings, and a key with no entry keeps the
  // key itself as the text.
  EXPECT_EQ(members[20].text, "Hello there");
  EXPECT_EQ(members[21].text, "NoSuchKey");

  director.preloadMember(members.data(), 10);
  Texture2D* first = members[10].image.get();
  // Preloading a loaded bitmap again keeps its texture and its stamp 0. Text gets a new stamp each
  // time: member 20 takes 1 and then 2, leaving the counter at 3.
  director.preloadMember(members.data(), 10);
  EXPECT_EQ(members[10].loadOrder, 0);
  EXPECT_EQ(members[10].image.get(), first);
  director.preloadMember(members.data(), 20);
  director.preloadMember(members.data(), 20);
  EXPECT_EQ(members[20].loadOrder, 2);
  EXPECT_EQ(director.nextLoadOrder(), 3);
  EXPECT_TRUE(members[20].loaded);
  ASSERT_TRUE(members[20].image);
  EXPECT_GT(members[20].image->actualSize().width, 0);
}

TEST_F(CastTest, MissingPictureLoadsAsAnEmptyMember) {
  Director::defineBitmapMember(members.data(), 5, "nowhere", 9999, 9999, 0, 0);
  CaptureStdout();
  director.preloadMember(members.data(), 5);
  // A missing picture prints "Image is Null" but still counts as loaded, with no image, zero size,
  // a {0, 0} point and a stamp.
  EXPECT_EQ(GetCapturedStdout(), "Image is Null\n");
  EXPECT_TRUE(members[5].loaded);
  EXPECT_EQ(members[5].image, nullptr);
  EXPECT_EQ(members[5].width, 0u);
  EXPECT_EQ(members[5].regPoint, (stage::Point{0, 0}));
  EXPECT_EQ(members[5].loadOrder, 0);

  // A sprite showing it has no size and draws nothing.
  sprites[3].member = 5;
  sprites[3].locH = 100;
  director.prepareForDisplay(movie, sprites.data(), 3, members.data());
  EXPECT_EQ(sprites[3].width, 0u);
  EXPECT_EQ(sprites[3].drawImage, nullptr);
  EXPECT_NO_FATAL_FAILURE(director.displayAllSprites(movie, sprites.data(), members.data()));
}

TEST_F(CastTest, StreamingLoadsOneMemberPerCallInMemberOrder) {
  bundle.writePng("a", 4, 4, {1, 2, 3, 255});
  for (int m : {30, 31, 32}) Director::defineBitmapMember(members.data(), m, "a", 0, 0, 7, 0);
  Director::defineBitmapMember(members.data(), 33, "a", 0, 0, 8, 0);
  for (int expected : {30, 31, 32}) {
    // Each call loads the next unloaded member of cast library 7 and returns false. Once none is
    // left it returns true, and member 33 of library 8 is never loaded.
    EXPECT_FALSE(director.streamCastLib(members.data(), 7));
    EXPECT_TRUE(members[expected].loaded);
    EXPECT_EQ(members[expected].loadOrder, expected - 30);
  }
  EXPECT_TRUE(director.streamCastLib(members.data(), 7));
  EXPECT_FALSE(members[33].loaded);

  Director::unloadCastLib(members.data(), 7);
  for (int m : {30, 31, 32}) {
    EXPECT_FALSE(members[m].loaded);
    EXPECT_EQ(members[m].image, nullptr);
    EXPECT_EQ(members[m].loadOrder, -1);
  }
  // The stamp counter survives unloading: 30, 31 and 32 already used 0 to 2, so the reload gives
  // them 3 to 5.
  director.preloadCastLib(members.data(), 7);
  EXPECT_EQ(members[32].loadOrder, 5);
}

TEST_F(CastTest, UnloadOldestFollowsThePriorityPasses) {
  bundle.writePng("a", 4, 4, {1, 2, 3, 255});
  // Members 100.. with the given priority, loaded in the order listed (stamps 0, 1, ...).
  auto load = [&](std::initializer_list<std::pair<int, int>> memberPriority) {
    // Re-running init makes each scenario's stamps start again at 0.
    director.init(members.data(), sprites.data(), &movie);
    for (auto [m, p] : memberPriority) {
      Director::defineBitmapMember(members.data(), m, "a", 0, 0, 1, p);
      director.preloadMember(members.data(), m);
    }
  };
  // Only priority 1: nothing goes.
  load({{100, 1}, {101, 1}});
  Director::unloadOldest(members.data());
  EXPECT_TRUE(members[100].loaded && members[101].loaded);

  // Priority 0 before priority 2, whatever their stamps; stamp 0 of priority 0 stays.
  load({{100, 0}, {101, 1}, {102, 1}, {103, 2}, {104, 1}, {105, 0}});
  Director::unloadOldest(members.data());
  EXPECT_FALSE(members[105].loaded);
  EXPECT_TRUE(members[103].loaded);
  Director::unloadOldest(members.data());
  EXPECT_FALSE(members[103].loaded);
  Director::unloadOldest(members.data());
  EXPECT_TRUE(members[100].loaded);  // stamp 0

  // Priority 3 goes first, the oldest of them, stamp 0 included.
  load({{100, 3}, {101, 0}, {102, 3}});
  Director::unloadOldest(members.data());
  EXPECT_FALSE(members[100].loaded);
  EXPECT_TRUE(members[102].loaded);
  Director::unloadOldest(members.data());
  EXPECT_FALSE(members[102].loaded);
  Director::unloadOldest(members.data());
  EXPECT_FALSE(members[101].loaded);
}

TEST_F(CastTest, ReloadRendersTextAgainOnlyWhenSomethingChanged) {
  Director::defineTextMember(members.data(), 50, 175, 20, "Bob", "Verdana-Bold", 14, 0, 255, 3, 0);
  // reloadMember returns true when it renders. A colour of -1 keeps the current colour, and an
  // unloaded member is always rendered.
  EXPECT_TRUE(director.reloadMember(members.data(), 50, -1));  // not loaded yet
  Texture2D* texture = members[50].image.get();
  EXPECT_FALSE(director.reloadMember(members.data(), 50, -1));
  EXPECT_EQ(members[50].image.get(), texture);
  EXPECT_FALSE(director.reloadMember(members.data(), 50, 255));  // the same colour

  // Changing the text, colour, font size or font each triggers a new render. The old* fields then
  // record the values that were rendered.
  members[50].text = "Alice";
  EXPECT_TRUE(director.reloadMember(members.data(), 50, -1));
  EXPECT_EQ(members[50].oldText, "Alice");
  EXPECT_FALSE(director.reloadMember(members.data(), 50, -1));

  EXPECT_TRUE(director.reloadMember(members.data(), 50, int32_t(0xFF0000FF)));
  EXPECT_EQ(members[50].foreColor, int32_t(0xFF0000FF));
  members[50].fontSize = 10;
  EXPECT_TRUE(director.reloadMember(members.data(), 50, -1));
  members[50].font = "Verdana";
  EXPECT_TRUE(director.reloadMember(members.data(), 50, -1));
  EXPECT_EQ(members[50].oldFont, "Verdana");

  // A loaded bitmap is never rendered again.
  bundle.writePng("a", 4, 4, {1, 2, 3, 255});
  Director::defineBitmapMember(members.data(), 51, "a", 0, 0, 3, 0);
  EXPECT_TRUE(director.reloadMember(members.data(), 51, -1));
  EXPECT_FALSE(director.reloadMember(members.data(), 51, 0x00FF00FF));

  EXPECT_FALSE(Director::DirStringChanged("abc", "abc"));
  EXPECT_TRUE(Director::DirStringChanged("abc", "abd"));
  EXPECT_TRUE(Director::DirStringChanged("abc", "abcd"));

  // Clean-up drops the image and the text but keeps the loaded flag.
  Director::cleanUpCastMembers(members.data());
  EXPECT_EQ(members[50].image, nullptr);
  EXPECT_TRUE(members[50].text.empty());
  EXPECT_TRUE(members[50].loaded);  // left as it was
}
