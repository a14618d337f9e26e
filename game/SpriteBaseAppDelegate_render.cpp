// Per-screen stage preparation before the sprites are drawn, the 2D GL state
// of each frame, and the lane stage's set-up when a game is entered.

#include <cmath>
#include <optional>
#include <string>

#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "leaderboard/LeaderboardUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/gl.h"
#include "platform/gl/surface.h"
#include "platform/runloop/random.h"
#include "platform/text/text.h"
#include "stage/Button.h"
#include "stage/Texture2D.h"
#include "stage/Director.h"
#include "stage/stage_gl.h"

namespace {

// A uniform draw in [0, 1) compared with a probability.
bool chance(double probability) {
  return static_cast<double>(platform::random::nextInt()) * (1.0 / 2147483648.0) < probability;
}

}  // namespace

bool SpriteBaseAppDelegate::streamLib(int lib) {
  // Loading makes textures: only with a GL context.
  return platform::gl::Surface::current() && DirectorSystem->streamCastLib(member.get(), lib);
}

void SpriteBaseAppDelegate::showButton(int num) {
  Button::showButtonNumSpriteArray(buttonTable, num, sprite.get());
}

void SpriteBaseAppDelegate::renderScene() {
  switch (_state) {
    case SCREEN_INACTIVE:
      break;
    case SCREEN_TITLE: {
      // Menu screens keep the stage at its left edge. The in-game case below instead follows
      // scrollH.
      movie.stageLeft = 0;
      streamLib(8);
      // Then the lane chooser's pictures, which GO BOWLING would otherwise
      // decode all at once, holding up the next frame.
      if (streamLib(3)) streamLib(2);
      // A visible question mask marks the scores sub-page. That page shows the classic and strikes
      // score buttons in place of the four main buttons.
      if (!sprite[channel::kQuestionMask].visible) {
        for (int b : {button::kPlayStrikes, button::kHighScores, button::kGoBowling, button::kTrophyRoom}) showButton(b);
      } else {
        showButton(button::kClassicScores);
        showButton(button::kStrikesScores);
      }
      buttonTable[button::kMenu].enable = true;
      showButton(button::kMenu);
      // On the title, the menu button sits at a fixed (294, 457). In game, it sits at stageLeft +
      // 20, 23 instead.
      sprite[channel::kMenuButton].locH = 294;
      sprite[channel::kMenuButton].locV = 457;
      // The glint is hidden on each title frame before titleAnimation, so a glint it turns on
      // lasts that one frame.
      sprite[channel::kTitleGlint].visible = false;
      titleAnimation();
      break;
    }
    case SCREEN_CHOOSE_LANE:
      movie.stageLeft = 0;
      streamLib(8);
      streamLib(3);
      // The chooser never starts on the strikes lane: a strikes choice left over is shown as the
      // Tav lane.
      if (laneType == LANE_STRIKES) laneType = LANE_TAV;
      sprite[channel::kMenuButton].visible = false;
      buttonTable[button::kMenu].enable = false;
      break;
    case SCREEN_PLAYER_SETUP:
      movie.stageLeft = 0;
      streamLib(8);
      // The lib follows the lane: strikes 15, star 14, any other 13.
      streamLib(laneType == LANE_STRIKES ? 15 : laneType == LANE_STAR ? 14 : 13);
      sprite[channel::kMenuButton].visible = false;
      buttonTable[button::kMenu].enable = false;
      drawPlayerBoxes();
      break;
    case SCREEN_TROPHY_ROOM:
      movie.stageLeft = 0;
      streamLib(8);
      sprite[channel::kMenuButton].visible = false;
      buttonTable[button::kMenu].enable = false;
      for (int b = button::kTrophyReset; b <= button::kTrophyNo; ++b) showButton(b);
      // These are set after the buttons are shown, so the yes/no sprites follow the question mask
      // whatever the show calls left.
      sprite[buttonTable[button::kTrophyYes].sprite].visible = sprite[channel::kQuestionMask].visible;
      sprite[buttonTable[button::kTrophyNo].sprite].visible = sprite[channel::kQuestionMask].visible;
      break;
    case SCREEN_LOAD_START:
      fadeOutMusic();
      fadeOutMusic();
      _editing = 0;
      // Loading starts with the loading button on its off picture.
      buttonTable[button::kLoading].currentmem = buttonTable[button::kLoading].offmem;
      // The switch to SCREEN_LOADING takes effect on the next renderScene call, so the set-up
      // above runs once.
      _state = SCREEN_LOADING;
      break;
    case SCREEN_LOADING:
      movie.stageLeft = 0;
      fadeOutMusic();
      // Lib 3 is asked for five times on each frame of the loading screen.
      for (int i = 0; i < 5; ++i) streamLib(3);
      sprite[channel::kPauseMask].visible = true;
      sprite[channel::kGameOverPlacard].visible = true;
      showButton(button::kLoading);
      break;
    case SCREEN_BACK_TO_TITLE: {
      movie.stageLeft = 0;
      movie.theFrame = nullptr;
      for (int i = 0; i < 4; ++i) fadeOutMusic();
      // The test uses the value before the decrement. With _waittimer at 3, initTitle runs on the
      // fourth call (3, 2, 1, then 0).
      const int was = _waittimer;
      _waittimer -= 1;
      if (was == 0) initTitle();
      break;
    }
    case SCREEN_INFO:
      drawOptionsScreen();
      break;
    case SCREEN_PAUSE:
      streamLib(8);
      showPause(true);
      gamePaused = 1;
      showButton(button::kPauseYes);
      showButton(button::kPauseNo);
      // Only a pause from a game offers the menu button, placed at a fixed (20, 23).
      if (cameFromGame) {
        buttonTable[button::kMenu].enable = true;
        showButton(button::kMenu);
        sprite[channel::kMenuButton].locH = 20;
        sprite[channel::kMenuButton].locV = 23;
      }
      break;
    case SCREEN_QUITTING:
      sprite[channel::kMenuButton].visible = false;
      buttonTable[button::kMenu].enable = false;
      LeaderboardUtil::sharedInstance().doUpsellTracking(0);
      quitting = 1;
      // Leaving SCREEN_QUITTING at once makes the upsell tracking run only once. The quitting flag
      // keeps the pause mask shown from then on.
      _state = SCREEN_QUIT_DONE;
      break;
    default:
      if (gamePaused) showPause(true);
      // Game screens scroll the stage by scrollH.
      movie.stageLeft = scrollH;
      setGamePriorities();
      // A touch at or below y 95 turns the menu button off.
      if (hardTouchPoint.y >= 95.0f) Button::turnOffButtonNum(buttonTable, button::kMenu);
      buttonTable[button::kMenu].enable = true;
      sprite[channel::kMenuButton].visible = true;
      showButton(button::kMenu);
      // The button is placed relative to stageLeft, so it holds its screen position while the
      // stage scrolls. For example, scrollH 80 gives locH 100.
      sprite[channel::kMenuButton].locH = movie.stageLeft + 20;
      sprite[channel::kMenuButton].locV = 23;
      // Game over hides and disables the button after it was shown, so it stays gone on those
      // frames.
      if (bwl_state == BWL_GAME_OVER) {
        buttonTable[button::kMenu].enable = false;
        sprite[channel::kMenuButton].visible = false;
      }
      enterFrame();
      break;
  }

  if (quitting) sprite[channel::kPauseMask].visible = true;
  // Sprites are drawn only while a GL surface is current. Without one, the state changes above
  // still happen.
  if (platform::gl::Surface::current()) DirectorSystem->displayAllSprites(movie, sprite.get(), member.get());
}

