#include "app/shell/TavApp.h"

#include "engine/lane/gl_2d.h"
#include "engine/math/Vec3f.h"
#include "platform/gl/gl.h"
#include "platform/gl/surface.h"
#include "platform/audio/sound_file.h"
#include "platform/image/image.h"
#include "platform/ui/touch.h"

namespace {
TavApp::Components& components() {
  static TavApp::Components* c = new TavApp::Components;
  return *c;
}
}  // namespace

void TavApp::setComponents(Components c) { components() = std::move(c); }

void TavApp::startAhead() {
  if (components().startAhead) components().startAhead();
}

TavApp::~TavApp() {
  // The game goes before the scene it points at.
  game_.reset();
  scene_.reset();
}

bool TavApp::InitApplication() {
  time3D_ = 0;
  if (components().makeScene) {
    // A constructor that throws leaves nothing behind and passes the exception on.
    scene_ = components().makeScene();
    if (scene_) scene_->InitApplication();
  }
  state3D_ = 1;
  if (scene_) {
    const Vec3f eye(0, 1.25f, -3);
    const Vec3f target(0, 0, -0.5f);
    scene_->SetCamera(&eye, &target, 0);
  }
  pinStanding_.fill(true);
  if (scene_) scene_->ResetWorld();
  if (components().makeGame) {
    game_ = components().makeGame();
    if (game_) {
      game_->applicationDidFinishLaunching();
      game_->init3D(scene_.get());
    }
  }
  // What startAhead read and the launch did not use.
  platform::image::dropPrefetched();
  platform::audio::dropPrefetchedSounds();
  warmUpScene();
  return true;
}

void TavApp::warmUpScene() {
  // A window shows frames as they come. The GL driver builds its programs for
  // the lane scene's states when they are first drawn, which takes from a
  // tenth of a second to more than half of one: done here, out of sight (the
  // first frame draws over all of it), and not when the first ball reaches
  // the pins.
  platform::gl::Surface* surface = platform::gl::Surface::current();
  if (!scene_ || !surface || surface->backend() != platform::gl::Backend::window) return;
  scene_->RenderScene();
  Reset2DProjection();
  surface->touchContent();
}

bool TavApp::QuitApplication() {
  if (scene_) scene_->QuitApplication();
  if (game_) {
    game_->applicationWillTerminate();
    game_.reset();
  }
  return true;
}

void TavApp::Pause() {
  if (game_) game_->applicationWillResignActive();
}

void TavApp::Resume() {
  if (game_) game_->applicationDidBecomeActive();
}

void TavApp::MemoryWarning() {
  if (game_) game_->SpriteBaseMemoryWarning();
}

bool TavApp::UpdateScene(double dt) {
  if (!game_ || !game_->doing3D()) return true;
  frameDt_ = static_cast<float>(dt);
  time3D_ = static_cast<float>(static_cast<double>(time3D_) + dt);
  if (!scene_) return true;
  if (state3D_ == 1) {
    pinStanding_ = game_->readPinStanding();
    state3D_ = 2;
    // Only the very first 3D frame since start-up can match exactly.
    if (static_cast<double>(time3D_) == dt) scene_->UpdateScene(dt);
    return true;
  }
  if (state3D_ == 2) {
    game_->process3Dsounds(scene_->GetPinHeight(), scene_->GetBallInst());
    scene_->UpdateScene(dt);
    if (!scene_->GetPinsStanding(pinStanding_.data())) return true;
    scene_->ResetWorld();
    game_->end3D(pinStanding_.data());
    pinStanding_.fill(true);
    state3D_ = 1;
  }
  return true;
}

bool TavApp::RenderScene() {
  if (!game_) {
    // Nothing to draw yet: a cleared frame.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
  }
  if (!game_->doing3D()) {
    game_->setGLparams();
    game_->gameLogic();
    return true;
  }
  if (scene_) scene_->RenderScene();
  Reset2DProjection();
  return true;
}

void TavApp::UpdateAccel(int count, const float* axis) {
  if (game_) game_->UpdateAccel(count, axis);
}

void TavApp::relayTouch(const platform::ui::TouchSet& touches, platform::ui::View* view,
                        void (TavAppGame::*selector)(platform::ui::Point)) {
  const platform::ui::Touch* touch = touches.anyObject();
  if (!touch || !game_) return;
  const platform::ui::Point p = touch->locationInView(view);
  if (!game_->doing3D()) (game_.get()->*selector)(p);
}

void TavApp::TouchesBegan(const platform::ui::TouchSet& touches, platform::ui::View* view, platform::ui::View*) {
  relayTouch(touches, view, &TavAppGame::handleTap);
}

void TavApp::TouchesMoved(const platform::ui::TouchSet& touches, platform::ui::View* view, platform::ui::View*) {
  relayTouch(touches, view, &TavAppGame::handleGrab);
}

void TavApp::TouchesEnded(const platform::ui::TouchSet& touches, platform::ui::View* view, platform::ui::View*) {
  // An end during the 3D step is no throw, but the game must know the finger is up.
  if (game_ && game_->doing3D() && touches.anyObject()) {
    game_->handleCancel();
    return;
  }
  relayTouch(touches, view, &TavAppGame::handleThrow);
}

void TavApp::TouchesCancelled(const platform::ui::TouchSet& touches, platform::ui::View*, platform::ui::View*) {
  if (game_ && touches.anyObject()) game_->handleCancel();
}
