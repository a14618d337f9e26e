// The menu screens: every touch goes through interfaceButtons, which tests the
// current screen's buttons and carries out their actions.

#include <algorithm>
#include <cmath>
#include <string>

#include "engagement/Kudos.h"
#include "engine/entry/TextView.h"
#include "engine/lane/Bowling3D.h"
#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/surface.h"
#include "stage/Button.h"
#include "stage/Director.h"

namespace {

// Handles touches on the menu screens and builds those screens. interfaceButtons switches on
// _state: on touch types 0 and 1 each screen hit-tests its buttons through readButton, and on type
// 2 it carries out the action of the button whose touched flag is still set. Player setup and
// options have their own handlers, and any other state goes to gameScreenTouch. Each init routine
// jumps to a score frame label, binds buttons to that frame's sprite channels and enables or
// disables them, so it must run before that screen's touches are read. cameFromGame and
// restoreState decide where pause and options return to.
std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

// Does nothing when there is no shared Kudos instance.
void dismissEngagementActivity() {
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->dismissActivity();
}

}  // namespace

// Callers ignore the result and read buttonTable[num].touched afterwards.
bool SpriteBaseAppDelegate::readButton(int num, CGPoint soft) {
  return Button::readButtonNumSpriteArrayTouchpoint(buttonTable, num, sprite.get(), soft);
}

void SpriteBaseAppDelegate::goToFrameLabel(const std::string& label) {
  // Without a dictionary score, the frame is left as it is.
  if (!DirectorScore.isDictionary()) return;
  movie.theFrame =
      DirectorSystem->goToFramePlstLabel(movie, sprite.get(), member.get(), DirectorScore.dictionary(), label);
}

void SpriteBaseAppDelegate::preloadLib(int lib) {
  // Preloading happens only while a GL surface is current; otherwise the request is dropped.
  if (platform::gl::Surface::current()) DirectorSystem->preloadCastLib(member.get(), lib);
}

void SpriteBaseAppDelegate::showOverlay(bool show) {
  // The same question overlay serves the high-scores panel, the trophy reset confirmation and the
  // options quit confirmation.
  for (int c = channel::kQuestionMask; c <= channel::kQuestionLast; ++c) sprite[c].visible = show;
}