void SpriteBaseAppDelegate::titleAnimation() {
  const bool subPage = sprite[channel::kQuestionMask].visible;
  // k steps once every 8 frames through 0..15, a 128-frame cycle. For example, _frameTimer 40
  // gives k 5. The sub-page pins k at 0.
  const int k = subPage ? 0 : (_frameTimer / 8) % 16;
  if (k < 4) {
    // In steps 1-3 the sign shows members 19, 20 and 21. Step 0 hides it and leaves member 19 set.
    sprite[channel::kTitleSign].member = 18 + k;
    if (k == 0) {
      sprite[channel::kTitleSign].member = 19;
      sprite[channel::kTitleSign].visible = false;
    } else {
      sprite[channel::kTitleSign].visible = true;
    }
    for (int c = channel::kTitleLetterFirst; c <= channel::kTitleLetterLast; ++c) sprite[c].visible = false;
  } else {
    // Channel numbers are compared with k directly, so each letter channel appears once k reaches
    // its channel number and stays until the cycle wraps.
    for (int c = channel::kTitleLetterFirst; c <= channel::kTitleLetterLast; ++c) sprite[c].visible = c <= k;
  }
  if (!subPage) {
    if (chance(0.05)) sprite[channel::kTitleGlint].visible = true;
    // Flicker A is re-rolled every 4 frames and dims to half 10% of the time. Flicker B is
    // re-rolled every 12 frames and dims 25% of the time. Between re-rolls, each blend value
    // holds.
    if (_frameTimer % 4 == 0) sprite[channel::kTitleFlickerA].blend = chance(0.1) ? 50.0f : 100.0f;
    if (_frameTimer % 12 == 0) sprite[channel::kTitleFlickerB].blend = chance(0.25) ? 50.0f : 100.0f;
  } else {
    // The sub-page puts both flickers back to full blend, so none stays dimmed.
    sprite[channel::kTitleFlickerA].blend = 100.0f;
    sprite[channel::kTitleFlickerB].blend = 100.0f;
  }
}

