/*
 * Wraps Bowling3D in a TavAppScene and SpriteBaseAppDelegate in a TavAppGame; each wrapper owns
 * its object and forwards every call to it unchanged. installGameComponents hands TavApp the
 * factories for both, plus a prefetch step. Each GameFlow records its delegate in a file-level
 * pointer so installedGameFlow can return it. The class-wide set-up runs once per process, before
 * the first delegate is built.
 */
#include "app/game_components.h"

#include <memory>
#include <mutex>

#include "engine/lane/Bowling3D.h"
#include "engine/memory/memtrack_owner.h"
#include "app/shell/TavApp.h"
#include "ads/rotor_kite/AdRotorAdapterKiteAds.h"
#include "game/SpriteBaseAppDelegate.h"

namespace {

// Points at the delegate of the GameFlow built most recently; null before any GameFlow exists and
// after that one is destroyed.
SpriteBaseAppDelegate* gInstalledGame = nullptr;

class LaneScene final : public TavAppScene {
 public:
  LaneScene() {
    MEMTRACK_NOTE_OWNER();
    scene_.reset(new Bowling3D);
  }
  bool InitApplication() override { return scene_->InitApplication(); }
  bool QuitApplication() override { return scene_->QuitApplication(); }
  bool UpdateScene(double dt) override { return scene_->UpdateScene(dt); }
  bool RenderScene() override { return scene_->RenderScene(); }
  float GetPinHeight() override { return scene_->GetPinHeight(); }
  ObjInst* GetBallInst() override { return scene_->GetBallInst(); }
  void SetCamera(const Vec3f* eye, const Vec3f* target, float roll) override { scene_->SetCamera(eye, target, roll); }
  bool GetPinsStanding(bool out[10]) override { return scene_->GetPinsStanding(out); }
  void ResetWorld() override { scene_->ResetWorld(); }
  Bowling3D* bowling3D() override { return scene_.get(); }

 private:
  std::unique_ptr<Bowling3D> scene_;
};

class GameFlow final : public TavAppGame {
 public:
  GameFlow() {
    // The class set-up (random seed, registered defaults) runs once, before the first game object.
    static std::once_flag classInitialized;
    // call_once keeps the static set-up and the ad network load to a single run, however many
    // GameFlow objects are made.
    std::call_once(classInitialized, [] {
      SpriteBaseAppDelegate::initialize();
      // The ad networks the program carries beyond the mediation's own.
      AdRotorAdapterKiteAds::load(AdRotorAdNetworkRegistry::sharedRegistry());
    });
    MEMTRACK_NOTE_OWNER();
    game_.reset(new SpriteBaseAppDelegate);
    // A later GameFlow overwrites this, so installedGameFlow follows the newest one.
    gInstalledGame = game_.get();
  }
  ~GameFlow() override {
    // Cleared only when it still points at this object's delegate, so destroying an older GameFlow
    // leaves a newer one's pointer in place.
    if (gInstalledGame == game_.get()) gInstalledGame = nullptr;
  }
  void applicationDidFinishLaunching() override { game_->applicationDidFinishLaunching(); }
  void applicationWillResignActive() override { game_->applicationWillResignActive(); }
  void applicationDidBecomeActive() override { game_->applicationDidBecomeActive(); }
  void applicationWillTerminate() override { game_->applicationWillTerminate(); }
  void SpriteBaseMemoryWarning() override { game_->SpriteBaseMemoryWarning(); }
  // Passes the Bowling3D behind the scene; null when there is no scene or the scene keeps the
  // default bowling3D(), which returns null.
  void init3D(TavAppScene* scene) override { game_->init3D(scene ? scene->bowling3D() : nullptr); }
  bool doing3D() override { return game_->doing3D(); }
  std::array<bool, 10> readPinStanding() override { return game_->readPinStanding(); }
  void process3Dsounds(float pinHeight, ObjInst* ball) override { game_->process3Dsounds(pinHeight, ball); }
  void end3D(const bool standing[10]) override { game_->end3D(standing); }
  void UpdateAccel(int count, const float* axis) override { game_->UpdateAccel(count, axis); }
  void setGLparams() override { game_->setGLparams(); }
  void gameLogic() override { game_->gameLogic(); }
  // The shell's point goes over to CGPoint field by field, with no scaling.
  void handleTap(platform::ui::Point p) override { game_->handleTap(CGPoint{p.x, p.y}); }
  void handleGrab(platform::ui::Point p) override { game_->handleGrab(CGPoint{p.x, p.y}); }
  void handleThrow(platform::ui::Point p) override { game_->handleThrow(CGPoint{p.x, p.y}); }
  void handleCancel() override { game_->handleCancel(); }

 private:
  std::unique_ptr<SpriteBaseAppDelegate> game_;
};

}  // namespace

SpriteBaseAppDelegate* installedGameFlow() { return gInstalledGame; }

void installGameComponents() {
  // TavApp::InitApplication calls makeScene first and makeGame after, so GameFlow's init3D
  // receives a scene that already exists.
  TavApp::setComponents({[] { return std::make_unique<LaneScene>(); }, [] { return std::make_unique<GameFlow>(); },
                         [] {
                           // This runs as TavApp's startAhead; InitApplication drops whatever
                           // images and sounds the launch did not use.
                           Bowling3D::prefetchTextures();
                           SpriteBaseAppDelegate::prefetchLaunchSounds();
                           SpriteBaseAppDelegate::prefetchLaunchPictures();
                         }});
}