void SpriteBaseAppDelegate::interfaceButtons(float hardX, float hardY, float softX, float softY, int type) {
  const CGPoint soft{softX, softY};
  const bool pressOrMove = type == 0 || type == 1;
  const bool release = type == 2;
  auto touched = [&](int b) { return buttonTable[b].touched; };

  switch (_state) {
    case SCREEN_TITLE: {
      if (pressOrMove) {
        // While the overlay is up, only its two score buttons are hit-tested.
        if (!sprite[channel::kQuestionMask].visible)
          for (int b = button::kGoBowling; b <= button::kMenu; ++b) readButton(b, soft);
        readButton(button::kClassicScores, soft);
        readButton(button::kStrikesScores, soft);
      }
      if (!release) return;
      // Only one action is taken per release, tested in this order.
      if (touched(button::kGoBowling)) {
        dismissEngagementActivity();
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kGoBowling);
        unpuppetAll();
        goToFrameLabel("ChooseLane");
        // The ChooseLane frame needs the lane buttons bound to its channels, and the radio pair is
        // set from the current laneType.
        buttonTable[button::kLaneStar].sprite = channel::kLaneStarButton;
        buttonTable[button::kLaneTav].sprite = channel::kLaneTavButton;
        buttonTable[button::kLaneNext].sprite = channel::kLanePlayersButton;
        if (laneType == LANE_STAR) {
          Button::turnOnButtonNum(buttonTable, button::kLaneStar);
          Button::turnOffButtonNum(buttonTable, button::kLaneTav);
        } else {
          Button::turnOnButtonNum(buttonTable, button::kLaneTav);
          Button::turnOffButtonNum(buttonTable, button::kLaneStar);
        }
        showButton(button::kLaneTav);
        showButton(button::kLaneStar);
        gameMode = PLAY_CLASSIC;
        // The strikes lane is not offered here, so it falls back to TAV.
        if (laneType == LANE_STRIKES) laneType = LANE_TAV;
        _state = SCREEN_CHOOSE_LANE;
      } else if (touched(button::kPlayStrikes)) {
        dismissEngagementActivity();
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kPlayStrikes);
        // The explanation shows only when switching into strikes mode from another mode.
        if (gameMode != PLAY_STRIKES_IN_A_ROW) showStrikesExplanation = 1;
        gameMode = PLAY_STRIKES_IN_A_ROW;
        laneType = LANE_STRIKES;
        choosePlayerSetup();
        _state = SCREEN_PLAYER_SETUP;
      } else if (touched(button::kTrophyRoom)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kTrophyRoom);
        initTrophy();
        _state = SCREEN_TROPHY_ROOM;
      } else if (touched(button::kHighScores)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kHighScores);
        showOverlay(true);
      } else if (touched(button::kMenu)) {
        clickSound();
        sprite[channel::kMenuButton].visible = false;
        cameFromGame = 0;
        initInfo();
      } else if (touched(button::kClassicScores) || touched(button::kStrikesScores)) {
        // The touched score button picks the mode whose scoreboard is shown; classic wins if both
        // are touched.
        const int b = touched(button::kClassicScores) ? button::kClassicScores : button::kStrikesScores;
        clickSound();
        Button::turnOffButtonNum(buttonTable, b);
        showOverlay(false);
        gameMode = b == button::kClassicScores ? PLAY_CLASSIC : PLAY_STRIKES_IN_A_ROW;
        displayScoreboard(false);
      }
      return;
    }

    case SCREEN_CHOOSE_LANE: {
      if (pressOrMove) {
        for (int b : {button::kLaneTav, button::kLaneStar, button::kLaneNext}) readButton(b, soft);
        // The lane pair acts as a radio group on press and move, not on release, and clicks only
        // when the choice changes.
        for (int b : {button::kLaneStar, button::kLaneTav}) {
          if (!touched(b)) continue;
          const LaneType lane = b == button::kLaneStar ? LANE_STAR : LANE_TAV;
          if (laneType != lane) clickSound();
          laneType = lane;
          if (lane == LANE_STAR) {
            Button::turnOffButtonNum(buttonTable, button::kLaneTav);
            Button::turnOnButtonNum(buttonTable, button::kLaneStar);
          } else {
            Button::turnOnButtonNum(buttonTable, button::kLaneTav);
            Button::turnOffButtonNum(buttonTable, button::kLaneStar);
          }
          for (int s : {11, 10, 12}) showButton(s);
        }
      }
      if (release && touched(button::kLaneNext)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kLaneNext);
        unpuppetAll();
        goToFrameLabel("ChoosePlayers");
        choosePlayerSetup();
        gameMode = static_cast<GameMode>(laneType);  // the lane chosen here stands for the mode
        // The first name box starts highlighted only if seat 0 already has a name.
        highlightedTextBox = nameEntered[0] ? 0 : -1;
        _state = SCREEN_PLAYER_SETUP;
      }
      return;
    }

    case SCREEN_PLAYER_SETUP:
      playerSetupTouch(soft, type);
      return;

    case SCREEN_TROPHY_ROOM: {
      if (pressOrMove)
        for (int b : {button::kTrophyReturn, button::kTrophyReset, button::kTrophyYes, button::kTrophyNo}) readButton(b, soft);
      if (!release) return;
      // Reset asks first: Return and Reset are disabled and Yes and No are enabled under the
      // overlay. Yes clears the trophies and No keeps them. Both rebuild the screen with
      // initTrophy, which hides the overlay and disables Yes and No again.
      if (touched(button::kTrophyReset)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kTrophyReset);
        Button::disableButtonNum(buttonTable, button::kTrophyReturn);
        Button::disableButtonNum(buttonTable, button::kTrophyReset);
        for (int b : {button::kTrophyYes, button::kTrophyNo}) {
          Button::enableButtonNum(buttonTable, b);
          Button::turnOffButtonNum(buttonTable, b);
        }
        showOverlay(true);
      } else if (touched(button::kTrophyReturn)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kTrophyReturn);
        initTitle();
      } else if (touched(button::kTrophyYes)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kTrophyYes);
        clearTrophyValues();
        initTrophy();
      } else if (touched(button::kTrophyNo)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kTrophyNo);
        initTrophy();
      }
      return;
    }

    case SCREEN_LOADING:
    case SCREEN_BACK_TO_TITLE:
      return;

    case SCREEN_INFO:
      optionsTouch(soft, type);
      return;

    case SCREEN_PAUSE: {
      if (pressOrMove) {
        readButton(button::kPauseYes, soft);
        readButton(button::kPauseNo, soft);
        if (cameFromGame) readButton(button::kMenu, soft);
      }
      if (!release) return;
      // On release, the menu button is tested once more at the release point.
      if (cameFromGame) readButton(button::kMenu, soft);
      // Yes resumes the saved state. Back in the game, music restarts and the 3D scene is rebuilt
      // from the standing pins and the current player's ball.
      if (touched(button::kPauseYes)) {
        drawGameScreen();
        _state = restoreState;
        showPause(false);
        gamePaused = 0;
        clickSound();
        if (_state == SCREEN_GAME) {
          playMusic(0.8f);
          if (pinView3D) {
            bool standing[10];
            for (int i = 0; i < 10; ++i) standing[i] = p_standing[i] != 0;
            const int p = currentPlayerIndex();
            pinView3D->RebuildScene(standing, ballColor[p], ballWeight[p]);
          }
        }
      } else if (touched(button::kPauseNo)) {
        gamePaused = 0;
        clickSound();
        initTitle();
      } else if (cameFromGame && touched(button::kMenu)) {
        Button::turnOffButtonNum(buttonTable, button::kMenu);
        showPause(false);
        clickSound();
        sprite[channel::kMenuButton].visible = false;
        initInfo();
      }
      return;
    }

    default:
      // Any other state, the game screen among them, goes to gameScreenTouch with both the hard
      // and the soft point.
      gameScreenTouch(hardX, hardY, soft, type);
      return;
  }
}