void SpriteBaseAppDelegate::drawPlayerBoxes() {
  // Strikes in a row has a single player box; the other modes have four.
  const int boxes = gameMode == PLAY_STRIKES_IN_A_ROW ? 1 : 4;
  const std::string touchEnter = platform::Bundle::main().localizedString("TouchEnter");
  // Member 50 + i holds box i's text. All four are filled, and an empty name shows the localized
  // "TouchEnter" prompt.
  for (int i = 0; i < 4; ++i) member[50 + i].text = screenName[i].empty() ? touchEnter : screenName[i];
  // Only shown boxes have their font fitted to 175 wide, starting from Verdana-Bold 14.
  for (int i = 0; i < boxes; ++i)
    member[50 + i].fontSize = fitTextIntoWidth(member[50 + i].text, "Verdana-Bold", 14, 175, 20);

  for (int i = 0; i < boxes; ++i) {
    // Only the highlighted box is drawn on. A highlightedTextBox of -1 leaves every box off.
    if (i == highlightedTextBox)
      Button::turnOnButtonNum(buttonTable, button::kNameBox + i);
    else
      Button::turnOffButtonNum(buttonTable, button::kNameBox + i);
    if (nameEntered[i])
      Button::turnOnButtonNum(buttonTable, button::kPlayerOnOff + i);
    else
      Button::turnOffButtonNum(buttonTable, button::kPlayerOnOff + i);
    showButton(button::kNameBox + i);
    showButton(button::kPlayerOnOff + i);
  }
  showButton(button::kPlayerOnOff);
  if (gameMode != PLAY_STRIKES_IN_A_ROW)
    for (int i : {1, 2, 3}) showButton(button::kPlayerOnOff + i);
  showButton(button::kGoBowl);

  // A marker belongs to a box: strikes mode has only the first.
  for (int i = 0; i < 4; ++i) {
    DirSprite& marker = sprite[channel::kPlayerBall + i];
    // A box past the shown ones keeps its marker hidden but still gets its member, which is colour
    // + 62. For example, colour 2 gives member 64.
    marker.visible = i < boxes && ballColor[i] >= 0;
    if (ballColor[i] >= 0) marker.member = ballColor[i] + 62;
  }

  // _editing 1 waits for a name entered elsewhere and passed through the user defaults. A missing
  // key ends the wait, and an empty name keeps waiting.
  if (_editing == 1) {
    platform::UserDefaults& defaults = platform::UserDefaults::shared();
    const std::optional<std::string> name = defaults.stringForKey("NewPlayerName");
    if (!name) {
      _editing = 0;
    } else if (!name->empty()) {
      const std::optional<std::string> entered = defaults.stringForKey("NewPlayerEntered");
      // Only an entry marked "OK" with a box highlighted is taken. Any other entry drops the
      // highlight instead.
      if (entered && *entered == "OK" && highlightedTextBox >= 0 && highlightedTextBox <= 3) {
        std::string cut = *name;
        if (platform::utf16Length(cut) > 14) cut = platform::utf16Prefix(cut, 15);
        screenName[highlightedTextBox] = cut;
        nameEntered[highlightedTextBox] = 1;
      } else {
        highlightedTextBox = -1;
      }
      _editing = 0;
    }
  }

  // The range check keeps the ballColor and ballWeight lookups inside the four players.
  const bool highlighted = highlightedTextBox >= 0 && highlightedTextBox <= 3;
  for (int b = button::kBallColour; b < button::kBallColour + 4; ++b) {
    // A colour button is on when its offset from kBallColour equals the highlighted player's
    // colour. A colour of -1 matches none, so all four turn off.
    if (highlighted && b == button::kBallColour + ballColor[highlightedTextBox])
      Button::turnOnButtonNum(buttonTable, b);
    else
      Button::turnOffButtonNum(buttonTable, b);
    showButton(b);
  }
  // The six weight buttons work the same way, for weights 0..5.
  for (int b = button::kBallWeight; b < button::kBallWeight + 6; ++b) {
    if (highlighted && b == button::kBallWeight + ballWeight[highlightedTextBox])
      Button::turnOnButtonNum(buttonTable, b);
    else
      Button::turnOffButtonNum(buttonTable, b);
    showButton(b);
  }
}

