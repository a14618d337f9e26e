#pragma once
// The program's application object: owns the lane scene and the game flow
// object and decides each frame which of them runs. The two halves are made by
// factories the program registers (the game lives above the engine); without
// them every frame is just cleared.

#include <array>
#include <functional>
#include <memory>

#include "engine/shell/TavAppBase.h"
#include "platform/ui/geometry.h"

class Bowling3D;
class ObjInst;
class Vec3f;

// The lane scene as the application object uses it (Bowling3D behind it).
class TavAppScene {
 public:
  virtual ~TavAppScene() = default;
  virtual bool InitApplication() = 0;
  virtual bool QuitApplication() = 0;
  virtual bool UpdateScene(double dt) = 0;
  virtual bool RenderScene() = 0;
  virtual float GetPinHeight() = 0;
  virtual ObjInst* GetBallInst() = 0;
  virtual void SetCamera(const Vec3f* eye, const Vec3f* target, float roll) = 0;
  // Writes all ten flags; true when the roll is over.
  virtual bool GetPinsStanding(bool out[10]) = 0;
  virtual void ResetWorld() = 0;
  // The scene itself, for the game flow's direct calls (null in tests).
  virtual Bowling3D* bowling3D() { return nullptr; }
};

// The game flow object (SpriteBaseAppDelegate) as the application object drives it.
class TavAppGame {
 public:
  virtual ~TavAppGame() = default;
  virtual void applicationDidFinishLaunching() = 0;
  virtual void applicationWillResignActive() = 0;
  virtual void applicationDidBecomeActive() = 0;
  virtual void applicationWillTerminate() = 0;
  virtual void SpriteBaseMemoryWarning() = 0;
  virtual void init3D(TavAppScene* scene) = 0;
  virtual bool doing3D() = 0;
  virtual std::array<bool, 10> readPinStanding() = 0;
  virtual void process3Dsounds(float pinHeight, ObjInst* ball) = 0;
  virtual void end3D(const bool standing[10]) = 0;
  virtual void UpdateAccel(int count, const float* axis) = 0;
  virtual void setGLparams() = 0;
  virtual void gameLogic() = 0;
  virtual void handleTap(platform::ui::Point p) = 0;
  virtual void handleGrab(platform::ui::Point p) = 0;
  virtual void handleThrow(platform::ui::Point p) = 0;
  // A cancelled touch, or one that ended while the 3D step ran.
  virtual void handleCancel() {}
};

class TavApp : public TavAppBase {
 public:
  struct Components {
    std::function<std::unique_ptr<TavAppScene>()> makeScene;
    std::function<std::unique_ptr<TavAppGame>()> makeGame;
    // Launch work the two halves can have done on helper threads while the
    // window and its GL surface are made (optional).
    std::function<void()> startAhead;
  };
  // What InitApplication builds; set once by the program before launch.
  static void setComponents(Components components);
  // Runs the components' startAhead, if any.
  static void startAhead();

  TavApp() = default;
  ~TavApp() override;

  bool InitApplication() override;
  bool QuitApplication() override;
  void Pause() override;
  void Resume() override;
  void MemoryWarning() override;
  int GetFrameRate() override { return 30; }
  bool UpdateScene(double dt) override;
  bool RenderScene() override;
  void UpdateAccel(int count, const float* axis) override;
  void TouchesBegan(const platform::ui::TouchSet& touches, platform::ui::View* view,
                    platform::ui::View* view2) override;
  void TouchesMoved(const platform::ui::TouchSet& touches, platform::ui::View* view,
                    platform::ui::View* view2) override;
  void TouchesEnded(const platform::ui::TouchSet& touches, platform::ui::View* view,
                    platform::ui::View* view2) override;
  void TouchesCancelled(const platform::ui::TouchSet& touches, platform::ui::View* view,
                        platform::ui::View* event) override;

  // The shell's tracking and ad hooks end here and do nothing.
  void TrackStartup() {}
  void TrackShutdown() {}
  void TrackArcadeFromTitle() {}
  void TrackProgressiveFromTitle() {}
  void TrackBuyFullFromTitle() {}
  void TrackBuyFullFromUpsell() {}
  void TrackFooterFromLeader() {}
  void TrackFooterFromUpsell() {}
  void trackDownload() {}
  const char* hashedISU() { return nullptr; }
  void reportAppOpenToAdKite() {}
  void reloadSounds() {}
  void initAds() {}
  void showTitleAd() {}
  void showLeaderboardAd() {}
  void hideAd() {}
  void switchToUpsell() {}
  void bringAdToFront() {}
  void updateAdConfigs() {}

  // For tests and the game's hand-over.
  const std::array<bool, 10>& pinStanding() const { return pinStanding_; }
  int state3D() const { return state3D_; }
  float time3D() const { return time3D_; }
  float frameDt() const { return frameDt_; }
  TavAppScene* scene() const { return scene_.get(); }
  TavAppGame* game() const { return game_.get(); }

 private:
  void relayTouch(const platform::ui::TouchSet& touches, platform::ui::View* view,
                  void (TavAppGame::*selector)(platform::ui::Point));
  // Draws the lane scene once, unseen, on a window's surface.
  void warmUpScene();

  std::array<bool, 10> pinStanding_{};
  std::unique_ptr<TavAppScene> scene_;  // freed with the application object
  float frameDt_ = 0;
  float time3D_ = 0;
  int state3D_ = 0;
  std::unique_ptr<TavAppGame> game_;
};