void SpriteBaseAppDelegate::playerSetupTouch(CGPoint soft, int type) {
  const bool strikes = gameMode == PLAY_STRIKES_IN_A_ROW;
  auto touched = [&](int b) { return buttonTable[b].touched; };

  // Strikes mode has a single bowler, so seats 1 to 3 are emptied on every touch and only seat 0's
  // buttons are read.
  if (strikes) {
    for (int i = 1; i < 4; ++i) {
      screenName[i].clear();
      nameEntered[i] = 0;
    }
  }
  if (!strikes) {
    for (int i : {1, 2, 3}) readButton(button::kPlayerOnOff + i, soft);
    for (int i : {1, 2, 3}) readButton(button::kNameBox + i, soft);
  }
  readButton(button::kPlayerOnOff, soft);
  readButton(button::kNameBox, soft);
  // Reads every button number from the first colour button through the sixth weight button, so
  // these must be numbered consecutively.
  for (int b = button::kBallColour; b < button::kBallWeight + 6; ++b) readButton(b, soft);
  // GO is hit-tested only on types 0 and 1, so a release acts on its last tested state.
  if (type == 0 || type == 1) readButton(button::kGoBowl, soft);

  if (type == 0) {
    bool cleared = false;
    // On a type-0 touch, an on/off button clears its seat's name. Any clearing resets every
    // unnamed seat to the TouchEnter prompt with no ball, and the highlight lands on the last
    // named seat: with seats 0 and 2 named, it is 2.
    for (int i = 0; i < 4; ++i) {
      if (touched(button::kPlayerOnOff + i)) {
        nameEntered[i] = 0;
        cleared = true;
      }
    }
    if (cleared) {
      clickSound();
      highlightedTextBox = -1;
      const std::string touchEnter = localized("TouchEnter");
      for (int i = 0; i < 4; ++i) {
        if (!nameEntered[i]) {
          screenName[i] = touchEnter;
          ballColor[i] = -1;
          ballWeight[i] = -1;
        } else {
          highlightedTextBox = i;
        }
      }
    }
    for (int i = 0; i < 4; ++i)
      if (touched(button::kNameBox + i)) highlightedTextBox = i;

    // A press on BOWL! starts the game (which names a nameless bowler); name
    // entry opened by it would stay up over the lane and take its touches.
    const bool highlighted = highlightedTextBox >= 0 && highlightedTextBox <= 3;
    // Text entry opens for the first unnamed seat, which may not be the highlighted one: with
    // seats 0 and 1 named and box 3 touched, seat 2 is edited. The NewPlayerName default is
    // emptied first.
    if (highlighted && !nameEntered[highlightedTextBox] && !touched(button::kGoBowl)) {
      int first = 0;
      while (first < 4 && nameEntered[first]) ++first;
      if (first < 4) {
        highlightedTextBox = first;
        _editing = 1;
        platform::UserDefaults::shared().setString("NewPlayerName", "");
        platform::logDiag("game", "player num %d", first);
        TextView::sharedInstance()->InitTextWidget(first, strikes ? 135 : 125);
      }
    }
    // Ball choices apply only to a named, highlighted seat. A first colour pick also sets weight
    // 3, and weights are taken only once a colour is set.
    if (highlightedTextBox >= 0 && highlightedTextBox <= 3 && nameEntered[highlightedTextBox]) {
      const int p = highlightedTextBox;
      for (int c = 0; c < 4; ++c) {
        if (!touched(button::kBallColour + c)) continue;
        if (ballColor[p] < 0) ballWeight[p] = 3;
        ballColor[p] = c;
        clickSound();
      }
      if (ballColor[p] >= 0) {
        for (int w = 0; w < 6; ++w) {
          if (!touched(button::kBallWeight + w)) continue;
          ballWeight[p] = w;
          clickSound();
        }
      }
    }
  }

  if (type == 2) {
    // All four on/off buttons are turned off on release, so they act as momentary buttons.
    for (int i = 0; i < 4; ++i) Button::turnOffButtonNum(buttonTable, button::kPlayerOnOff + i);
    if (touched(button::kGoBowl)) {
      clickSound();
      Button::turnOffButtonNum(buttonTable, button::kGoBowl);
      goBowling();
      _state = SCREEN_GAME;
    }
  }
}

