// The saved game: one flat array of 365 items in the user defaults. Items 0-42
// outlive a game; items 43-364 hold a game in progress. The layout is one table
// read by both directions, so saving and restoring cannot drift apart.
//
// The 365 items keep only balls 1-20 of each ball list; a list's later balls
// (a tenth frame's third ball is the 21st) follow item 364, list by list, so a
// save without them still reads as before. A stored array is checked whole
// before any field is touched: a damaged one is ignored and the cold-start
// values stand.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <limits>
#include <string>
#include <vector>

#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "platform/foundation/log.h"

namespace {

constexpr int kItems = 365;
constexpr int kSettingsItems = 43;
constexpr int kLegacyItems = 42;
constexpr int kLegacySignature = 81490;
constexpr int kListItems = 20;  // items 1..20 of each ball list sit in the 365
constexpr int kMaxListCount = 50;  // a list's capacity

enum class Kind {
  Int,         // int field
  Char,        // char field, stored as an int
  Float,       // float field
  FloatAsInt,  // float field stored truncated to an int
  IntAsFloat,  // int field stored as a float
  Text,        // name string
  Zero,        // always 0, ignored when read
  List,        // a ball list: count, then items 1..20 as ints
  State,       // a state enumeration, stored as its int
};

struct Item {
  Kind kind;
  void* field;
  // Values outside these bounds make the save invalid.
  double lo = std::numeric_limits<int>::min();
  double hi = std::numeric_limits<int>::max();
};

using Layout = std::vector<Item>;

struct LayoutBuilder {
  Layout items;
  void add(Kind k, void* f) {
    items.push_back({k, f});
    if (k == Kind::Float) items.back().lo = -3.0e38, items.back().hi = 3.0e38;  // any float
  }
  // A state field: an enumeration over int, read and written as that int.
  template <class E>
  void state(E* f) {
    static_assert(std::is_enum_v<E> && std::is_same_v<std::underlying_type_t<E>, int>);
    add(Kind::State, f);
  }
  void ints(int* f, int n) {
    for (int i = 0; i < n; ++i) add(Kind::Int, f + i);
  }
  void chars(char* f, int n) {
    for (int i = 0; i < n; ++i) add(Kind::Char, f + i);
  }
  void floats(float* f, int n) {
    for (int i = 0; i < n; ++i) add(Kind::Float, f + i);
  }
  void texts(std::string* f, int n) {
    for (int i = 0; i < n; ++i) add(Kind::Text, f + i);
  }
  void list(DirList* l) {
    add(Kind::List, l);
    for (int i = 0; i < kListItems; ++i) add(Kind::Zero, nullptr);  // placeholders: the list item writes them
  }
  // Bounds for the item(s) of `f` (n consecutive fields).
  template <class T>
  void bound(T* f, int n, double lo, double hi) {
    for (Item& item : items)
      for (int i = 0; i < n; ++i)
        if (item.field == static_cast<void*>(f + i)) {
          item.lo = lo;
          item.hi = hi;
        }
  }
};

// Bounds of the fields that index the game's tables or drive its states.
void settingsBounds(SpriteBaseAppDelegate& g, LayoutBuilder& b) {
  PlayersAndFrames& players = g;
  SoundState& sound = g;
  Records& records = g;
  // The volume sliders give 0..1.
  b.bound(&sound._soundVolume, 1, 0, 1);
  b.bound(&sound._musicVolume, 1, 0, 1);
  // The trophy room's reset leaves the records at -1.
  b.bound(&records.highGameScore, 1, -1, 300);
  b.bound(&records.highAverageScore, 1, -1, 300);
  b.bound(&records.highSeriesScore, 1, -1, 900);
  b.bound(&players.laneType, 1, 0, 2);
  b.bound(&players.laneTypeLoaded, 1, 0, 2);
  b.bound(&players.gameMode, 1, -1, 2);
  b.bound(players.ballColor, 4, -1, 3);
  b.bound(players.ballWeight, 4, -1, 5);
  b.bound(&players.players, 1, 1, 4);
}

void gameBounds(SpriteBaseAppDelegate& g, LayoutBuilder& b) {
  PlayersAndFrames& players = g;
  PinsState& pins = g;
  BallAndRoll& ball = g;
  ScoreSheet& sheet = g;
  LaneMachinery& machinery = g;
  ScreensAndMenus& screens = g;
  b.bound(&screens._state, 1, 0, 13);
  b.bound(&screens.restoreState, 1, 0, 13);
  b.bound(&screens.oldState, 1, 0, 13);
  b.bound(&players.players, 1, 1, 4);
  b.bound(sheet.marklist, 4, 0, 3);
  b.bound(sheet.frm10mark, 4, 0, 1);
  b.bound(sheet.turkeylist, 4, 0, std::numeric_limits<int>::max());  // strikes in a row: no limit
  b.bound(&players.bwl_state, 1, 0, 48);
  b.bound(&players.bwl_oldState, 1, 0, 48);
  b.bound(&players.gameOverStepsDone, 1, 0, 7);
  b.bound(&machinery.ballReturnColor, 1, 0, 63);
  b.bound(machinery.ballReturnColorList, 2, 0, 63);
  b.bound(&players.ballcnt, 1, 0, 3);
  b.bound(&players.playernum, 1, 1, 4);
  b.bound(&players.gameFrame, 1, 1, 11);  // 11 once the last frame is over
  b.bound(pins.p_tilt, 10, 0, 3);
  b.bound(pins.p_dspang, 10, 0, 255);
  b.bound(&screens.scrollV, 1, 0, 280);
  // Ball and pins stay within a few thousand units of the lane (a parked ball
  // sits at -9999); the projection's integer arithmetic holds well past that.
  constexpr double kFar = 100000;
  for (float* f : {&ball.ballX, &ball.ballY, &ball.ballZ, &ball.oldBallZ}) b.bound(f, 1, -kFar, kFar);
  for (float* f : {pins.p_X, pins.p_Y, pins.p_Z, pins.p_X2, pins.p_Z2}) b.bound(f, 10, -kFar, kFar);
}

// Items 2..42 (the settings) of the current layout.
void settingsItems(SpriteBaseAppDelegate& g, LayoutBuilder& b) {
  PlayersAndFrames& players = g;
  SoundState& sound = g;
  ScreensAndMenus& screens = g;
  Records& records = g;
  b.add(Kind::Float, &sound._soundVolume);
  b.add(Kind::Float, &sound._musicVolume);
  b.add(Kind::Int, &sound.musicTrack);
  b.texts(records.Names300, 5);
  b.texts(records.Names710, 5);
  b.texts(records.NamesTrophy, 3);
  b.add(Kind::Int, &records.highGameScore);
  b.add(Kind::Int, &records.highAverageScore);
  b.add(Kind::Int, &records.highSeriesScore);
  b.state(&players.laneType);
  b.state(&players.laneTypeLoaded);
  b.state(&players.gameMode);
  b.ints(players.ballColor, 4);
  b.ints(players.ballWeight, 4);
  b.add(Kind::Int, &players.players);
  b.texts(players.screenName, 4);
  b.chars(players.nameEntered, 4);
  b.add(Kind::Char, &screens.optionShowScore);
  b.add(Kind::Char, &screens.optionShowTV);
}

// Items 43..364 (the game in progress).
void gameItems(SpriteBaseAppDelegate& g, LayoutBuilder& b) {
  PlayersAndFrames& players = g;
  PinsState& pins = g;
  BallAndRoll& ball = g;
  ScoreSheet& sheet = g;
  LaneMachinery& machinery = g;
  SceneryAndMovies& scenery = g;
  SoundState& sound = g;
  ScreensAndMenus& screens = g;
  Records& records = g;
  b.add(Kind::Int, &screens._frameTimer);
  b.add(Kind::Int, &screens._waittimer);
  b.state(&screens.restoreState);
  b.state(&screens._state);
  b.state(&screens.oldState);
  b.add(Kind::Char, &screens.leaderboardWasInterrupted);
  b.add(Kind::Char, &screens.useAccelerometer);
  b.ints(players.playerState, 4);
  b.ints(players.playerType, 4);
  b.add(Kind::Int, &players.players);
  b.add(Kind::Float, &sound.songVol);
  b.add(Kind::Char, &ball.run3D);
  b.add(Kind::Float, &ball.saveX);
  b.add(Kind::Float, &ball.saveZ);
  b.add(Kind::Float, &ball.saveSpd);
  b.add(Kind::Float, &ball.saveAng);
  b.chars(pins.last3DpinSetup, 10);
  b.add(Kind::Int, &players.strikeCount);
  b.add(Kind::Int, &players.missesRemaining);
  b.add(Kind::Int, &players.turkeyBonus);
  b.add(Kind::Int, &players.sixpackBonus);
  b.add(Kind::Int, &players.strikesTotalScore);
  b.list(&sheet.score1);
  b.list(&sheet.score2);
  b.list(&sheet.score3);
  b.list(&sheet.score4);
  b.ints(sheet.marklist, 4);
  b.ints(sheet.frm10mark, 4);
  b.ints(sheet.turkeylist, 4);
  b.add(Kind::Int, &ball.rollWaitCounter);
  b.add(Kind::Int, &machinery.fluorescent);
  b.state(&players.bwl_state);
  b.state(&players.bwl_oldState);
  // Item 180, once always 0: the game-over steps already taken, so a game
  // left on its "Game over" card and resumed is recorded and submitted once.
  // An older build ignores the item; an older save holds 0 (none taken).
  b.add(Kind::Int, &players.gameOverStepsDone);
  b.add(Kind::IntAsFloat, &sound.PAVolume);
  b.add(Kind::Int, &machinery.ballReturnColor);
  b.ints(machinery.ballReturnColorList, 2);
  b.floats(machinery.ballReturnAnimCnt, 2);
  b.ints(machinery.ballReturn, 2);
  b.add(Kind::Float, &ball.ballX);
  b.add(Kind::Float, &ball.ballY);
  b.add(Kind::Float, &ball.ballZ);
  b.add(Kind::Float, &ball.oldBallZ);
  b.ints(players.ballState, 4);
  b.add(Kind::Int, &ball.ballspd);
  b.add(Kind::FloatAsInt, &ball.ballangle);
  b.add(Kind::Int, &pins.allowPinCollisions);
  b.add(Kind::Int, &ball.rolling);
  b.add(Kind::Int, &ball.rollcnt);
  b.add(Kind::Int, &ball.falling);
  b.add(Kind::Int, &ball.gutter);
  b.add(Kind::Int, &ball.drawBack);
  b.add(Kind::Int, &scenery.crowdWatches);
  b.add(Kind::Int, &ball.handH);
  b.add(Kind::Int, &ball.oldHandH);
  b.add(Kind::Int, &ball.handV);
  b.add(Kind::Int, &pins.settercnt);
  b.add(Kind::Int, &pins.setterball);
  b.add(Kind::Int, &machinery.sweeperHeight);
  b.add(Kind::Int, &machinery.sweepIn);
  b.add(Kind::Int, &ball.ballenab);
  b.add(Kind::Int, &players.ballcnt);
  b.add(Kind::Int, &records.selectEnable);
  b.add(Kind::Int, &players.playernum);
  b.add(Kind::Int, &players.gameFrame);
  b.state(&players.controlMode);
  b.floats(pins.p_X, 10);
  b.floats(pins.p_Y, 10);
  b.floats(pins.p_Z, 10);
  b.floats(pins.p_ang1, 10);
  b.floats(pins.p_spd1, 10);
  b.floats(pins.p_X2, 10);
  b.floats(pins.p_Z2, 10);
  b.floats(pins.p_ang2, 10);
  b.floats(pins.p_spd2, 10);
  b.ints(pins.p_tilt, 10);
  b.ints(pins.p_dspang, 10);
  b.chars(pins.p_standing, 10);
  b.add(Kind::Int, &records.p_entries);
  b.add(Kind::Float, &records.p_collX1);
  b.add(Kind::Float, &records.p_collZ1);
  b.add(Kind::Float, &records.p_collX2);
  b.add(Kind::Float, &records.p_collZ2);
  b.add(Kind::Float, &pins.rX);
  b.add(Kind::Float, &pins.rZ);
  b.add(Kind::Float, &pins.rB);
  b.add(Kind::Float, &records.rXtbl);
  b.add(Kind::Float, &records.rZtbl);
  b.add(Kind::Int, &pins.leftstanding);
  b.add(Kind::FloatAsInt, &sound.ambientVol);
  b.add(Kind::Int, &ball.curveBase);
  b.add(Kind::FloatAsInt, &ball.curveH);
  b.add(Kind::Int, &records.curveAmount);
  b.add(Kind::Int, &sheet.scoreseq);
  b.add(Kind::Int, &screens.scrollV);
  b.add(Kind::Int, &sheet.scoreFade);
  b.add(Kind::Int, &sheet.movieFade);
  b.ints(players.clientState, 4);
  b.add(Kind::Int, &sheet.baseV);
  b.add(Kind::Int, &records.g_chat);
  b.add(Kind::Int, &records.g_chatspr);
}

platform::Value saveValue(const Item& item) {
  switch (item.kind) {
    case Kind::Int: return platform::Value(*static_cast<int*>(item.field));
    case Kind::State: {
      int v = 0;
      std::memcpy(&v, item.field, sizeof v);
      return platform::Value(v);
    }
    case Kind::Char: return platform::Value(static_cast<int>(*static_cast<char*>(item.field)));
    case Kind::Float: return platform::Value(*static_cast<float*>(item.field));
    case Kind::FloatAsInt: return platform::Value(static_cast<int>(*static_cast<float*>(item.field)));
    case Kind::IntAsFloat: return platform::Value(static_cast<float>(*static_cast<int*>(item.field)));
    case Kind::Text: return platform::Value(*static_cast<std::string*>(item.field));
    case Kind::Zero:
    case Kind::List: break;
  }
  return platform::Value(0);
}

int toInt(const platform::Value& v) {
  const double d = v.asDouble(0);
  if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;  // NaN or out of range
  return static_cast<int>(d);
}

float toFloat(const platform::Value& v) {
  const double d = v.asDouble(0);
  return (d == d && d > -3.0e38 && d < 3.0e38) ? static_cast<float>(d) : 0.0f;
}

void restoreValue(const Item& item, const platform::Value& v) {
  switch (item.kind) {
    case Kind::Int: *static_cast<int*>(item.field) = toInt(v); break;
    case Kind::State: {
      const int i = toInt(v);
      std::memcpy(item.field, &i, sizeof i);
      break;
    }
    case Kind::Char: *static_cast<char*>(item.field) = toInt(v) != 0 ? 1 : 0; break;
    case Kind::Float: *static_cast<float*>(item.field) = toFloat(v); break;
    case Kind::FloatAsInt: *static_cast<float*>(item.field) = static_cast<float>(toInt(v)); break;
    case Kind::IntAsFloat: *static_cast<int*>(item.field) = static_cast<int>(toFloat(v)); break;
    case Kind::Text: *static_cast<std::string*>(item.field) = v.isString() ? v.string() : std::string(); break;
    case Kind::Zero:
    case Kind::List: break;
  }
}

// Writes items[from..to) of the layout into `out`, lists expanded.
void saveItems(const Layout& layout, platform::Array& out) {
  for (size_t i = 0; i < layout.size(); ++i) {
    const Item& item = layout[i];
    if (item.kind == Kind::List) {
      const DirList& list = *static_cast<DirList*>(item.field);
      out.push_back(platform::Value(list.count));
      for (int k = 1; k <= kListItems; ++k) out.push_back(platform::Value(static_cast<int>(list.val[k])));
      i += kListItems;  // skip the placeholders
    } else {
      out.push_back(saveValue(item));
    }
  }
}

// Balls 21 and on of every list, in list order, after the 365 items.
void saveExtraBalls(const Layout& layout, platform::Array& out) {
  for (const Item& item : layout) {
    if (item.kind != Kind::List) continue;
    const DirList& list = *static_cast<DirList*>(item.field);
    const int count = std::clamp(list.count, 0, kMaxListCount);
    for (int k = kListItems + 1; k <= count; ++k) out.push_back(platform::Value(static_cast<int>(list.val[k])));
  }
}

bool finiteNumber(const platform::Value& v, double& out) {
  if (!v.isNumber()) return false;
  out = v.asDouble(0);
  return std::isfinite(out);
}

// A ball as stored: the pins down (0-10), plus 100 for a split.
bool validBall(const platform::Value& v) {
  double d = 0;
  if (!finiteNumber(v, d) || d != std::floor(d) || d < 0 || d > 110) return false;
  return static_cast<int>(d) % 100 <= 10;
}

// Checks items[first..] against the layout; returns the reason it fails, or "".
std::string checkItems(const Layout& layout, const platform::Array& in, size_t first) {
  for (size_t i = 0; i < layout.size(); ++i) {
    const Item& item = layout[i];
    const platform::Value& v = in[first + i];
    const std::string where = "item " + std::to_string(first + i);
    double d = 0;
    switch (item.kind) {
      case Kind::Text:
        if (!v.isString()) return where + " is not a name";
        continue;
      case Kind::Zero:
        continue;
      case Kind::List: {
        if (!finiteNumber(v, d) || d != std::floor(d) || d < 0 || d > kMaxListCount) return where + ": bad ball count";
        const int shown = std::min(static_cast<int>(d), kListItems);
        for (int k = 1; k <= shown; ++k)
          if (!validBall(in[first + i + k])) return "item " + std::to_string(first + i + k) + ": bad ball";
        i += kListItems;
        continue;
      }
      default:
        break;
    }
    if (!finiteNumber(v, d)) return where + " is not a number";
    if (item.kind != Kind::Float && item.kind != Kind::IntAsFloat && d != std::floor(d))
      return where + " is not a whole number";
    const double lo = item.kind == Kind::Char ? std::max(item.lo, 0.0) : item.lo;
    const double hi = item.kind == Kind::Char ? std::min(item.hi, 1.0) : item.hi;
    if (d < lo || d > hi) return where + " is out of range";
  }
  return {};
}

// Balls beyond the 20th that the lists' counts ask for.
size_t extraBallsWanted(const Layout& layout, const platform::Array& in, size_t first) {
  size_t n = 0;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].kind != Kind::List) continue;
    const int count = toInt(in[first + i]);
    if (count > kListItems) n += static_cast<size_t>(count - kListItems);
    i += kListItems;
  }
  return n;
}

