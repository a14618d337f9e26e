// The menus as a player meets them: the built bundle's stage on a headless GL
// surface, every screen reached by touching its buttons from the title, and
// the frames saved as pictures under the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_paths.h"
#include "engine/entry/TextView.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/headless_context.h"
#include "platform/runloop/random.h"
#include "stage/Director.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;

fs::path frameDir() {
  const char* build = std::getenv("BOWLING_BUILD_DIR");
  fs::path dir = fs::path(build ? build : fs::temp_directory_path().string()) / "frames" / "menus";
  fs::create_directories(dir);
  return dir;
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.useBundle(bundle::kBuiltResourceDir);
    SpriteBaseAppDelegate::initialize();
    platform::random::seed(11);
    try {
      gl_ = std::make_unique<platform::gl::HeadlessContext>(320, 480);
    } catch (const std::exception& e) {
      GTEST_SKIP() << e.what();
    }
    g = std::make_unique<SpriteBaseAppDelegate>();
    g->applicationDidFinishLaunching();
    frame();
  }
  void TearDown() override {
    g.reset();
    gl_.reset();
  }

  // One frame as the application object runs it.
  void frame() {
    g->setGLparams();
    g->gameLogic();
  }

  // The centre of a button's channel in stage points (after a drawn frame).
  CGPoint centreOf(int button) const {
    const DirSprite& s = g->sprite[g->buttonTable[button].sprite];
    const ButtonRec& b = g->buttonTable[button];
    if (b.touchRect.left != 9999)
      return CGPoint{s.locH + (b.touchRect.left + b.touchRect.right) / 2,
                     s.locV + (b.touchRect.top + b.touchRect.bottom) / 2};
    return CGPoint{(s.left + s.right) / 2, (s.top + s.bottom) / 2};
  }

  // The view point that the touch routing turns into this soft stage point.
  CGPoint viewPointFor(CGPoint soft) const {
    const CGPoint hard{soft.x - g->movie.stageLeft, soft.y + g->movie.stageTop};
    switch (g->movie.orientation) {
      case 1:
        return CGPoint{hard.y, 480.0f - hard.x};
      case 2:
        return CGPoint{320.0f - hard.y, hard.x};
      default:
        return hard;
    }
  }

  void tapStage(CGPoint soft) {
    const CGPoint v = viewPointFor(soft);
    g->handleTap(v.x, v.y);
    frame();
    g->handleThrow(v.x, v.y);
    frame();
  }

  void tap(int button) {
    SCOPED_TRACE("button " + std::to_string(button));
    ASSERT_TRUE(g->sprite[g->buttonTable[button].sprite].visible) << "button " << button << " is not shown";
    tapStage(centreOf(button));
  }

  void save(const std::string& name) {
    frame();
    const fs::path path = frameDir() / (name + ".png");
    EXPECT_TRUE(gl_->savePng(path.string())) << path;
  }

  // Where the frame panel's three channels show: the pixels that change when
  // they are hidden for one drawing.
  struct Footprint {
    int pixels = 0;
    int left = 9999;
    int right = -1;
    int top = 9999;
  };
  Footprint panelFootprint() {
    frame();
    const std::vector<std::uint8_t> with = gl_->readPixels();
    bool was[3];
    for (int k = 0; k < 3; ++k) {
      was[k] = g->sprite[g->frameDisplaySpr + k].visible;
      g->sprite[g->frameDisplaySpr + k].visible = false;
    }
    g->setGLparams();
    g->renderScene();
    const std::vector<std::uint8_t> without = gl_->readPixels();
    for (int k = 0; k < 3; ++k) g->sprite[g->frameDisplaySpr + k].visible = was[k];
    Footprint f;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 320; ++x) {
        const size_t o = (static_cast<size_t>(y) * 320 + x) * 4;
        if (with[o] != without[o] || with[o + 1] != without[o + 1] || with[o + 2] != without[o + 2]) {
          ++f.pixels;
          f.left = std::min(f.left, x);
          f.right = std::max(f.right, x);
          f.top = std::min(f.top, y);
        }
      }
    return f;
  }
  // The question's text box keeps clear of the placard's wooden frame (10
  // points wide; the picture's last 4 points on the right are its shadow).
  void expectQuestionClearOfItsFrame() {
    frame();
    const DirSprite& card = g->sprite[20];
    const DirSprite& text = g->sprite[21];
    ASSERT_TRUE(card.visible && text.visible);
    EXPECT_GE(text.left - card.left - 10, 8) << "the text touches the frame on the left";
    EXPECT_GE(card.right - 4 - text.right - 10, 8) << "the text touches the frame on the right";
  }

  platform::testutil::Sandbox sandbox_;
  std::unique_ptr<platform::gl::HeadlessContext> gl_;
  std::unique_ptr<SpriteBaseAppDelegate> g;
};

