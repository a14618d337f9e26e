// A saved game with items changed by the fuzzer, through the save check, the
// restore and a second of play. Changes start from a real save (a game two
// frames in) so that most inputs get past the first checks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "game/SpriteBaseAppDelegate.h"
#include "platform/audio/audio_output.h"
#include "platform/runloop/random.h"

namespace {

std::unique_ptr<SpriteBaseAppDelegate> freshGame() {
  platform::random::seed(7);
  auto g = std::make_unique<SpriteBaseAppDelegate>();
  g->prepareMovie();
  g->initColdStartVariables();
  g->gameSaveSignature = 81492;
  return g;
}

const platform::Array& goodSave() {
  static const platform::Array save = [] {
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 44100});
    auto g = freshGame();
    g->gameMode = PLAY_CLASSIC;
    g->initGameVariables();
    g->players = 2;
    for (int i = 0; i < 2; ++i) g->playerType[i] = 1, g->playerState[i] = 2;
    g->screenName[0] = "Ann";
    g->setBallcnt(1);
    g->_state = SCREEN_GAME;
    for (int frame = 0; frame < 90; ++frame) g->gameLogic();
    g->saveGame(1);
    return g->saveGameArray.array();
  }();
  return save;
}

platform::Value fuzzedValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return platform::Value(in.ConsumeIntegralInRange<int>(-2, 400));
    case 1: return platform::Value(in.ConsumeIntegral<int64_t>());
    case 2: return platform::Value(in.ConsumeFloatingPoint<double>());
    case 3: return platform::Value(static_cast<double>(in.ConsumeFloatingPointInRange<float>(-2e5f, 2e5f)));
    case 4: return platform::Value(in.ConsumeRandomLengthString(24));
    case 5: return platform::Value(in.ConsumeBool());
    default: return platform::Value(std::numeric_limits<double>::quiet_NaN());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  platform::Array save = goodSave();
  // The length may change too: a settings-only save, a cut one, extra balls.
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: save.resize(in.ConsumeIntegralInRange<size_t>(0, save.size())); break;
    case 1: save.resize(save.size() + in.ConsumeIntegralInRange<size_t>(1, 40), platform::Value(5)); break;
    default: break;
  }
  const int changes = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < changes && !save.empty(); ++i)
    save[in.ConsumeIntegralInRange<size_t>(0, save.size() - 1)] = fuzzedValue(in);

  auto g = freshGame();
  g->initGameVariables();
  g->saveGameArray = platform::Value(save);
  g->restoreGame();
  for (int frame = 0; frame < 30; ++frame) g->gameLogic();
  return 0;
}
