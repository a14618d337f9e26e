// Launch, the application's life-cycle events, and the small screen operations
// around them.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engagement/Kudos.h"
#include "engine/shell/WindowViewController.h"
#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "leaderboard/LeaderboardUtil.h"
#include "platform/audio/audio_session.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/gl.h"
#include "platform/gl/surface.h"
#include "platform/runloop/random.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/text_field.h"
#include "stage/Button.h"
#include "stage/Director.h"

namespace {

// The user-defaults key for the saved-game list. Its first element is the save signature.
constexpr const char* kSaveKey = "Bowling3Dgamesave";
constexpr const char* kRecordsKey = "BowlersPriorScores";

// For the log, when a stored value is not what it should be.
const char* kindOf(const platform::Value& v) {
  // Integer and Real both report as "number". Any other type falls through to "value".
  switch (v.type()) {
    case platform::Value::Type::Null: return "null";
    case platform::Value::Type::Bool: return "boolean";
    case platform::Value::Type::Integer:
    case platform::Value::Type::Real: return "number";
    case platform::Value::Type::String: return "string";
    case platform::Value::Type::Data: return "data";
    case platform::Value::Type::Date: return "date";
    case platform::Value::Type::Array: return "list";
    case platform::Value::Type::Dictionary: return "dictionary";
  }
  return "value";
}

}  // namespace

void SpriteBaseAppDelegate::initialize() {
  const uint64_t ticks =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The seed is the low 32 bits of the steady clock's count.
  platform::random::seed(static_cast<uint32_t>(ticks & 0xFFFFFFFFu));
  platform::Dictionary defaults;
  // Registers an empty dictionary of records and an empty save list as the defaults.
  defaults.set(kRecordsKey, platform::Value(platform::Dictionary{}));
  defaults.set(kSaveKey, platform::Value(platform::Array{}));
  platform::UserDefaults::shared().registerDefaults(defaults);
}