// Reads a checked layout. With `extras` (the balls after item 364) every list
// gets all its balls; without them (a save of the plain layout) a list keeps
// its first 20.
void restoreItems(const Layout& layout, const platform::Array& in, size_t first, const platform::Array* extras) {
  size_t nextExtra = kItems;
  for (size_t i = 0; i < layout.size(); ++i) {
    const Item& item = layout[i];
    if (item.kind == Kind::List) {
      DirList& list = *static_cast<DirList*>(item.field);
      const int count = std::clamp(toInt(in[first + i]), 0, kMaxListCount);
      list = DirList{};
      list.count = extras ? count : std::min(count, kListItems);
      for (int k = 1; k <= std::min(count, kListItems); ++k) list.val[k] = static_cast<float>(toInt(in[first + i + k]));
      if (extras)
        for (int k = kListItems + 1; k <= count; ++k) list.val[k] = static_cast<float>(toInt((*extras)[nextExtra++]));
      i += kListItems;
    } else {
      restoreValue(item, in[first + i]);
    }
  }
}

}  // namespace

void SpriteBaseAppDelegate::saveGame(int gameInProgress) {
  LayoutBuilder settings, game;
  settingsItems(*this, settings);
  gameItems(*this, game);
  platform::Array out;
  out.reserve(kItems);
  out.push_back(platform::Value(gameSaveSignature));
  out.push_back(platform::Value(gameInProgress));
  saveItems(settings.items, out);
  saveItems(game.items, out);
  saveExtraBalls(game.items, out);
  saveGameArray = platform::Value(std::move(out));
  platform::logDiag("game", "SaveGameArray updated");
}

