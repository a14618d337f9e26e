// The menu screens: every touch goes through interfaceButtons, which tests the
// current screen's buttons and carries out their actions.

#include <algorithm>
#include <cmath>
#include <string>

#include "engagement/Kudos.h"
#include "engine/entry/TextView.h"
#include "engine/lane/Bowling3D.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/surface.h"
#include "stage/Button.h"
#include "stage/Director.h"

namespace {

std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

void dismissEngagementActivity() {
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->dismissActivity();
}

}  // namespace

bool SpriteBaseAppDelegate::readButton(int num, CGPoint soft) {
  return Button::readButtonNumSpriteArrayTouchpoint(buttonTable, num, sprite.get(), soft);
}

void SpriteBaseAppDelegate::goToFrameLabel(const std::string& label) {
  if (!DirectorScore.isDictionary()) return;
  movie.theFrame =
      DirectorSystem->goToFramePlstLabel(movie, sprite.get(), member.get(), DirectorScore.dictionary(), label);
}

void SpriteBaseAppDelegate::preloadLib(int lib) {
  if (platform::gl::Surface::current()) DirectorSystem->preloadCastLib(member.get(), lib);
}

void SpriteBaseAppDelegate::showOverlay(bool show) {
  for (int c = 19; c <= 23; ++c) sprite[c].visible = show;
}

void SpriteBaseAppDelegate::interfaceButtons(float hardX, float hardY, float softX, float softY, int type) {
  const CGPoint soft{softX, softY};
  const bool pressOrMove = type == 0 || type == 1;
  const bool release = type == 2;
  auto touched = [&](int b) { return buttonTable[b].touched; };

  switch (_state) {
    case SCREEN_TITLE: {
      if (pressOrMove) {
        if (!sprite[19].visible)
          for (int b = 0; b <= 4; ++b) readButton(b, soft);
        readButton(44, soft);
        readButton(45, soft);
      }
      if (!release) return;
      if (touched(0)) {
        dismissEngagementActivity();
        clickSound();
        Button::turnOffButtonNum(buttonTable, 0);
        unpuppetAll();
        goToFrameLabel("ChooseLane");
        buttonTable[10].sprite = 1;
        buttonTable[11].sprite = 2;
        buttonTable[12].sprite = 3;
        if (laneType == LANE_STAR) {
          Button::turnOnButtonNum(buttonTable, 10);
          Button::turnOffButtonNum(buttonTable, 11);
        } else {
          Button::turnOnButtonNum(buttonTable, 11);
          Button::turnOffButtonNum(buttonTable, 10);
        }
        showButton(11);
        showButton(10);
        gameMode = PLAY_CLASSIC;
        if (laneType == 2) laneType = LANE_TAV;
        _state = SCREEN_CHOOSE_LANE;
      } else if (touched(1)) {
        dismissEngagementActivity();
        clickSound();
        Button::turnOffButtonNum(buttonTable, 1);
        if (gameMode != PLAY_STRIKES_IN_A_ROW) showStrikesExplanation = 1;
        gameMode = PLAY_STRIKES_IN_A_ROW;
        laneType = LANE_STRIKES;
        choosePlayerSetup();
        _state = SCREEN_PLAYER_SETUP;
      } else if (touched(2)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 2);
        initTrophy();
        _state = SCREEN_TROPHY_ROOM;
      } else if (touched(3)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 3);
        showOverlay(true);
      } else if (touched(4)) {
        clickSound();
        sprite[303].visible = false;
        cameFromGame = 0;
        initInfo();
      } else if (touched(44) || touched(45)) {
        const int b = touched(44) ? 44 : 45;
        clickSound();
        Button::turnOffButtonNum(buttonTable, b);
        showOverlay(false);
        gameMode = b == 44 ? PLAY_CLASSIC : PLAY_STRIKES_IN_A_ROW;
        displayScoreboard(false);
      }
      return;
    }

    case SCREEN_CHOOSE_LANE: {
      if (pressOrMove) {
        for (int b : {11, 10, 12}) readButton(b, soft);
        for (int b : {10, 11}) {
          if (!touched(b)) continue;
          const LaneType lane = b == 10 ? LANE_STAR : LANE_TAV;
          if (laneType != lane) clickSound();
          laneType = lane;
          if (lane == LANE_STAR) {
            Button::turnOffButtonNum(buttonTable, 11);
            Button::turnOnButtonNum(buttonTable, 10);
          } else {
            Button::turnOnButtonNum(buttonTable, 11);
            Button::turnOffButtonNum(buttonTable, 10);
          }
          for (int s : {11, 10, 12}) showButton(s);
        }
      }
      if (release && touched(12)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 12);
        unpuppetAll();
        goToFrameLabel("ChoosePlayers");
        choosePlayerSetup();
        gameMode = static_cast<GameMode>(laneType);  // the lane chosen here stands for the mode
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
        for (int b : {33, 32, 34, 35}) readButton(b, soft);
      if (!release) return;
      if (touched(32)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 32);
        Button::disableButtonNum(buttonTable, 33);
        Button::disableButtonNum(buttonTable, 32);
        for (int b : {34, 35}) {
          Button::enableButtonNum(buttonTable, b);
          Button::turnOffButtonNum(buttonTable, b);
        }
        showOverlay(true);
      } else if (touched(33)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 33);
        initTitle();
      } else if (touched(34)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 34);
        clearTrophyValues();
        initTrophy();
      } else if (touched(35)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 35);
        initTrophy();
      }
      return;
    }

    case 7:
    case 8:
      return;

    case SCREEN_INFO:
      optionsTouch(soft, type);
      return;

    case SCREEN_PAUSE: {
      if (pressOrMove) {
        readButton(40, soft);
        readButton(41, soft);
        if (cameFromGame) readButton(4, soft);
      }
      if (!release) return;
      if (cameFromGame) readButton(4, soft);
      if (touched(40)) {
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
      } else if (touched(41)) {
        gamePaused = 0;
        clickSound();
        initTitle();
      } else if (cameFromGame && touched(4)) {
        Button::turnOffButtonNum(buttonTable, 4);
        showPause(false);
        clickSound();
        sprite[303].visible = false;
        initInfo();
      }
      return;
    }

    default:
      gameScreenTouch(hardX, hardY, soft, type);
      return;
  }
}