void SpriteBaseAppDelegate::optionsTouch(CGPoint soft, int type) {
  auto touched = [&](int b) { return buttonTable[b].touched; };
  const bool overlay = sprite[channel::kQuestionMask].visible;

  // With the quit overlay up, only Yes and No respond. Yes stops any snippet, unpauses and goes to
  // the title; No rebuilds the options screen, which hides the overlay.
  if (overlay) {
    if (type == 0 || type == 1) {
      readButton(button::kOptionsYes, soft);
      readButton(button::kOptionsNo, soft);
    }
    if (type == 2) {
      if (touched(button::kOptionsYes)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kOptionsYes);
        if (snippetPlaying) stopMusic();
        snippetPlaying = _playSnippetTime = 0;
        gamePaused = 0;
        initTitle();
      } else if (touched(button::kOptionsNo)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, button::kOptionsNo);
        initInfo();
      }
    }
    return;
  }

  readButton(button::kHelpScroll, soft);
  if (type == 0 || type == 1) {
    readButton(button::kOptionsDone, soft);
    readButton(button::kOptionsMenu, soft);
  }
  if (type == 0) {
    for (int b : {button::kSoundSlider, button::kMusicSlider, button::kShowScoreToggle, button::kShowTVToggle})
      readButton(b, soft);
    // Records how far the press lies from each toggle's horizontal position.
    toggleHandle[0] = static_cast<int>(soft.x - static_cast<float>(sprite[buttonTable[button::kShowScoreToggle].sprite].locH));
    toggleHandle[1] = static_cast<int>(soft.x - static_cast<float>(sprite[buttonTable[button::kShowTVToggle].sprite].locH));
  }

  // The knob x is kept within 105 to 287, a track 182 wide. At the end the volume is (x - 105) /
  // 182, so x = 196 gives 0.5.
  const int knob = std::clamp(static_cast<int>(soft.x), 105, 287);
  if (type == 0 || type == 1) {
    if (touched(button::kSoundSlider)) _sliderSoundNobX = knob;
    if (touched(button::kMusicSlider)) {
      // Touching the music slider starts a snippet once. snippetPlaying holds musicTrack + 1 so
      // that it is non-zero for track 0, and each move resets the 150 countdown.
      if (type == 0 && !snippetPlaying) {
        playMusic(0.8f);
        snippetPlaying = musicTrack + 1;
        _playSnippetTime = 150;
      }
      if (type == 1) _playSnippetTime = 150;
      _sliderMusicNobX = knob;
    }
  }

  if (type == 2) {
    // Releasing the sound slider plays a strike sound as a sample.
    if (touched(button::kSoundSlider)) playSound(strikesnd, 1.0f);
    for (int b : {button::kShowScoreToggle, button::kShowTVToggle}) {
      if (!touched(b)) continue;
      // A toggle flips on release only if the finger moved less than 4 units sideways between
      // touch and drag. Either way, the option mirrors the button's final state.
      if (std::fabs(softDragPoint.x - softTouchPoint.x) < 4.0f) {
        if (buttonTable[b].state)
          Button::turnOffButtonNum(buttonTable, b);
        else
          Button::turnOnButtonNum(buttonTable, b);
      }
      (b == button::kShowScoreToggle ? optionShowScore : optionShowTV) = buttonTable[b].state ? 1 : 0;
    }
    if (touched(button::kOptionsDone)) {
      Button::turnOffButtonNum(buttonTable, button::kOptionsDone);
      if (snippetPlaying) stopMusic();
      clickSound();
      snippetPlaying = _playSnippetTime = 0;
      saveGame(0);
      leaveOptions();
    } else if (touched(button::kOptionsMenu)) {
      // Arms the Yes/No pair, silences all sounds and shows the quit overlay.
      Button::turnOffButtonNum(buttonTable, button::kOptionsMenu);
      for (int b : {button::kOptionsYes, button::kOptionsNo}) {
        Button::enableButtonNum(buttonTable, b);
        Button::turnOffButtonNum(buttonTable, b);
      }
      stopAllSounds();
      clickSound();
      showOverlay(true);
    }
  }

  // Both volumes are recomputed on every touch outside the overlay; only the music volume is
  // applied here.
  _soundVolume = static_cast<float>(_sliderSoundNobX - 105) / 182.0f;
  _musicVolume = static_cast<float>(_sliderMusicNobX - 105) / 182.0f;
  setMusicVolume(_musicVolume);
}