TEST_F(Screens, TitleToAGameThroughLaneAndSetUp) {
  ASSERT_EQ(g->_state, SCREEN_TITLE);
  save("title");

  tap(0);
  ASSERT_EQ(g->_state, SCREEN_CHOOSE_LANE);
  EXPECT_TRUE(g->buttonTable[11].state);
  EXPECT_FALSE(g->buttonTable[10].state);
  save("choose_lane");

  tap(10);
  EXPECT_EQ(g->laneType, LANE_STAR);
  EXPECT_TRUE(g->buttonTable[10].state);
  EXPECT_FALSE(g->buttonTable[11].state);
  tap(11);
  EXPECT_EQ(g->laneType, LANE_TAV);

  tap(12);
  ASSERT_EQ(g->_state, SCREEN_PLAYER_SETUP);
  EXPECT_EQ(g->gameMode, PLAY_CLASSIC);
  {
    // "Touch to enter name" sits in the middle of its box (the second row's).
    save("setup");
    const std::vector<std::uint8_t> px = gl_->readPixels();
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 320 + x) * 4]; };
    // The box: the rows round y 173 that have its colour right of the text.
    const std::uint8_t* ref = at(240, 173);
    auto boxColour = [&](int y) {
      const std::uint8_t* p = at(240, y);
      return std::abs(p[0] - ref[0]) + std::abs(p[1] - ref[1]) + std::abs(p[2] - ref[2]) < 30;
    };
    int boxTop = 173, boxBottom = 173, inkTop = -1, inkBottom = -1;
    while (boxTop > 150 && boxColour(boxTop - 1)) --boxTop;
    while (boxBottom < 200 && boxColour(boxBottom + 1)) ++boxBottom;
    ASSERT_GT(boxBottom - boxTop, 15) << "no name box found";
    for (int y = boxTop; y <= boxBottom; ++y)
      for (int x = 75; x < 235; ++x) {
        const std::uint8_t* p = at(x, y);
        if (std::max({p[0], p[1], p[2]}) < 30) {
          if (inkTop < 0) inkTop = y;
          inkBottom = y;
        }
      }
    ASSERT_GE(inkTop, 0) << "no text in the name box";
    EXPECT_LE(std::abs((inkTop + inkBottom) - (boxTop + boxBottom)), 2)
        << "text rows " << inkTop << "-" << inkBottom << " in box rows " << boxTop << "-" << boxBottom;
  }

  // Touching the first name box opens the name entry; the entry's outcome
  // comes back through the user defaults. A cancelled entry names nobody.
  tap(13);
  EXPECT_EQ(g->_editing, 1);
  EXPECT_EQ(g->highlightedTextBox, 0);
  TextView* entry = TextView::sharedInstance();
  ASSERT_TRUE(entry->txtField);
  EXPECT_EQ(entry->currPlyrSelect, 1);
  frame();
  EXPECT_EQ(g->_editing, 1);  // still waiting for the entry
  entry->closeTextEntry(nullptr);
  frame();
  EXPECT_EQ(g->_editing, 0);
  EXPECT_EQ(g->highlightedTextBox, -1);
  EXPECT_FALSE(g->nameEntered[0]);

  tap(13);
  ASSERT_EQ(g->_editing, 1);
  entry->txtField->setText("Ann");
  entry->saveTextEntry();
  frame();
  EXPECT_EQ(g->_editing, 0);
  EXPECT_EQ(g->screenName[0], "Ann");
  EXPECT_TRUE(g->buttonTable[13].state);

  tap(22);  // red
  EXPECT_EQ(g->ballColor[0], 1);
  EXPECT_EQ(g->ballWeight[0], 3);
  tap(29);  // 14 lb
  EXPECT_EQ(g->ballWeight[0], 4);
  frame();
  EXPECT_TRUE(g->buttonTable[22].state);
  EXPECT_FALSE(g->buttonTable[21].state);
  EXPECT_TRUE(g->buttonTable[29].state);
  save("player_setup");

  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  EXPECT_EQ(g->players, 1);
  EXPECT_EQ(g->screenName[0], "Ann");
  for (int i = 0; i < 5; ++i) frame();
  save("game");
}