void SpriteBaseAppDelegate::drawOptionsScreen() {
  movie.stageLeft = 0;
  streamLib(8);
  showButton(button::kOptionsYes);
  showButton(button::kOptionsNo);
  sprite[buttonTable[button::kOptionsYes].sprite].visible = sprite[channel::kQuestionMask].visible;
  sprite[buttonTable[button::kOptionsNo].sprite].visible = sprite[channel::kQuestionMask].visible;

  // helpScrollDelay counts down to 0. Only at 0 does the help text drift back to rest.
  if (helpScrollDelay > 0) helpScrollDelay -= 1;
  if (snippetPlaying) {
    _playSnippetTime -= 1;
    // The snippet's time counts down one per frame, and the music stops once it reaches 0 or
    // below.
    if (_playSnippetTime <= 0) {
      stopMusic();
      snippetPlaying = 0;
    }
  }

  // Each toggle's 70-by-26 touch area reaches 52 to the left when on and 52 to the right when off.
  for (int b : {button::kShowScoreToggle, button::kShowTVToggle}) {
    DirRect& r = buttonTable[b].touchRect;
    r.top = -13;
    r.bottom = 13;
    if (buttonTable[b].state) {
      r.left = -52;
      r.right = 18;
    } else {
      r.left = -18;
      r.right = 52;
    }
  }

  // While the question mask shows, nothing below runs, so sliders, toggles and help text stay as
  // they were.
  if (sprite[channel::kQuestionMask].visible) return;

  buttonTable[button::kOptionsDone].touchRect = DirRect{-25, -15, 40, 30};
  showButton(button::kOptionsDone);
  buttonTable[button::kOptionsMenu].touchRect = DirRect{-40, -15, 25, 30};
  if (cameFromGame) {
    buttonTable[button::kOptionsMenu].enable = true;
    sprite[buttonTable[button::kOptionsMenu].sprite].visible = true;
    showButton(button::kOptionsMenu);
  } else {
    buttonTable[button::kOptionsMenu].enable = false;
    sprite[buttonTable[button::kOptionsMenu].sprite].visible = false;
  }

  // The fill quad runs from x 106 to the knob between two rows. For example, knob 150 fills 44
  // wide.
  auto bar = [&](int channel, float knob, float top, float bottom) {
    DirQuad& q = sprite[channel].quad;
    q.pt[0] = stage::Point{106, top};
    q.pt[1] = stage::Point{knob, top};
    q.pt[2] = stage::Point{knob, bottom};
    q.pt[3] = stage::Point{106, bottom};
  };
  sprite[buttonTable[button::kMusicSlider].sprite].locH = _sliderMusicNobX;
  bar(channel::kMusicFill, static_cast<float>(_sliderMusicNobX), 191, 198);
  sprite[buttonTable[button::kSoundSlider].sprite].locH = _sliderSoundNobX;
  bar(channel::kSoundFill, static_cast<float>(_sliderSoundNobX), 225, 233);
  showButton(button::kMusicSlider);
  showButton(button::kSoundSlider);

  auto toggle = [&](int b, int channel, int low, int high, int threshold, int handle, char& option) {
    // The button is rebound to its channel on each call before the sprite is moved.
    buttonTable[b].sprite = channel;
    DirSprite& s = sprite[channel];
    if (!buttonTable[b].touched) {
      const int target = buttonTable[b].state ? high : low;
      // An untouched toggle slides 5 per frame toward its state's end and snaps at the last step.
      // For example, locH 100 with target 110 goes to 105, then 110.
      if (s.locH < target) s.locH = s.locH + 5 > target ? target : s.locH + 5;
      if (s.locH > target) s.locH = s.locH - 5 < target ? target : s.locH - 5;
    } else {
      // A dragged toggle follows the finger, less the grab offset kept in toggleHandle, clamped to
      // the track. Past the threshold (the midpoint, 93 or 226) it is on.
      int x = static_cast<int>(softDragPoint.x) - toggleHandle[handle];
      if (x < low) x = low;
      if (x > high) x = high;
      s.locH = x;
      if (x > threshold)
        Button::turnOnButtonNum(buttonTable, b);
      else
        Button::turnOffButtonNum(buttonTable, b);
    }
    // The option is copied from the button on every frame, dragging or not.
    option = buttonTable[b].state ? 1 : 0;
  };
  toggle(button::kShowScoreToggle, channel::kShowScoreToggle, 76, 110, 93, 0, optionShowScore);
  toggle(button::kShowTVToggle, channel::kShowTVToggle, 209, 243, 226, 1, optionShowTV);

  sprite[channel::kHelpArrow].member = buttonTable[button::kHelpScroll].touched ? 88 : 87;
  // Touching holds the delay at 50, so the text stays scrolled while touched and 50 frames after.
  if (buttonTable[button::kHelpScroll].touched) helpScrollDelay = 50;
  DirSprite& help = sprite[channel::kHelpText];
  if (helpScrollDelay == 0) {
    // Released, the text returns down 5 per frame to 125.
    if (help.locV < 125) help.locV = help.locV + 5 > 125 ? 125 : help.locV + 5;
  } else {
    const int top = helpScrollEnd();
    // Held, it moves up 5 per frame to the end position, clamped there.
    if (help.locV > top) help.locV = help.locV - 5 < top ? top : help.locV - 5;
  }
}

