#pragma once
// The application delegate: launch, the fixed-rate frame timer, life-cycle
// relays, the accelerometer and the GL view's touches, all to the one
// application object.

#include <functional>
#include <memory>

#include "app/shell/TavAppView.h"
#include "leaderboard/LeaderboardMainDelegate.h"
#include "platform/foundation/value.h"
#include "platform/input/accelerometer.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace platform {
class Timer;
}
class TavAppBase;

// The process-wide application object, null before launch and after termination.
TavAppBase* TavAppObject();

// Also the leaderboard screen's receiver while the game has set no main
// delegate: its ad hooks and upsell tracking then come here.
class TavAppDelegate : public platform::ui::ApplicationDelegate,
                       public platform::input::AccelerometerDelegate,
                       public TavAppViewDelegate,
                       public LeaderboardMainDelegate {
 public:
  TavAppDelegate() = default;
  ~TavAppDelegate() override;

  platform::ui::Window* _window() const { return window_.get(); }
  TavAppView* _glView() const { return glView_.get(); }

  void applicationDidFinishLaunching(platform::ui::Application& application) override;
  void applicationDidBecomeActive(platform::ui::Application& application) override;
  void applicationWillResignActive(platform::ui::Application& application) override;
  void applicationDidEnterBackground(platform::ui::Application& application) override;
  void applicationWillEnterForeground(platform::ui::Application& application) override;
  void applicationDidReceiveMemoryWarning(platform::ui::Application& application) override;
  void applicationWillTerminate(platform::ui::Application& application) override;

  // One frame; run by the frame timer only.
  void update();
  void frametimerStart();
  void frametimerEnd();
  void accelerometerStart();
  void accelerometerDidAccelerate(platform::input::Accelerometer& accelerometer,
                                  const platform::input::Acceleration& acceleration) override;

  void touchesBegan(const platform::ui::TouchSet& touches, TavAppView* view) override;
  void touchesMoved(const platform::ui::TouchSet& touches, TavAppView* view) override;
  void touchesEnded(const platform::ui::TouchSet& touches, TavAppView* view) override;
  void touchesCancelled(const platform::ui::TouchSet& touches, TavAppView* view) override;

  platform::Value restoreLoad();
  void restoreSave(const platform::Value* array);
  void restoreClear();

  // Tracking and ad hooks other parts may send without checking.
  void trackGameStart() {}
  void trackGameEnd() {}
  bool answersTrackBuyFull() const override { return true; }
  void trackBuyFull(const platform::Dictionary& /*info*/) override {}
  void trackDownload();
  const char* hashedISU();
  void reportAppOpenToAdKite();
  void initAds();
  void showTitleAd();
  void showLeaderboardAd(LeaderboardView* view) override;
  void hideAd() override;
  void reloadSounds();
  void bringAdToFront() override;
  void switchToUpsell() override;
  void updateAdConfigs();
  void TrackStartup();
  void TrackShutdown();
  void TrackArcadeFromTitle();
  void TrackProgressiveFromTitle();
  void TrackBuyFullFromTitle();
  void TrackBuyFullFromUpsell();
  void TrackFooterFromUpsell(const void* object);
  void TrackFooterFromLeader(const void* object);

  // For tests: what launch creates in place of a TavApp (null restores TavApp).
  static void setApplicationObjectFactoryForTesting(std::function<std::unique_ptr<TavAppBase>()> factory);

  // For tests.
  int accelReads() const { return AccelReads; }
  const float* accelAxis() const { return AccelAxis; }
  float accelTimer() const { return AccelTimer; }
  std::shared_ptr<platform::Timer> frameTimer() const { return FrameTimer; }

 private:
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<TavAppView> glView_;
  int AccelReads = 0;
  float AccelAxis[3] = {0, 0, 0};
  float AccelTimer = 0;
  std::shared_ptr<platform::Timer> FrameTimer;
};

// The process entry's body: runs the application with a TavAppDelegate.
int TavAppMain(int argc, const char* const* argv);