void SpriteBaseAppDelegate::applicationDidFinishLaunching() {
  platform::Bundle& bundle = platform::Bundle::main();
  initAds();
  LeaderboardUtil& leaderboard = LeaderboardUtil::sharedInstance();
  leaderboard.setMainDelegate(this);
  leaderboard.doGameInitTracking();

  version = "20101118.1";
  WindowViewController::sharedWindowViewController(320, 480, false);
  windowController = WindowViewController::shared();
  // The signature is compared with the first element of the saved list to choose between
  // restoreGame and legacyRestore.
  gameSaveSignature = 81492;

  DirectorSystem->init(member.get(), sprite.get(), &movie);
  buttons->init();

  sysinfo = platform::Value(bundle.infoDictionary());
  const std::string orientation = sysinfo["UIInterfaceOrientation"].asString();
  movie.stageLeft = 0;
  movie.stageTop = 0;
  // Both landscape orientations give a 480x320 stage, with 1 for left and 2 for right. Any other
  // value, including a missing key, gives a 320x480 stage with orientation 0.
  if (orientation == "UIInterfaceOrientationLandscapeLeft" || orientation == "UIInterfaceOrientationLandscapeRight") {
    movie.stageRight = 480;
    movie.stageBottom = 320;
    movie.orientation = orientation == "UIInterfaceOrientationLandscapeLeft" ? 1 : 2;
  } else {
    movie.stageRight = 320;
    movie.stageBottom = 480;
    movie.orientation = 0;
  }
  if (platform::gl::Surface::current()) setGLparams();

  // The game's own audio session comes before any sound is loaded.
  platform::audio::AudioSession& session = platform::audio::AudioSession::shared();
  session.initialize(audioInterruptionListener, this);
  session.setCategory(platform::audio::kCategoryMediaPlayback);

  // The cast members are defined before loadAssets and the cold-start reset, and libraries 0 and 1
  // are preloaded only after that, and only when a GL surface is current.
  defineCastMembers();
  loadAssets();
  initColdStartVariables();
  if (platform::gl::Surface::current()) {
    DirectorSystem->preloadCastLib(member.get(), 0);
    DirectorSystem->preloadCastLib(member.get(), 1);
  }

  // Starts as an empty dictionary, so a missing or malformed score.plist still leaves initTitle's
  // dictionary test true.
  DirectorScore = platform::Value(platform::Dictionary{});
  if (auto path = bundle.pathForResource("score", "plist")) {
    std::optional<platform::Value> score = platform::plist::readFile(*path);
    if (score && score->isDictionary()) DirectorScore = *score;
  }

  // initGameVariables sets SCREEN_GAME, and initTitle then sets SCREEN_TITLE. The pause branch
  // below runs only if the restore leaves SCREEN_PAUSE.
  initGameVariables();
  cameFromGame = 0;
  initTitle();

  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  const platform::Value saved = defaults.objectForKey(kSaveKey);
  // A saved value that is not a list is logged and replaced with an empty list. A null value is
  // replaced the same way without a log entry.
  saveGameArray = saved.isArray() ? saved : platform::Value(platform::Array{});
  if (!saved.isArray() && !saved.isNull())
    platform::logDiag("game", "saved game \"%s\" is a %s, not a list: starting without it", kSaveKey,
                      kindOf(saved));
  // A first element of 81492 goes to restoreGame. Any other value is passed to legacyRestore.
  if (saveGameArray.count() >= 1) {
    const int signature = static_cast<int>(saveGameArray[size_t{0}].asInt());
    if (signature == gameSaveSignature)
      restoreGame();
    else
      legacyRestore(signature);
  }

  const platform::Value records = defaults.objectForKey(kRecordsKey);
  // A records value that is not a dictionary is handled like the save: an empty dictionary, with a
  // log entry unless the value is null.
  playersData = records.isDictionary() ? records : platform::Value(platform::Dictionary{});
  if (!records.isDictionary() && !records.isNull())
    platform::logDiag("game", "players' records \"%s\" are a %s, not a dictionary: starting without them", kRecordsKey,
                      kindOf(records));

  // The PA sounds are loaded after the restore, so they match the restored lane. laneTypeLoaded
  // records which lane they belong to.
  loadPAsounds(laneType);
  laneTypeLoaded = laneType;

  // When an interrupted leaderboard submission has both low flag bits set, the game returns to the
  // title and sets the global submit status to 1.
  if (leaderboardWasInterrupted && (leaderboard.readSubmitStatusFlags() & 3) == 3) {
    _state = SCREEN_TITLE;
    leaderboard.setGlobalSubmitStatus(1);
  }

  if (_state != SCREEN_PAUSE) {
    gameMode = GAME_MODE_NONE;
    leaderboard.storeSubmitStatusFlags(0);
  } else {
    // The resumed game's music is opened while the player reads the card.
    prepareMusic();
    showPause(true);
    drawGameScreen();
    // The resumed game's panel and sheet as the game screen keeps them, not as
    // the cold start left them (a first-frame panel, glyphs at the top edge).
    updateFrameDisplay(11);
    doScroll();
    // A game saved on the info screen, when the info screen was not opened from the game, resumes
    // on the game screen with centred hands. The equal touch and drag y of 1000 keep
    // prepareFrame's drag tests from starting a draw-back.
    if (restoreState == SCREEN_INFO && !cameFromGame) {
      restoreState = SCREEN_GAME;
      drawBack = 0;
      releaseFlag = 0;
      hardTouchPoint = CGPoint{160.0f, 1000.0f};
      hardDragPoint.y = 1000.0f;
      handH = 240;
      handV = 650;
      updateFrameDisplay(11);
    }
    buttonTable[button::kPauseYes].currentmem = 3;
    buttonTable[button::kPauseNo].currentmem = 5;
    // In strikes mode with no misses left, the game resumes at game over.
    if (gameMode == PLAY_STRIKES_IN_A_ROW && missesRemaining == 0) bwl_state = BWL_GAME_OVER;
  }

  // A roll that was saved while the 3D scene ran restarts as a 2D roll from the saved position,
  // speed and angle. run3D is then cleared.
  if (run3D) {
    ballX = saveX;
    ballZ = saveZ;
    ballspd = static_cast<int>(saveSpd);
    ballangle = saveAng;
    bwl_state = BWL_ROLLING;
    falling = 0;
    rolling = 1;
    ballenab = 1;
    run3D = 0;
  }

  renderScene();

  mainwindow = platform::ui::Application::shared().keyWindow();
  startConversionPings();
  if (Kudos* kudos = Kudos::sharedInstance()) {
    kudos->setDelegate(this);
    // A setting, so a run can point the game at another service account.
    kudos->startSessionWithAppID(
        platform::Settings::shared().get("engagement-app-id", "7d2f0b9e4a61c8355e0fa2d7c19b64e08f3a5d21"));
  }
}