// The help text's window shows y 26 to 120 of the screen. Scrolled up, the
// text moves by whole lines, so that its last line shows and no line is cut
// at the window's top (half its height, as first laid out, cuts one).
int SpriteBaseAppDelegate::helpScrollEnd() const {
  constexpr float kWindowTop = 26, kWindowHeight = 94;
  const DirMember& text = member[89];
  // A member with no font or size is measured as Verdana 12.
  const platform::text::Font font{text.font.empty() ? "Verdana" : text.font,
                                  static_cast<float>(text.fontSize > 0 ? text.fontSize : 12)};
  const float line = platform::text::lineHeight(font);
  // A rendered image's height is used when present; otherwise the text is measured in the member's
  // box.
  const float drawn = text.image ? text.image->actualSize().height
                                 : platform::text::measureTextInBox(text.text, font,
                                                                    {static_cast<float>(text.width),
                                                                     static_cast<float>(text.height)}).height;
  const int start = 125;
  // This also catches a NaN line height. The text then keeps its rest position.
  if (!(line > 0)) return start;
  const int lines = static_cast<int>(std::lround(drawn / line));
  // The first line shown starts at the window's top: the descenders of the
  // one above it end there, under the window's frame.
  constexpr float kFirstLine = kWindowTop;
  // The count is truncated: a 15-point line fits 6 lines in 94.
  const int visible = static_cast<int>(kWindowHeight / line);
  if (lines <= visible) return start;
  // The text's top as first laid out, then where it rests scrolled.
  const float firstTop = static_cast<float>(start) - static_cast<float>(text.height) / 2;
  const float restTop = kFirstLine - static_cast<float>(lines - visible) * line;
  return start - static_cast<int>(std::lround(firstTop - restTop));
}