void SpriteBaseAppDelegate::playerSetupTouch(CGPoint soft, int type) {
  const bool strikes = gameMode == PLAY_STRIKES_IN_A_ROW;
  auto touched = [&](int b) { return buttonTable[b].touched; };

  if (strikes) {
    for (int i = 1; i < 4; ++i) {
      screenName[i].clear();
      nameEntered[i] = 0;
    }
  }
  if (!strikes)
    for (int b : {18, 19, 20, 14, 15, 16}) readButton(b, soft);
  readButton(17, soft);
  readButton(13, soft);
  for (int b = 21; b <= 30; ++b) readButton(b, soft);
  if (type == 0 || type == 1) readButton(31, soft);

  if (type == 0) {
    bool cleared = false;
    for (int i = 0; i < 4; ++i) {
      if (touched(17 + i)) {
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
      if (touched(13 + i)) highlightedTextBox = i;

    // A press on BOWL! starts the game (which names a nameless bowler); name
    // entry opened by it would stay up over the lane and take its touches.
    const bool highlighted = highlightedTextBox >= 0 && highlightedTextBox <= 3;
    if (highlighted && !nameEntered[highlightedTextBox] && !touched(31)) {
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
    if (highlightedTextBox >= 0 && highlightedTextBox <= 3 && nameEntered[highlightedTextBox]) {
      const int p = highlightedTextBox;
      for (int c = 0; c < 4; ++c) {
        if (!touched(21 + c)) continue;
        if (ballColor[p] < 0) ballWeight[p] = 3;
        ballColor[p] = c;
        clickSound();
      }
      if (ballColor[p] >= 0) {
        for (int w = 0; w < 6; ++w) {
          if (!touched(25 + w)) continue;
          ballWeight[p] = w;
          clickSound();
        }
      }
    }
  }

  if (type == 2) {
    for (int b = 17; b <= 20; ++b) Button::turnOffButtonNum(buttonTable, b);
    if (touched(31)) {
      clickSound();
      Button::turnOffButtonNum(buttonTable, 31);
      goBowling();
      _state = SCREEN_GAME;
    }
  }
}

void SpriteBaseAppDelegate::optionsTouch(CGPoint soft, int type) {
  auto touched = [&](int b) { return buttonTable[b].touched; };
  const bool overlay = sprite[19].visible;

  if (overlay) {
    if (type == 0 || type == 1) {
      readButton(42, soft);
      readButton(43, soft);
    }
    if (type == 2) {
      if (touched(42)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 42);
        if (snippetPlaying) stopMusic();
        snippetPlaying = _playSnippetTime = 0;
        gamePaused = 0;
        initTitle();
      } else if (touched(43)) {
        clickSound();
        Button::turnOffButtonNum(buttonTable, 43);
        initInfo();
      }
    }
    return;
  }

  readButton(9, soft);
  if (type == 0 || type == 1) {
    readButton(36, soft);
    readButton(37, soft);
  }
  if (type == 0) {
    for (int b : {5, 6, 7, 8}) readButton(b, soft);
    toggleHandle[0] = static_cast<int>(soft.x - static_cast<float>(sprite[buttonTable[7].sprite].locH));
    toggleHandle[1] = static_cast<int>(soft.x - static_cast<float>(sprite[buttonTable[8].sprite].locH));
  }

  const int knob = std::clamp(static_cast<int>(soft.x), 105, 287);
  if (type == 0 || type == 1) {
    if (touched(5)) _sliderSoundNobX = knob;
    if (touched(6)) {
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
    if (touched(5)) playSound(strikesnd, 1.0f);
    for (int b : {7, 8}) {
      if (!touched(b)) continue;
      if (std::fabs(softDragPoint.x - softTouchPoint.x) < 4.0f) {
        if (buttonTable[b].state)
          Button::turnOffButtonNum(buttonTable, b);
        else
          Button::turnOnButtonNum(buttonTable, b);
      }
      (b == 7 ? optionShowScore : optionShowTV) = buttonTable[b].state ? 1 : 0;
    }
    if (touched(36)) {
      Button::turnOffButtonNum(buttonTable, 36);
      if (snippetPlaying) stopMusic();
      clickSound();
      snippetPlaying = _playSnippetTime = 0;
      saveGame(0);
      leaveOptions();
    } else if (touched(37)) {
      Button::turnOffButtonNum(buttonTable, 37);
      for (int b : {42, 43}) {
        Button::enableButtonNum(buttonTable, b);
        Button::turnOffButtonNum(buttonTable, b);
      }
      stopAllSounds();
      clickSound();
      showOverlay(true);
    }
  }

  _soundVolume = static_cast<float>(_sliderSoundNobX - 105) / 182.0f;
  _musicVolume = static_cast<float>(_sliderMusicNobX - 105) / 182.0f;
  setMusicVolume(_musicVolume);
}

void SpriteBaseAppDelegate::leaveOptions() {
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
  goToFrameLabel(gameMode == PLAY_STRIKES_IN_A_ROW ? "ChooseBall" : "ChoosePlayers");
  for (int i = 0; i < 4; ++i) {
    buttonTable[17 + i].sprite = 1 + i;
    buttonTable[13 + i].sprite = 5 + i;
    buttonTable[21 + i].sprite = 13 + i;
  }
  buttonTable[31].sprite = 17;
  for (int i = 0; i < 6; ++i) buttonTable[25 + i].sprite = 18 + i;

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
    musicTrack = laneType == LANE_STAR ? 1 : 0;
    if (pinView3D) pinView3D->SetLaneTheme(musicTrack);
  }
}

void SpriteBaseAppDelegate::compactPlayers() {
  // Every gap closes, however many empty seats stand in front of a named
  // player, so that counting from the first seat finds all of them.
  const std::string touchEnter = localized("TouchEnter");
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
  int count = 0;
  while (count < 4 && nameEntered[count]) ++count;
  if (!nameEntered[0]) {
    screenName[0] = localized(gameMode == PLAY_STRIKES_IN_A_ROW ? "Player" : "Single");
    nameEntered[0] = 1;
    count = 1;
  }
  players = count;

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
  saveGame(0);
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  defaults.setObject("Bowling3Dgamesave", saveGameArray);
  defaults.synchronize();

  drawGameScreen();
  initGameVariables();
  prepareFrame();
}

void SpriteBaseAppDelegate::initInfo() {
  unpuppetAll();
  goToFrameLabel("Options");
  const int sprites[][2] = {{36, 3}, {37, 4}, {9, 5}, {6, 8}, {5, 11}, {7, 14}, {8, 17}, {42, 22}, {43, 23}};
  for (const auto& [b, s] : sprites) buttonTable[b].sprite = s;
  Button::disableButtonNum(buttonTable, 42);
  Button::disableButtonNum(buttonTable, 43);
  buttonTable[9].touchRect = DirRect{-145, -12, 145, 12};
  _sliderSoundNobX = static_cast<int>(_soundVolume * 182.0f + 105.0f);
  _sliderMusicNobX = static_cast<int>(_musicVolume * 182.0f + 105.0f);
  Button::turnOffButtonNum(buttonTable, 36);
  member[92].text = localized("Credits_Body") + version;
  if (optionShowScore)
    Button::turnOnButtonNum(buttonTable, 7);
  else
    Button::turnOffButtonNum(buttonTable, 7);
  sprite[buttonTable[7].sprite].locH = optionShowScore ? 110 : 76;
  if (optionShowTV)
    Button::turnOnButtonNum(buttonTable, 8);
  else
    Button::turnOffButtonNum(buttonTable, 8);
  sprite[buttonTable[8].sprite].locH = optionShowTV ? 243 : 209;
  sprite[1].locV = 125;
  member[339].text = localized("MenuSure_Text");
  showOverlay(false);
  _state = SCREEN_INFO;
}

void SpriteBaseAppDelegate::initTrophy() {
  unpuppetAll();
  goToFrameLabel("TrophyRoom");
  buttonTable[33].sprite = 1;
  Button::enableButtonNum(buttonTable, 33);
  buttonTable[32].sprite = 18;
  Button::enableButtonNum(buttonTable, 32);
  buttonTable[34].sprite = 22;
  Button::disableButtonNum(buttonTable, 34);
  buttonTable[35].sprite = 23;
  Button::disableButtonNum(buttonTable, 35);

  for (int i = 0; i < 5; ++i) {
    member[99 + i].text = Names300[i];
    member[99 + i].fontSize = fitTextIntoWidth(Names300[i], "Verdana-Bold", 10, 88, 20);
    member[104 + i].text = Names710[i];
    member[104 + i].fontSize = fitTextIntoWidth(Names710[i], "Verdana-Bold", 10, 88, 20);
  }
  const int scores[3] = {highGameScore, highAverageScore, highSeriesScore};
  for (int i = 0; i < 3; ++i) {
    member[109 + 2 * i].text = NamesTrophy[i];
    member[109 + 2 * i].fontSize = fitTextIntoWidth(NamesTrophy[i], "Verdana-Bold", 12, 125, 20);
    member[110 + 2 * i].text = scores[i] >= 1 ? std::to_string(scores[i]) : std::string();
  }
  member[337].text = localized("TrophyAreYouSure");
  showOverlay(false);
}
