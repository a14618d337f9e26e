#pragma once
// The game's screen as the mediation's placement tests need it: a key window
// of 320 x 480, its controller's view filling it, and a green screen view
// inside on which the game's ad host view places the leaderboard banner.

#include <memory>
#include <string>

#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/rgAdRotorView.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace rotor_testing {

struct GameScreen {
  GameScreen();

  // The leaderboard placement as the game makes it, in portrait.
  std::shared_ptr<rgAdRotorView> showLeaderboardAd(const std::string& applicationKey) const;

  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<platform::ui::ViewController> controller;
  std::shared_ptr<platform::ui::View> screen;
};

// The adapter of the placement's current ad when it is of type T, else null.
template <class T>
T* currentAdapter(const std::shared_ptr<rgAdRotorView>& ad) {
  return ad && ad->bannerAd() ? dynamic_cast<T*>(ad->bannerAd()->currAdapter().get()) : nullptr;
}

}  // namespace rotor_testing