void SpriteBaseAppDelegate::leaveOptions() {
  // Options entered from the title return there. Options entered from a game restore the saved
  // state, and a paused game goes back to the pause screen after the scene is rendered.
  if (!cameFromGame) {
    initTitle();
    return;
  }
  _state = restoreState;
  if (gamePaused) {
    renderScene();
    _state = SCREEN_PAUSE;
  }
  if (_state == SCREEN_GAME) playMusic(0.8f);
  drawGameScreen();
  // Touch state is reset before the game screen takes touches again.
  drawBack = 0;
  releaseFlag = 0;
  hardTouchPoint = CGPoint{160.0f, 1000.0f};
  hardDragPoint.y = 1000.0f;
  handH = 240;
  handV = 650;
  updateFrameDisplay(11);
}

void SpriteBaseAppDelegate::choosePlayerSetup() {
  unpuppetAll();
  // Strikes mode uses the ChooseBall frame; both frames get the same button-to-channel bindings
  // set below.
  goToFrameLabel(gameMode == PLAY_STRIKES_IN_A_ROW ? "ChooseBall" : "ChoosePlayers");
  for (int i = 0; i < 4; ++i) {
    buttonTable[button::kPlayerOnOff + i].sprite = channel::kPlayerOnOff + i;
    buttonTable[button::kNameBox + i].sprite = channel::kPlayerNameBox + i;
    buttonTable[button::kBallColour + i].sprite = channel::kBallColour + i;
  }
  buttonTable[button::kGoBowl].sprite = channel::kGoBowlArrow;
  for (int i = 0; i < 6; ++i) buttonTable[button::kBallWeight + i].sprite = channel::kBallWeight + i;

  // Cast libraries change only when the lane differs from the loaded one. Each row unloads two of
  // libraries 13 to 15 and preloads the third: laneType 1 unloads 13 and 15 and preloads 14,
  // matching goBowling's 13 + laneType.
  if (laneType != laneTypeLoaded) {
    const int libs[3][3] = {{14, 15, 13}, {13, 15, 14}, {13, 14, 15}};
    if (laneType >= 0 && laneType <= 2) {
      Director::unloadCastLib(member.get(), libs[laneType][0]);
      Director::unloadCastLib(member.get(), libs[laneType][1]);
      preloadLib(libs[laneType][2]);
    }
    loadPAsounds(laneType);
    laneTypeLoaded = laneType;
  }
  if (laneType >= 0 && laneType <= 2) {
    // The star lane gets track 1 and the others get track 0; the 3D view's theme follows.
    musicTrack = laneType == LANE_STAR ? 1 : 0;
    if (pinView3D) pinView3D->SetLaneTheme(musicTrack);
    prepareMusic();
  }
}

