/*
 * Builds a portrait test scene: a 320 x 480 key window, a view controller whose view is sized to
 * fill it, and a green screen view inside that view. showLeaderboardAd creates the mediation view
 * over that screen, and places the leaderboard at (0, 410).
 */
#include "ads/rotor/tests/support/game_screen.h"

namespace rotor_testing {

using platform::ui::makeRect;

GameScreen::GameScreen()
    : window(std::make_shared<platform::ui::Window>(makeRect(0, 0, 320, 480))),
      controller(std::make_shared<platform::ui::ViewController>()),
      screen(std::make_shared<platform::ui::View>(makeRect(0, 0, 320, 480))) {
  window->makeKeyWindow();
  // The controller's view must be in the window before its frame is set and the screen is added.
  window->addSubview(controller->viewShared());
  controller->view()->setFrame(makeRect(0, 0, 320, 480));
  screen->setBackgroundColor({0, 0.5f, 0, 1});
  controller->view()->addSubview(screen);
}

std::shared_ptr<rgAdRotorView> GameScreen::showLeaderboardAd(const std::string& applicationKey) const {
  auto ad = rgAdRotorView::init(applicationKey, true, screen.get(), controller.get());
  ad->showLeaderboardAd(0, 410);
  return ad;
}

}  // namespace rotor_testing