TEST_F(Screens, ScoreSheetOverTheLane) {
  g->screenName[0] = "Ann";
  g->nameEntered[0] = 1;
  g->screenName[1] = "Bo";
  g->nameEntered[1] = 1;
  tap(0);
  tap(12);
  ASSERT_EQ(g->_state, SCREEN_PLAYER_SETUP);
  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  ASSERT_EQ(g->players, 2);
  for (int i = 0; i < 40; ++i) frame();

  for (float b : {10, 7, 3, 9, 0, 108, 1, 10}) Director::add(&g->score1, b);
  for (float b : {5, 4, 10, 10, 6, 4, 0, 0}) Director::add(&g->score2, b);
  g->gameFrame = 5;
  g->playernum = 1;
  g->scoreseq = 18;
  for (int i = 0; i < 30 && g->scoreseq != 62; ++i) frame();
  ASSERT_EQ(g->scoreseq, 62);
  EXPECT_EQ(g->scrollV, 280);
  for (int i = 0; i < 3; ++i) frame();
  save("score_sheet");
}

// A long name and score on the frame panel are set small enough that the
// panel stays right of the pin-deck lights.
TEST_F(Screens, ALongNameOnTheFramePanelLeavesThePinLightsClear) {
  g->screenName[0] = "Bartholomew Jon";
  g->nameEntered[0] = 1;
  tap(0);
  tap(12);
  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  for (float b : {10, 7, 3, 9, 0, 10, 10, 10, 10}) Director::add(&g->score1, b);
  g->gameFrame = 7;
  g->playernum = 1;
  g->updateFrameDisplay(11);
  ASSERT_EQ(g->member[g->frameDisplayNamemem].text.rfind("Bartholomew", 0), 0u);
  g->frameDisplayState = 35;
  for (int i = 0; i < 20; ++i) frame();
  save("long_name_panel");
  const Footprint shown = panelFootprint();
  EXPECT_GT(shown.pixels, 500);
  EXPECT_GE(shown.left, 192) << "the panel covers the pin-deck lights";
  EXPECT_LT(g->member[g->frameDisplayNamemem].fontSize, 14);
  // The right neighbour's lane number ("13", lettered around y 62) does not
  // show through the panel: not through its lower strip left of the frame
  // number, nor through the name strip's ground under the name. Each strip is
  // all one colour there.
  frame();
  const std::vector<std::uint8_t> panel = gl_->readPixels();
  const auto px = [&](int x, int y) { return panel.data() + (static_cast<size_t>(y) * 320 + x) * 4; };
  const struct {
    int top, bottom, refY;
  } strips[] = {{62, 78, 70}, {55, 60, 57}};
  for (const auto& band : strips) {
    const std::uint8_t* ground = px(236, band.refY);
    int marked = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = 240; x < 286; ++x) {
        const std::uint8_t* p = px(x, y);
        marked += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 24;
      }
    EXPECT_EQ(marked, 0) << "rows " << band.top << " to " << band.bottom;
  }

  // A short one keeps the full size.
  g->screenName[0] = "Dana";
  g->updateFrameDisplay(11);
  EXPECT_EQ(g->member[g->frameDisplayNamemem].fontSize, 14);

  // Fifteen wide letters would need some 4 points: the name is cut, with an
  // ellipsis, at the smallest size still read at a glance, and the score
  // stays whole.
  g->screenName[0] = "WWWWWWWWWWWWWWW";
  g->updateFrameDisplay(11);
  const DirMember& plate = g->member[g->frameDisplayNamemem];
  EXPECT_EQ(plate.fontSize, 8);
  EXPECT_EQ(plate.text.rfind("WW", 0), 0u);
  const std::string tail = "\u2026 (" + std::to_string(g->computePartialScore(g->score1, 7)) + ")";
  ASSERT_GE(plate.text.size(), tail.size());
  EXPECT_EQ(plate.text.substr(plate.text.size() - tail.size()), tail);
  g->frameDisplayState = 35;
  for (int i = 0; i < 20; ++i) frame();
  save("long_name_cut");
  EXPECT_GE(panelFootprint().left, 192) << "the panel covers the pin-deck lights";
}