void SpriteBaseAppDelegate::compactPlayers() {
  // Every gap closes, however many empty seats stand in front of a named
  // player, so that counting from the first seat finds all of them.
  const std::string touchEnter = localized("TouchEnter");
  // Example: names in seats 1 and 3 move to seats 0 and 1, and seats 2 and 3 return to the prompt
  // with no ball.
  int to = 0;
  for (int from = 0; from < 4; ++from) {
    if (!nameEntered[from]) continue;
    if (from != to) {
      screenName[to] = screenName[from];
      nameEntered[to] = 1;
      ballColor[to] = ballColor[from];
      ballWeight[to] = ballWeight[from];
    }
    ++to;
  }
  for (int i = to; i < 4; ++i) {
    screenName[i] = touchEnter;
    nameEntered[i] = 0;
    ballColor[i] = -1;
    ballWeight[i] = -1;
  }
}

void SpriteBaseAppDelegate::goBowling() {
  preloadLib(8);
  if (laneType >= 0 && laneType <= 2) preloadLib(13 + laneType);

  compactPlayers();
  // After compaction, the leading named seats are all the named seats.
  int count = 0;
  while (count < 4 && nameEntered[count]) ++count;
  // With no one named, seat 0 gets a default name and one bowler plays.
  if (!nameEntered[0]) {
    screenName[0] = localized(gameMode == PLAY_STRIKES_IN_A_ROW ? "Player" : "Single");
    nameEntered[0] = 1;
    count = 1;
  }
  players = count;

  // Ball-colour libraries 9 to 12 are kept loaded only for colours that some player picked.
  for (int colour = 0; colour < 4; ++colour) {
    bool used = false;
    for (int i = 0; i < players; ++i) used = used || ballColor[i] == colour;
    if (used)
      preloadLib(9 + colour);
    else
      Director::unloadCastLib(member.get(), 9 + colour);
  }
  for (int i = 0; i < players; ++i) {
    if (ballColor[i] < 0) ballColor[i] = 0;
    if (ballWeight[i] < 0) ballWeight[i] = 3;
  }
  // Seats past the player count are marked type 2 with empty names; all four seats get playerState
  // 2.
  for (int i = 0; i < 4; ++i) {
    playerState[i] = 2;
    if (i < players) {
      playerType[i] = 1;
    } else {
      playerType[i] = 2;
      screenName[i].clear();
    }
  }

  preloadLib(8);
  // The save array is written to user defaults and flushed before the game screen is built.
  saveGame(0);
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  defaults.setObject("Bowling3Dgamesave", saveGameArray);
  defaults.synchronize();

  drawGameScreen();
  initGameVariables();
  prepareFrame();
}