void SpriteBaseAppDelegate::setGLparams() {
  SetStageGLState(movie.orientation, static_cast<float>(movie.stageRight), static_cast<float>(movie.stageBottom));
}

void SpriteBaseAppDelegate::drawGameScreen() {
  unpuppetAll();
  // Any other lane has no label, and the score's frame is left as it was.
  const char* label = laneType == LANE_TAV ? "Tavrelon" : laneType == LANE_STAR ? "Starlight" : laneType == LANE_STRIKES ? "StrikesGame" : nullptr;
  if (label && DirectorScore.isDictionary())
    movie.theFrame =
        DirectorSystem->goToFramePlstLabel(movie, sprite.get(), member.get(), DirectorScore.dictionary(), label);

  sprite[channel::kGameOverPlacard].visible = false;
  sprite[channel::kGameOverText].visible = false;
  // The 14 animation channels from leftAnimSpr go behind everything at locZ −80, stopping at the
  // last sprite channel.
  for (int c = leftAnimSpr; c < leftAnimSpr + 14 && c < kDirSpriteCount; ++c) sprite[c].locZ = -80;
  // The side fronts sit just above the scoreboard.
  sprite[channel::kLeftSideFront].locZ = scoreboardspr + 1;
  sprite[channel::kRightSideFront].locZ = scoreboardspr + 1;
  setGamePriorities();

  const int last = lastSpriteChannel > kDirSpriteCount ? kDirSpriteCount : lastSpriteChannel;
  for (int c = 0; c < last; ++c) {
    // spriteVlist is filled even without a GL surface, when prepareForDisplay is skipped.
    if (platform::gl::Surface::current()) DirectorSystem->prepareForDisplay(movie, sprite.get(), c, member.get());
    spriteVlist[c] = sprite[c].locV;
  }

  buttonTable[button::kMenu].enable = true;
  showButton(button::kMenu);
  sprite[channel::kMenuButton].locH = 20;
  sprite[channel::kMenuButton].locV = 23;
  // The game opens at scroll 80, the value rollBall settles on.
  scrollH = 80;
  movie.stageLeft = 80;

  showHands();
  sortObjects();
  drawScore();
  reapplyDeckLights();
}

int SpriteBaseAppDelegate::fitTextIntoWidth(const std::string& text, const std::string& fontName, int fontSize,
                                            int width, int) {
  // The final argument is not used. The text shrinks to no less than 4, only as far as the width
  // needs.
  platform::text::Font font{fontName, static_cast<float>(fontSize)};
  const platform::text::FitResult fit =
      platform::text::sizeWithFontMinFontSizeForWidth(text, font, 4.0f, static_cast<float>(width));
  // The fitted size is truncated. For example, 13.7 returns 13.
  return static_cast<int>(fit.actualFontSize);
}