TEST_F(Screens, MenuFromTheGameAndThePauseMenuOfARestoredGame) {
  tap(0);
  tap(12);
  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  for (int i = 0; i < 40; ++i) frame();

  // The menu button in the top strip opens the options over the game.
  tap(4);
  ASSERT_EQ(g->_state, SCREEN_INFO);
  EXPECT_TRUE(g->cameFromGame);
  EXPECT_EQ(g->restoreState, SCREEN_GAME);
  save("options_from_game");
  tap(36);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  for (int i = 0; i < 5; ++i) frame();

  // Quitting mid-game keeps the game; the next launch offers it on the pause menu.
  g->applicationWillTerminate();
  g = std::make_unique<SpriteBaseAppDelegate>();
  g->applicationDidFinishLaunching();
  frame();
  ASSERT_EQ(g->_state, SCREEN_PAUSE);
  EXPECT_TRUE(g->gamePaused);
  save("pause_menu");
  tap(40);
  EXPECT_EQ(g->_state, SCREEN_GAME);
  EXPECT_FALSE(g->gamePaused);

  // Menu, then "are you sure", then yes: back to the title.
  for (int i = 0; i < 5; ++i) frame();
  tap(4);
  ASSERT_EQ(g->_state, SCREEN_INFO);
  tap(37);
  EXPECT_TRUE(g->sprite[19].visible);
  save("options_question");
  expectQuestionClearOfItsFrame();
  tap(42);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
}

TEST_F(Screens, StrikesInARowPanel) {
  tap(1);
  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_TRUE(g->showStrikesExplanation);
  save("strikes_explanation");
  // A touch on the lane dismisses the explanation and the game starts.
  tapStage(CGPoint{g->movie.stageLeft + 160.0f, 300});
  EXPECT_FALSE(g->showStrikesExplanation);
  for (int i = 0; i < 300 && g->bwl_state != BWL_AIM; ++i) frame();
  ASSERT_EQ(g->bwl_state, BWL_AIM);
  g->strikeCount = 4;
  g->turkeyBonus = 1;
  g->missesRemaining = 2;
  g->scoreseq = 2;
  for (int i = 0; i < 15; ++i) frame();
  EXPECT_EQ(g->member[352].text, "90");
  save("strikes_panel");
  // The SCORE/OUTS box, shown, lies wholly on the screen...
  Footprint shown = panelFootprint();
  EXPECT_GT(shown.pixels, 500);
  EXPECT_LE(shown.right, 317) << "the box runs off the right edge";
  EXPECT_GE(shown.top, 80) << "the box covers the sign or the lane number";
  g->scoreseq = 18;
  for (int i = 0; i < 30 && g->scoreseq != 62; ++i) frame();
  EXPECT_EQ(g->scoreseq, 62);
  EXPECT_EQ(g->member[349].text, "90");
  save("strikes_sheet");
  // ...and hidden under the results, wholly off it.
  EXPECT_EQ(panelFootprint().pixels, 0) << "the box still shows at the right edge";
}