void SpriteBaseAppDelegate::restoreGame() {
  if (!saveGameArray.isArray()) return;
  const platform::Array& in = saveGameArray.array();
  auto reject = [](const std::string& why) { platform::logDiag("game", "saved game ignored: %s", why.c_str()); };

  // Everything is checked before any field changes.
  if (in.size() < static_cast<size_t>(kSettingsItems)) return reject("only " + std::to_string(in.size()) + " items");
  double flagValue = 0;
  if (!finiteNumber(in[1], flagValue)) return reject("item 1 is not a number");
  const int flag = toInt(in[1]);
  LayoutBuilder settings, game;
  settingsItems(*this, settings);
  settingsBounds(*this, settings);
  std::string why = checkItems(settings.items, in, 2);
  if (!why.empty()) return reject(why);
  // The game part is checked on its own: a damaged one loses the game in
  // progress, never the settings, names and records before it.
  bool withExtras = false;
  auto checkGame = [&]() -> std::string {
    if (in.size() < static_cast<size_t>(kItems)) return "a game in progress with only " + std::to_string(in.size()) + " items";
    gameItems(*this, game);
    gameBounds(*this, game);
    if (std::string gameWhy = checkItems(game.items, in, kSettingsItems); !gameWhy.empty()) return gameWhy;
    // The plain layout has exactly 365 items; any more must be the lists' later balls.
    if (in.size() > static_cast<size_t>(kItems)) {
      const size_t wanted = extraBallsWanted(game.items, in, kSettingsItems);
      if (in.size() != kItems + wanted) return std::to_string(in.size()) + " items do not fit the ball lists";
      for (size_t i = kItems; i < in.size(); ++i)
        if (!validBall(in[i])) return "item " + std::to_string(i) + ": bad ball";
      withExtras = true;
    }
    return {};
  };
  const std::string gameWhy = flag == 1 ? checkGame() : std::string();
  if (!gameWhy.empty())
    platform::logDiag("game", "saved game ignored (the game in progress; the settings are kept): %s", gameWhy.c_str());

  restoreItems(settings.items, in, 2, nullptr);
  loadedMusicTrack = -1;
  if (flag != 1 || !gameWhy.empty()) return;

  restoreItems(game.items, in, kSettingsItems, withExtras ? &in : nullptr);
  songVol = 0.0f;
  if (_state == SCREEN_INACTIVE) _state = restoreState2;
  // A game saved while loading resumes one step earlier.
  if (_state == SCREEN_LOADING) {
    _state = SCREEN_LOAD_START;
    _waittimer = 3;
  }
  if (_state != SCREEN_PAUSE) restoreState = _state;
  // A game is saved waiting for a throw: a fresh rack has its pin lights off,
  // a second ball shows the pins still standing.
  pinLightsOn = setterball == 2;
  ballLightOn = ballcnt == 0 ? -1 : (setterball == 2 ? 1 : 0);
  buttonTable[button::kPauseYes].currentmem = 3;
  buttonTable[button::kPauseNo].currentmem = 5;
  _state = SCREEN_PAUSE;
}

