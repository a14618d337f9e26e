// After a classic game: every bowler's record by name, and the house records
// (high game, high average, high series) with their holders.

#include <algorithm>

#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"

namespace {

// A bowler's record: latest game, the one before, running average, games played.
struct BowlerRecord {
  int last = 0;
  int before = 0;
  double average = 0;
  int games = 0;
};

// Indices past the array's end read the null value with default 0. NaN fails the self-comparison,
// so a NaN average becomes 0, and games is floored at 0.
BowlerRecord readRecord(const platform::Value& v) {
  BowlerRecord r;
  if (!v.isArray()) return r;
  const platform::Array& a = v.array();
  auto at = [&](size_t i) -> const platform::Value& { return i < a.size() ? a[i] : platform::nullValue(); };
  r.last = static_cast<int>(at(0).asInt(0));
  r.before = static_cast<int>(at(1).asInt(0));
  r.average = at(2).asDouble(0);
  if (!(r.average == r.average)) r.average = 0;  // NaN from a damaged record
  r.games = std::max(0, static_cast<int>(at(3).asInt(0)));
  return r;
}

// Keeps the four-element order readRecord expects; the average is narrowed to float.
platform::Value recordValue(const BowlerRecord& r) {
  return platform::Value(platform::Array{platform::Value(r.last), platform::Value(r.before),
                                         platform::Value(static_cast<float>(r.average)), platform::Value(r.games)});
}

}  // namespace

// Each of up to four players updates a record keyed by the Unicode upper-cased name. A house
// record changes only when strictly beaten. A new high game plays its movie at once, while average
// and series movies are queued behind it, and the first holder of a record gets none. Everything
// is then written to user defaults.
void SpriteBaseAppDelegate::checkHighScores() {
  if (gameMode == PLAY_STRIKES_IN_A_ROW) return;
  if (!playersData.isDictionary()) playersData = platform::Value(platform::Dictionary{});
  platform::Dictionary& records = playersData.mutableDictionary();
  const DirList* lists[4] = {&score1, &score2, &score3, &score4};
  const int count = std::clamp(players, 0, 4);

  for (int i = 0; i < count; ++i) {
    const std::string key = platform::toUpperUnicode(screenName[i]);
    const platform::Value* stored = records.find(key);
    const auto hasEntries = [](const platform::Value* r) { return r && r->isArray() && r->count() > 0; };
    // The ASCII-keyed record is moved only when the Unicode key holds nothing and the two keys
    // differ.
    if (const std::string olderKey = platform::toUpperAscii(screenName[i]); !hasEntries(stored) && olderKey != key) {
      // Stored by an older build, which upper-cased ASCII letters only: the record moves to the whole name.
      if (const platform::Value* older = records.find(olderKey); hasEntries(older)) {
        platform::Value moved = *older;
        records.remove(olderKey);
        records.set(key, std::move(moved));
        stored = records.find(key);
      }
    }
    if (!hasEntries(stored)) {
      records.set(key, recordValue(BowlerRecord{}));
      stored = records.find(key);
    }
    // The game is that player's partial score through frame 10.
    const int g = computePartialScore(*lists[i], 10);
    const BowlerRecord old = readRecord(*stored);
    const int averageInt = static_cast<int>(old.average);
    platform::logDiag("game", "checkHighScores: %s %d %d %d %d %d", key.c_str(), g, old.last, old.before, averageInt,
                      old.games);

    if (g > 0 && g > highGameScore) {
      if (highGameScore > 0) playMovie("highGame");
      NamesTrophy[0] = screenName[i];
      highGameScore = g;
      platform::logDiag("game", "New High Score set by %s with %d", NamesTrophy[0].c_str(), g);
    }

    const int w = old.games < 10 ? old.games : 10;
    // The stored average is truncated, then weighted by up to 10 earlier games. An average of
    // 150.7 over 12 games with a 200 gives (150·10 + 200) / 11, about 154.5.
    const double average = (static_cast<double>(averageInt) * w + g) / (w + 1);
    // Only bowlers with two prior games can set the average or series records.
    if (old.games >= 2 && average > 0) {
      const int candidate = static_cast<int>(average);
      if (candidate > highAverageScore) {
        if (highAverageScore > 0) queueMovie("highAve");
        NamesTrophy[1] = screenName[i];
        highAverageScore = candidate;
      }
    }

    const int series = old.games < 2 ? 0 : old.last + g + old.before;
    if (series > 0 && series > highSeriesScore) {
      if (highSeriesScore > 0) queueMovie("highSeries");
      NamesTrophy[2] = screenName[i];
      highSeriesScore = series;
    }

    // The new game becomes last, the previous last becomes before, and the count grows by one.
    records.set(key, recordValue(BowlerRecord{g, old.last, average, old.games + 1}));
  }

  saveGame(0);
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  defaults.setObject("Bowling3Dgamesave", saveGameArray);
  defaults.setObject("BowlersPriorScores", playersData);
  defaults.synchronize();
  platform::logDiag("game", "Defauilts synchronized");
}
