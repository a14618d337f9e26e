// The score sheet's glyphs (marks and running totals) as placed on the digit
// sprites, the sheet's open/close sequence, the frame panel and the
// strikes-in-a-row counters.

#include <algorithm>
#include <tuple>
#include <vector>

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

// One glyph as drawn: its code, x and y relative to the sheet's origin.
struct Glyph {
  int code;
  int x;
  int y;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

std::ostream& operator<<(std::ostream& os, const Glyph& g) {
  return os << "{" << g.code << ", " << g.x << ", " << g.y << "}";
}

class Sheet : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // Digits and marks 8 wide, the empty box 0 wide.
    for (int i = 0; i < 25; ++i) g->textkern[i] = 8;
    g->textkern[0] = 0;
    g->laneType = LANE_TAV;
    g->gameMode = PLAY_CLASSIC;
    g->players = 1;
    g->playernum = 1;
    g->screenName[0] = "Ann";
    for (int i = 1; i < 4; ++i) g->screenName[i] = "";
  }

  // Glyphs on the pool's channels that are on stage, in channel order.
  std::vector<Glyph> glyphs() const {
    std::vector<Glyph> out;
    for (int c = g->scoreNumberPool; c <= g->scoreNumberLast; ++c) {
      const DirSprite& s = g->sprite[c];
      if (s.locH > 1000) continue;
      out.push_back({s.member - g->tavNums, s.locH - 143, g->spriteVlist[c] + 205});
    }
    return out;
  }
};

struct SheetCase {
  const char* name;
  std::vector<float> balls;
  int frame;  // gameFrame while drawing
  std::vector<Glyph> lastGlyphs;  // the glyphs of the last drawn frame
};