// The title loads the pictures of what comes next a frame at a time, so that a
// tap on GO BOWLING, once the title has been up for a few seconds, decodes no
// picture and the next frame comes on time.
TEST_F(Screens, TheTitleHasTheLaneChooserReadyForGoBowling) {
  ASSERT_EQ(g->_state, SCREEN_TITLE);
  for (int i = 0; i < 150; ++i) frame();
  auto loadedPictures = [&] {
    std::vector<int> loaded;
    for (int i = 0; i < kDirMemberCount; ++i)
      if (g->member[i].type == kDirMemberBitmap && g->member[i].loaded) loaded.push_back(i);
    return loaded;
  };
  const std::vector<int> before = loadedPictures();
  tap(0);
  ASSERT_EQ(g->_state, SCREEN_CHOOSE_LANE);
  const std::vector<int> after = loadedPictures();
  std::vector<int> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  for (int i : added) ADD_FAILURE() << "the tap loaded " << g->member[i].name << " (library " << g->member[i].castLibNum << ")";
}

TEST_F(Screens, TrophyRoomAndBack) {
  g->Names300[0] = "Ann";
  g->highGameScore = 300;
  tap(2);
  ASSERT_EQ(g->_state, SCREEN_TROPHY_ROOM);
  EXPECT_EQ(g->member[99].text, "Ann");
  EXPECT_EQ(g->member[110].text, "300");
  save("trophy_room");

  tap(32);  // reset: the question shows
  EXPECT_TRUE(g->sprite[19].visible);
  EXPECT_TRUE(g->buttonTable[34].enable);
  EXPECT_FALSE(g->buttonTable[33].enable);
  save("trophy_room_question");
  expectQuestionClearOfItsFrame();
  tap(35);  // no
  EXPECT_FALSE(g->sprite[19].visible);
  EXPECT_EQ(g->Names300[0], "Ann");

  tap(33);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
}

TEST_F(Screens, OptionsAndCreditsFromTheTitle) {
  tap(4);
  ASSERT_EQ(g->_state, SCREEN_INFO);
  EXPECT_FALSE(g->cameFromGame);
  EXPECT_NE(g->member[92].text.find(g->version), std::string::npos);
  save("options");
  // The credits' last line stays above the floor's rail (at 480 - 74): no
  // white of their text in the rows just over it, nor on the floor.
  const std::vector<std::uint8_t> px = gl_->readPixels();
  int whiteBelow = 0;
  for (int y = 398; y < 480; ++y) {
    if (y >= 480 - 74 && y < 480 - 68) continue;  // the rail itself
    for (int x = 20; x <= 200; ++x) {
      const size_t o = (static_cast<size_t>(y) * 320 + x) * 4;
      whiteBelow += px[o] > 240 && px[o + 1] > 240 && px[o + 2] > 240;
    }
  }
  EXPECT_EQ(whiteBelow, 0);

  tap(36);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
}

// The help box's MORE button scrolls the text to its last line and no further:
// the box is never left half empty, and no line is cut at its edges.
TEST_F(Screens, HelpTextScrollsToItsLastLine) {
  tap(4);
  ASSERT_EQ(g->_state, SCREEN_INFO);
  for (int i = 0; i < 30; ++i) frame();
  save("help_top");
  for (int i = 0; i < 60; ++i) {
    g->buttonTable[9].touched = true;
    frame();
  }
  g->buttonTable[9].touched = true;
  save("help_end");
  // The lowest row of the window (x 20-300, y 26-118) that carries light text.
  const std::vector<std::uint8_t> px = gl_->readPixels();
  int lowest = -1;
  for (int y = 26; y <= 118; ++y)
    for (int x = 20; x <= 300; ++x) {
      const size_t o = (static_cast<size_t>(y) * 320 + x) * 4;
      if (px[o] > 200 && px[o + 1] > 200 && px[o + 2] > 200) lowest = y;
    }
  EXPECT_GE(lowest, 95) << "the box is left empty below the last line";
  EXPECT_LE(lowest, 118) << "the last line is cut at the bottom";
  // No line is cut at the top: the first run of rows with text under the
  // window's frame (which ends at row 27) is a whole line's height.
  auto textRow = [&](int y) {
    for (int x = 20; x <= 300; ++x) {
      const size_t o = (static_cast<size_t>(y) * 320 + x) * 4;
      if (px[o] > 200 && px[o + 1] > 200 && px[o + 2] > 200) return true;
    }
    return false;
  };
  int y = 28;
  while (y < 118 && !textRow(y)) ++y;
  const int firstInk = y;
  while (y < 118 && textRow(y)) ++y;
  EXPECT_GE(y - firstInk, 7) << "a line is cut at the window's top (text rows " << firstInk << " to " << y << ")";
}