void SpriteBaseAppDelegate::applicationWillResignActive() {
  restoreState2 = _state;
  // gameLogic returns at once on SCREEN_INACTIVE, so nothing advances until the saved screen is
  // restored.
  _state = SCREEN_INACTIVE;
}

void SpriteBaseAppDelegate::applicationDidBecomeActive() {
  // The screen is restored only if the game is still inactive. The accelerometer interval and
  // delegate are set again on every activation.
  if (_state == SCREEN_INACTIVE) {
    _state = restoreState2;
    updateAdConfigs();
  }
  platform::input::Accelerometer& accelerometer = platform::input::Accelerometer::shared();
  accelerometer.setUpdateInterval(0.01);
  accelerometer.setDelegate(this);
}

// Returns 1 for a game in progress, for example paused while aiming. It returns 0 on the title and
// set-up screens, on the info screen when not opened from the game, in the start, wait, lights-on
// and game-over states, and in strikes mode with no misses left. A game that went inactive at game
// over still returns 1.
int SpriteBaseAppDelegate::gameInProgressFlag(bool wasInactive) const {
  int flag = 1;
  if (gameMode == PLAY_STRIKES_IN_A_ROW && missesRemaining == 0) flag = 0;
  switch (_state) {
    case SCREEN_QUIT_DONE: case SCREEN_TITLE: case SCREEN_CHOOSE_LANE: case SCREEN_PLAYER_SETUP:
    case SCREEN_TROPHY_ROOM: case SCREEN_BACK_TO_TITLE: case SCREEN_QUITTING: case SCREEN_UNUSED_13:
      flag = 0;
      break;
    case SCREEN_INFO:
      if (!cameFromGame) flag = 0;
      break;
    default:
      break;
  }
  if (bwl_state == BWL_WAIT_PLAYERS || bwl_state == BWL_START_GAME || bwl_state == BWL_GAME_OVER || bwl_state == BWL_LIGHTS_ON) flag = 0;
  if (wasInactive && bwl_state == BWL_GAME_OVER) flag = 1;
  return flag;
}

void SpriteBaseAppDelegate::applicationWillTerminate() {
  bool wasInactive = false;
  if (_state == SCREEN_INACTIVE) {
    // The screen from before going inactive is the one judged and saved.
    _state = restoreState2;
    wasInactive = true;
  }
  stopAllSounds();
  saveGame(gameInProgressFlag(wasInactive));
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  defaults.setObject(kSaveKey, saveGameArray);
  // Records that are not a dictionary are stored as an empty dictionary.
  defaults.setObject(kRecordsKey, playersData.isDictionary() ? playersData : platform::Value(platform::Dictionary{}));
  defaults.synchronize();
}

void SpriteBaseAppDelegate::SpriteBaseMemoryWarning() {
  // Calls unloadOldest five times for each memory warning.
  for (int i = 0; i < 5; ++i) Director::unloadOldest(member.get());
}

void SpriteBaseAppDelegate::accelerometerDidAccelerate(double x, double y, double z) {
  // Each axis moves 10% toward the new sample. From 0 with a steady 1, the value goes 0.1, then
  // 0.19.
  _accelerometer[0] = 0.1 * x + 0.9 * _accelerometer[0];
  _accelerometer[1] = 0.1 * y + 0.9 * _accelerometer[1];
  _accelerometer[2] = 0.1 * z + 0.9 * _accelerometer[2];
}

void SpriteBaseAppDelegate::accelerometerDidAccelerate(platform::input::Accelerometer&,
                                                       const platform::input::Acceleration& a) {
  accelerometerDidAccelerate(a.x, a.y, a.z);
}

void SpriteBaseAppDelegate::textFieldDidBeginEditing() { _editing = 1; }

void SpriteBaseAppDelegate::textFieldDidEndEditing(const std::string& text) {
  // The text is stored under "userName" when editing ends. _editing is cleared only by the
  // cold-start and game resets.
  platform::UserDefaults::shared().setString("userName", text);
}

// Return closes the keyboard.
bool SpriteBaseAppDelegate::textFieldShouldReturn(platform::ui::TextField* field) {
  if (field) field->resignFirstResponder();
  return true;
}