class SheetGlyphs : public Sheet, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(SheetGlyphs, MarksAndTotals) {
  const SheetCase& c = GetParam();
  g->score1 = Director::blankList();
  for (float b : c.balls) Director::add(&g->score1, b);
  g->gameFrame = c.frame;
  g->drawScore();
  const std::vector<Glyph> all = glyphs();
  ASSERT_GE(all.size(), c.lastGlyphs.size());
  const std::vector<Glyph> last(all.end() - static_cast<long>(c.lastGlyphs.size()), all.end());
  EXPECT_EQ(last, c.lastGlyphs);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SheetGlyphs,
    ::testing::Values(
        // Open frame: both balls, one-digit total centred on the frame.
        SheetCase{"open", {7, 2}, 1, {{7, -11, 0}, {2, 0, 0}, {9, -4, 12}}},
        // A strike sits in the second box; no total until its bonus balls.
        SheetCase{"strikePending", {10}, 1, {{11, 0, 0}}},
        // The strike's total once the next frame is done, two digits.
        SheetCase{"strikeThenOpen", {10, 3, 4}, 2, {{3, 11, 0}, {4, 22, 0}, {2, 12, 12}, {4, 20, 12}}},
        SheetCase{"spare", {6, 4, 5, 0}, 2, {{5, 11, 0}, {12, 22, 0}, {2, 12, 12}, {0, 20, 12}}},
        // A first ball that left a split shows the split digit.
        SheetCase{"split", {108, 1}, 1, {{20, -11, 0}, {1, 0, 0}, {9, -4, 12}}},
        // Three strikes in the tenth, three digits, all five pixels further right.
        SheetCase{"perfect", std::vector<float>(12, 10.0f), 10,
                  {{11, 187, 0}, {11, 198, 0}, {11, 207, 0}, {3, 188, 12}, {0, 196, 12}, {0, 204, 12}}}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

TEST_F(Sheet, EmptySeatsKeepTheirRowsAndLeftoverDigitsAreHidden) {
  g->players = 2;
  g->screenName[0] = "";
  g->screenName[1] = "Bo";
  g->score2 = listOf({10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});
  g->gameFrame = 11;
  g->drawScore();
  const std::vector<Glyph> full = glyphs();
  ASSERT_FALSE(full.empty());
  for (const Glyph& gl : full) EXPECT_TRUE(gl.y == 39 || gl.y == 51) << gl;  // the second row
  // After the last frame the highlight leaves the stage.
  EXPECT_GT(g->sprite[g->highlightspr].locH, 1000);

  // A fresh game draws nothing: every digit from the fuller sheet is parked.
  g->score2 = Director::blankList();
  g->gameFrame = 1;
  g->drawScore();
  EXPECT_TRUE(glyphs().empty());
  EXPECT_LT(g->sprite[g->highlightspr].locH, 1000);
}

TEST_F(Sheet, HighlightFollowsTheBowlerAndFrame) {
  g->players = 2;
  g->screenName[1] = "Bo";
  g->playernum = 2;
  g->gameFrame = 10;
  g->drawScore();
  const int row = g->gridspr + 1;
  EXPECT_EQ(g->sprite[g->highlightspr].locH, g->sprite[row].locH);
  EXPECT_EQ(g->sprite[g->highlightspr + 1].locH, g->sprite[row].locH + 22 * 9);
  EXPECT_EQ(g->sprite[g->highlightspr + 1].member, g->sprite[g->highlightspr].member + 2);
  EXPECT_EQ(g->spriteVlist[g->highlightspr + 1], g->spriteVlist[row] + 12);
  // A seat nobody plays is drawn faint.
  EXPECT_FLOAT_EQ(g->sprite[g->gridspr + 2].blend, g->scoreFade * 0.3f);
  EXPECT_FLOAT_EQ(g->sprite[g->gridspr + 1].blend, static_cast<float>(g->scoreFade));
}

TEST_F(Sheet, OpensOnRequestAndClosesOnATouch) {
  g->bwl_state = BWL_AIM;
  g->scrollV = 0;
  g->scoreFade = 0;
  g->scoreseq = 18;
  int frames = 0;
  while (g->scoreseq == 18 && frames < 100) {
    g->showScore();
    ++frames;
  }
  EXPECT_EQ(g->scoreseq, 62);
  EXPECT_EQ(g->scrollV, 280);
  EXPECT_EQ(g->scoreFade, 100);

  g->showScore();
  EXPECT_EQ(g->scoreseq, 62);  // stays while nobody touches
  g->movie.mouseDown = true;
  g->hardDragPoint = CGPoint{200, 200};
  g->showScore();
  EXPECT_EQ(g->scoreseq, 8);
  g->movie.mouseDown = false;
  while (g->scoreseq == 8 && frames < 200) {
    g->showScore();
    ++frames;
  }
  EXPECT_EQ(g->scoreseq, 2);
  EXPECT_EQ(g->scrollV, 0);

  // At game over the sheet stays open whatever is touched.
  g->scoreseq = 62;
  g->bwl_state = BWL_GAME_OVER;
  g->movie.mouseDown = true;
  g->showScore();
  EXPECT_EQ(g->scoreseq, 62);
}

TEST_F(Sheet, FadesAreClamped) {
  g->scoreFade = 95;
  g->movieFade = 5;
  g->fadeInScore(10);
  EXPECT_EQ(g->scoreFade, 100);
  EXPECT_EQ(g->movieFade, 0);
  g->fadeInMovie(30);
  EXPECT_EQ(g->scoreFade, 70);
  EXPECT_EQ(g->movieFade, 30);
}

TEST_F(Sheet, FramePanelNameScoreAndSlide) {
  g->score1 = listOf({10, 3, 4});
  g->gameFrame = 3;
  g->updateFrameDisplay(11);
  EXPECT_EQ(g->member[g->frameDisplayNamemem].text, "Ann (24)");
  EXPECT_EQ(g->sprite[g->frameDisplaySpr + 2].member, g->frameDisplaymem + 2);
  g->updateFrameDisplay(42);
  EXPECT_EQ(g->member[g->frameDisplayNamemem].text, "Ann");
  // No score yet: the name alone.
  g->score1 = Director::blankList();
  g->gameFrame = 1;
  g->updateFrameDisplay(11);
  EXPECT_EQ(g->member[g->frameDisplayNamemem].text, "Ann");

  g->frameDisplayState = 35;
  g->frameDisplayH = 0;
  for (int i = 0; i < 20; ++i) g->showFrameNumber();
  EXPECT_EQ(g->frameDisplayH, 64);
  EXPECT_EQ(g->sprite[g->frameDisplaySpr + 2].locH, g->scrollH + 384 - 64);
  EXPECT_LT(g->sprite[g->frameDisplaySpr].locH, g->scrollH + 320 - 64);  // at least 70 wide

  // Slide out, rewrite with the score, slide back in.
  g->score1 = listOf({5, 4});
  g->gameFrame = 2;
  g->frameDisplayState = 51;
  for (int i = 0; i < 13; ++i) g->showFrameNumber();
  EXPECT_EQ(g->frameDisplayState, 35);
  EXPECT_EQ(g->member[g->frameDisplayNamemem].text, "Ann (9)");
  g->frameDisplayState = 24;
  for (int i = 0; i < 20; ++i) g->showFrameNumber();
  EXPECT_EQ(g->frameDisplayH, 0);
}

// The panel sits over the sheet's last frames: while the sheet is down it
// moves off the right edge, and it comes back as the sheet goes up. Its own
// slide state is left as it was.
TEST_F(Sheet, FramePanelMakesWayForTheSheet) {
  g->frameDisplayState = 35;
  g->frameDisplayH = 64;
  auto panelLeft = [&] { return std::min(g->sprite[g->frameDisplaySpr].locH, g->sprite[g->frameDisplaySpr + 2].locH); };
  const int right = g->scrollH + 320;
  struct Step {
    int scrollV;
    bool onScreen;
  } steps[] = {{0, true}, {16, true}, {64, false}, {280, false}, {32, true}, {0, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scrollV);
    g->scrollV = s.scrollV;
    g->showFrameNumber();
    EXPECT_EQ(g->frameDisplayH, 64);
    EXPECT_EQ(g->frameDisplayState, 35);
    if (s.onScreen)
      EXPECT_LT(panelLeft(), right);
    else
      EXPECT_GE(panelLeft(), right);
  }
  g->scrollV = 0;
  g->showFrameNumber();
  EXPECT_EQ(g->sprite[g->frameDisplaySpr + 2].locH, g->scrollH + 384 - 64);
}

TEST_F(Sheet, StrikesInARowCounters) {
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->strikeCount = 7;
  g->turkeyBonus = 2;
  g->sixpackBonus = 1;
  g->drawScore();
  EXPECT_EQ(g->strikesTotalScore, 70 + 100 + 500);
  const char* expected[7] = {"7", "2", "1", "70", "100", "500", "670"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g->member[343 + i].text, expected[i]) << "member " << 343 + i;

  // The panel: misses shown one higher while the zoom runs, then the true count.
  g->missesRemaining = 2;
  g->missesZoom = 60;
  g->scoreseq = 2;
  g->bwl_state = BWL_AIM;
  g->showFrameNumber();
  EXPECT_EQ(g->member[352].text, "670");
  EXPECT_EQ(g->member[353].text, "3");
  EXPECT_EQ(g->frameDisplayH, 11);
  for (int i = 0; i < 45; ++i) g->showFrameNumber();
  EXPECT_EQ(g->member[353].text, "2");
  EXPECT_EQ(g->frameDisplayH, 110);
  EXPECT_EQ(g->missesZoom, 0);

  // The sheet open hides the panel.
  g->scoreseq = 62;
  g->showFrameNumber();
  EXPECT_EQ(g->frameDisplayH, 99);
}

}  // namespace
}  // namespace game_test