void SpriteBaseAppDelegate::legacyRestore(int signature) {
  if (signature != kLegacySignature || !saveGameArray.isArray()) return;
  const platform::Array& in = saveGameArray.array();
  if (in.size() < static_cast<size_t>(kLegacyItems)) {
    platform::logDiag("game", "saved game ignored: only %zu items in the older layout", in.size());
    return;
  }

  // Items 2..22 as in the current layout, then the players without a game mode.
  LayoutBuilder b;
  b.add(Kind::Float, &_soundVolume);
  b.add(Kind::Float, &_musicVolume);
  b.add(Kind::Int, &musicTrack);
  b.texts(Names300, 5);
  b.texts(Names710, 5);
  b.texts(NamesTrophy, 3);
  b.add(Kind::Int, &highGameScore);
  b.add(Kind::Int, &highAverageScore);
  b.add(Kind::Int, &highSeriesScore);
  b.state(&laneType);
  b.state(&laneTypeLoaded);
  b.ints(ballColor, 4);
  b.ints(ballWeight, 4);
  b.add(Kind::Int, &players);
  b.texts(screenName, 4);
  b.chars(nameEntered, 4);
  b.add(Kind::Char, &optionShowScore);
  b.add(Kind::Char, &optionShowTV);
  settingsBounds(*this, b);
  if (const std::string why = checkItems(b.items, in, 2); !why.empty()) {
    platform::logDiag("game", "saved game ignored: %s", why.c_str());
    return;
  }
  restoreItems(b.items, in, 2, nullptr);
  loadedMusicTrack = -1;
}