// Builds the options screen: binds its buttons, leaves Yes and No disabled until the quit question
// is asked, and sets the knobs and toggles from the stored options.
void SpriteBaseAppDelegate::initInfo() {
  unpuppetAll();
  goToFrameLabel("Options");
  const int sprites[][2] = {{button::kOptionsDone, channel::kOptionsDone},
                            {button::kOptionsMenu, channel::kOptionsMenu},
                            {button::kHelpScroll, channel::kHelpArrow},
                            {button::kMusicSlider, channel::kMusicKnob},
                            {button::kSoundSlider, channel::kSoundKnob},
                            {button::kShowScoreToggle, channel::kShowScoreToggle},
                            {button::kShowTVToggle, channel::kShowTVToggle},
                            {button::kOptionsYes, channel::kQuestionLeft},
                            {button::kOptionsNo, channel::kQuestionRight}};
  for (const auto& [b, s] : sprites) buttonTable[b].sprite = s;
  Button::disableButtonNum(buttonTable, button::kOptionsYes);
  Button::disableButtonNum(buttonTable, button::kOptionsNo);
  // Gives the help scroller a touch area 290 wide and 24 high.
  buttonTable[button::kHelpScroll].touchRect = DirRect{-145, -12, 145, 12};
  // This is the inverse of the volume mapping in optionsTouch: a volume of 0.5 puts the knob at
  // 196.
  _sliderSoundNobX = static_cast<int>(_soundVolume * 182.0f + 105.0f);
  _sliderMusicNobX = static_cast<int>(_musicVolume * 182.0f + 105.0f);
  Button::turnOffButtonNum(buttonTable, button::kOptionsDone);
  member[92].text = localized("Credits_Body") + version;
  if (optionShowScore)
    Button::turnOnButtonNum(buttonTable, button::kShowScoreToggle);
  else
    Button::turnOffButtonNum(buttonTable, button::kShowScoreToggle);
  // Each toggle knob sits 34 units further right when it is on.
  sprite[buttonTable[button::kShowScoreToggle].sprite].locH = optionShowScore ? 110 : 76;
  if (optionShowTV)
    Button::turnOnButtonNum(buttonTable, button::kShowTVToggle);
  else
    Button::turnOffButtonNum(buttonTable, button::kShowTVToggle);
  sprite[buttonTable[button::kShowTVToggle].sprite].locH = optionShowTV ? 243 : 209;
  sprite[channel::kHelpText].locV = 125;
  member[339].text = localized("MenuSure_Text");
  showOverlay(false);
  _state = SCREEN_INFO;
}

void SpriteBaseAppDelegate::initTrophy() {
  unpuppetAll();
  goToFrameLabel("TrophyRoom");
  buttonTable[button::kTrophyReturn].sprite = channel::kTrophyReturn;
  Button::enableButtonNum(buttonTable, button::kTrophyReturn);
  buttonTable[button::kTrophyReset].sprite = channel::kTrophyReset;
  Button::enableButtonNum(buttonTable, button::kTrophyReset);
  // Yes and No share the overlay's left and right channels and stay disabled until Reset is
  // touched.
  buttonTable[button::kTrophyYes].sprite = channel::kQuestionLeft;
  Button::disableButtonNum(buttonTable, button::kTrophyYes);
  buttonTable[button::kTrophyNo].sprite = channel::kQuestionRight;
  Button::disableButtonNum(buttonTable, button::kTrophyNo);

  // Members 99 to 103 and 104 to 108 take the five names of each list, each with a font size
  // fitted to its text.
  for (int i = 0; i < 5; ++i) {
    member[99 + i].text = Names300[i];
    member[99 + i].fontSize = fitTextIntoWidth(Names300[i], "Verdana-Bold", 10, 88, 20);
    member[104 + i].text = Names710[i];
    member[104 + i].fontSize = fitTextIntoWidth(Names710[i], "Verdana-Bold", 10, 88, 20);
  }
  const int scores[3] = {highGameScore, highAverageScore, highSeriesScore};
  // Members 109 to 114 alternate trophy name and score; a score below 1 shows as blank.
  for (int i = 0; i < 3; ++i) {
    member[109 + 2 * i].text = NamesTrophy[i];
    member[109 + 2 * i].fontSize = fitTextIntoWidth(NamesTrophy[i], "Verdana-Bold", 12, 125, 20);
    member[110 + 2 * i].text = scores[i] >= 1 ? std::to_string(scores[i]) : std::string();
  }
  member[337].text = localized("TrophyAreYouSure");
  showOverlay(false);
}