TEST_F(Screens, StrikesInARowSetUp) {
  // Bowler 2 kept a ball colour from a classic set-up: strikes has one box,
  // so only its marker may show.
  g->ballColor[1] = 1;
  g->ballColor[0] = 2;
  tap(1);
  ASSERT_EQ(g->_state, SCREEN_PLAYER_SETUP);
  EXPECT_EQ(g->gameMode, PLAY_STRIKES_IN_A_ROW);
  EXPECT_EQ(g->laneType, 2);
  EXPECT_TRUE(g->showStrikesExplanation);
  save("strikes_setup");
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(g->sprite[24 + i].visible) << "marker of box " << i + 1;
  // Bowling without a name: the game names the bowler; no name entry opens
  // in the window over the intro card to take the lane's touches.
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  window->makeKeyAndVisible();
  ASSERT_FALSE(g->nameEntered[0]);
  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  EXPECT_EQ(g->players, 1);
  EXPECT_TRUE(g->nameEntered[0]);
  EXPECT_FALSE(g->screenName[0].empty());
  EXPECT_TRUE(window->subviews().empty()) << "the name entry is up over the game";
}

TEST_F(Screens, HighScoresQuestionOnTheTitle) {
  frame();
  EXPECT_FALSE(g->sprite[19].visible);
  EXPECT_FALSE(g->sprite[g->buttonTable[44].sprite].visible);
  tap(3);
  EXPECT_TRUE(g->sprite[19].visible);
  frame();
  save("title_high_scores");
  // While the question shows, the title's own buttons are not live.
  tap(2);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
  tap(45);
  EXPECT_FALSE(g->sprite[19].visible);
  EXPECT_EQ(g->gameMode, PLAY_STRIKES_IN_A_ROW);
  ASSERT_TRUE(g->leaderboardView);
}

}  // namespace

// The pin-deck lights show the pins still standing and which ball is up, after
// a trip to the options and after the game is resumed at the next launch.
TEST_F(Screens, DeckLightsSurviveTheOptionsAndAResume) {
  tap(0);
  tap(12);
  tap(31);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  for (int i = 0; i < 40; ++i) frame();

  // A second ball is up with pins 4, 7 and 10 standing.
  for (int i = 0; i < 10; ++i) g->p_standing[i] = (i == 3 || i == 6 || i == 9) ? 1 : 0;
  g->setterball = 2;
  g->showPinLights();
  g->setBallcnt(2);
  auto lit = [this](int channel) { return g->sprite[channel].locH < 1000; };
  auto expectDeck = [&](const char* where) {
    SCOPED_TRACE(where);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(lit(g->lightspr + i), g->p_standing[i] != 0) << "pin " << i + 1;
      EXPECT_EQ(lit(g->lightRefl + i), g->p_standing[i] != 0) << "pin " << i + 1 << " reflection";
    }
    EXPECT_FALSE(lit(g->ballLightspr));
    EXPECT_TRUE(lit(g->ballLightspr + 1));
    EXPECT_FALSE(lit(g->ballLightRefl));
    EXPECT_TRUE(lit(g->ballLightRefl + 1));
  };
  frame();
  expectDeck("in play");

  tap(4);
  ASSERT_EQ(g->_state, SCREEN_INFO);
  tap(36);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  expectDeck("back from the options");

  g->applicationWillTerminate();
  g = std::make_unique<SpriteBaseAppDelegate>();
  g->applicationDidFinishLaunching();
  frame();
  ASSERT_EQ(g->_state, SCREEN_PAUSE);
  expectDeck("on the pause menu of the resumed game");
  tap(40);
  ASSERT_EQ(g->_state, SCREEN_GAME);
  expectDeck("resumed");
}