void SpriteBaseAppDelegate::initTitle() {
  gameStartTracked = 0;
  // All puppet flags are cleared before the Title frame is loaded. theFrame stays null if the
  // score is not a dictionary.
  Director::puppetAllSpritesFlg(sprite.get(), false);
  for (int b : {button::kMenu, button::kGoBowling, button::kTrophyRoom, button::kHighScores})
    Button::turnOffButtonNum(buttonTable, b);
  buttonTable[button::kMenu].enable = true;

  if (platform::gl::Surface::current()) DirectorSystem->preloadCastLib(member.get(), 1);
  movie.theFrame = nullptr;
  unpuppetAll();
  if (DirectorScore.isDictionary())
    movie.theFrame = DirectorSystem->goToFramePlstLabel(movie, sprite.get(), member.get(),
                                                        DirectorScore.dictionary(), "Title");

  buttonTable[button::kGoBowling].sprite = channel::kTitleGoBowling;
  buttonTable[button::kPlayStrikes].sprite = channel::kTitlePlayStrikes;
  buttonTable[button::kTrophyRoom].sprite = channel::kTitleTrophyRoom;
  buttonTable[button::kHighScores].sprite = channel::kTitleHighScores;
  buttonTable[button::kPauseYes].sprite = channel::kPauseYes;
  buttonTable[button::kPauseNo].sprite = channel::kPauseNo;
  buttonTable[button::kMenu].sprite = channel::kMenuButton;
  buttonTable[button::kClassicScores].sprite = channel::kQuestionRight;
  buttonTable[button::kStrikesScores].sprite = channel::kQuestionLeft;

  for (int c = channel::kQuestionMask; c <= channel::kQuestionLast; ++c) {
    sprite[c].visible = false;
    // Hidden question channels that were parked past 2000 are brought back by 4000.
    if (sprite[c].locH > 2000) sprite[c].locH -= 4000;
  }
  for (int c = channel::kPauseMask; c <= channel::kOverlayLast; ++c) {
    sprite[c].visible = false;
    sprite[c].puppet = true;
  }
  // The menu button's touch area is 80x80, centred on its sprite.
  buttonTable[button::kMenu].touchRect = DirRect{-40, -40, 40, 40};

  _frameTimer = 0;
  // The title animation shows them in turn; the last letter stays as the frame left it.
  for (int c = channel::kTitleSign; c < channel::kTitleLetterLast; ++c) sprite[c].visible = false;
  _state = SCREEN_TITLE;
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->presentActivity(KDActivityTypeAchievement);
}

void SpriteBaseAppDelegate::showPause(bool show) {
  // The pause card follows the horizontal scroll: with scrollH at 80, the card sits at 240 and the
  // No button at 302.
  sprite[channel::kPauseMask].locH = scrollH + 160;
  sprite[channel::kPausePlacard].locH = scrollH + 160;
  sprite[channel::kPauseText].locH = scrollH + 161;
  sprite[channel::kPauseYes].locH = scrollH + 160;
  sprite[channel::kPauseNo].locH = scrollH + 222;
  // Shows or hides every channel from kPauseMask through kPauseNo.
  for (int c = channel::kPauseMask; c <= channel::kPauseNo; ++c) sprite[c].visible = show;
}

void SpriteBaseAppDelegate::setGamePriorities() {
  // Layers the backdrop behind the lane mask, and the lane mask behind the gutter mask.
  sprite[channel::kBackdrop].locZ = -100;
  sprite[channel::kLaneMask].locZ = -60;
  sprite[channel::kGutterMask].locZ = -40;
}

void SpriteBaseAppDelegate::startGame() {
  startLevel();
  updateFrameDisplay(11);
  stopMusic();
  playMusic(0.8f);
  _state = SCREEN_GAME;
}

void SpriteBaseAppDelegate::SetupGameReturn() {
  // On the title screen, nothing is reset or redrawn.
  if (_state == SCREEN_TITLE) return;
  initTitle();
  renderScene();
}

void SpriteBaseAppDelegate::addScore() { updateInterface(); }

void audioInterruptionListener(void*, uint32_t interruptionState) {
  platform::audio::AudioSession& session = platform::audio::AudioSession::shared();
  // The session is deactivated when an interruption begins. When it ends, the playback category is
  // set again before reactivating. Any other state is ignored.
  if (interruptionState == platform::audio::kBeginInterruption) {
    session.setActive(false);
  } else if (interruptionState == platform::audio::kEndInterruption) {
    session.setCategory(platform::audio::kCategoryMediaPlayback);
    session.setActive(true);
  }
}
