#include "app/shell/TavAppDelegate.h"

#include <malloc.h>

#include <algorithm>
#include <optional>

#include "analytics/TallyAlertViews.h"
#include "analytics/TallyAnalytics.h"
#include "engine/memory/memtrack_owner.h"
#include "app/shell/TavApp.h"
#include "engine/shell/WindowViewController.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/sound_file.h"
#include "platform/files/files.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/surface.h"
#include "platform/image/image.h"
#include "platform/input/app_main.h"
#include "platform/ui/controls/compositor.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace {

// The application object, owned here for the process; the delegate reaches it
// through the pointer below.
std::unique_ptr<TavAppBase> gAppObject;
// Time of the previous frame (monotonic seconds); none before the first.
std::optional<double> gLastTime;
// The longest step one frame gives the scene: the lane's physics takes at most
// ten 1/60 s steps a frame, and a longer step (the machine stopped, the clock
// jumped) must not end a roll with its pins in flight.
constexpr double kMaxFrameSeconds = 10.0 / 60.0;

// The analytics application key: a deployment value, the "analytics-key" setting.
constexpr const char* kAnalyticsKeySetting = "analytics-key";
constexpr const char* kDefaultAnalyticsKey = "QK4TZ8WNRP2HVD7XCM3B";

// Frames are timed on the monotonic clock: the wall clock may be set back.
double frameTimeNow() { return platform::Clock::shared().monotonicSeconds(); }

std::function<std::unique_ptr<TavAppBase>()>& appObjectFactory() {
  static auto* f = new std::function<std::unique_ptr<TavAppBase>()>;
  return *f;
}

TavApp* tavApp() { return dynamic_cast<TavApp*>(gAppObject.get()); }

}  // namespace

TavAppBase* TavAppObject() { return gAppObject.get(); }

void TavAppDelegate::setApplicationObjectFactoryForTesting(std::function<std::unique_ptr<TavAppBase>()> factory) {
  appObjectFactory() = std::move(factory);
}

namespace {
[[maybe_unused]] const bool kFactoryResets =
    platform::registerInstanceReset([] { TavAppDelegate::setApplicationObjectFactoryForTesting(nullptr); });
}  // namespace

TavAppDelegate::~TavAppDelegate() {
  frametimerEnd();
  auto& accelerometer = platform::input::Accelerometer::shared();
  if (accelerometer.delegate() == this) accelerometer.setDelegate(nullptr);
  if (glView_ && glView_->delegate() == this) glView_->setDelegate(nullptr);
}

void TavAppDelegate::applicationDidFinishLaunching(platform::ui::Application&) {
  // What the launch needs and can be made meanwhile starts on helper threads:
  // the sound output, the GL driver, the game's first pictures and sounds.
  // The threads come first: none can start while the driver's libraries load.
  const bool game = !appObjectFactory();
  platform::files::startWriterThread();
  if (game) {
    platform::image::startPrefetchThreads();
    platform::audio::startSoundPrefetchThread();
  }
  platform::audio::Output::openSharedAhead();
  platform::gl::loadDriverAhead();
  if (game) TavApp::startAhead();
  TallyUtil::setAlertPresenter(makeTallyAlertViews());
  TallyAnalytics::startSession(platform::Settings::shared().get(kAnalyticsKeySetting, kDefaultAnalyticsKey));
  platform::logOut("tav app did finish ");
  AccelReads = 0;
  AccelAxis[0] = AccelAxis[1] = AccelAxis[2] = 0;
  FrameTimer.reset();

  const platform::ui::Rect bounds = platform::ui::Screen::bounds();
  window_ = std::make_shared<platform::ui::Window>(bounds);
  glView_ = TavAppView::initWithFrame(bounds, EAGLView::kPixelFormatRGB565, EAGLView::kDepthFormat16, false);
  if (glView_) {
    glView_->setDelegate(this);
    // The views of the windows are painted over each frame just before it is shown.
    platform::ui::setDrawsWithGL(glView_);
    glView_->context()->setPresentHook(
        [](platform::gl::Surface& surface) { platform::ui::drawWindowsOverGL(surface.width(), surface.height()); });
  }
  window_->makeKeyAndVisible();

  WindowViewController::sharedWindowViewController(static_cast<int>(bounds.size.width),
                                                    static_cast<int>(bounds.size.height), false);
  auto controller = WindowViewController::shared();
  if (controller) {
    window_->addSubview(controller->viewShared());
    window_->setRootViewController(controller);
    if (glView_) controller->view()->addSubview(glView_);
  }

  if (appObjectFactory()) {
    gAppObject = appObjectFactory()();
  } else {
    MEMTRACK_NOTE_OWNER();
    gAppObject.reset(new TavApp);
  }
  if (gAppObject) {
    gAppObject->delegate = this;
    if (!gAppObject->InitApplication()) platform::logOut("InitApplication error");
  }
}

void TavAppDelegate::applicationDidBecomeActive(platform::ui::Application&) {
  if (gAppObject) gAppObject->Resume();
  gLastTime = frameTimeNow();
  accelerometerStart();
  platform::logOut("starting frame timer ");
  frametimerStart();
  updateAdConfigs();
  platform::logOut("Interstitials not defined ");
}

void TavAppDelegate::applicationWillResignActive(platform::ui::Application&) {
  frametimerEnd();
  if (gAppObject) gAppObject->Pause();
}

void TavAppDelegate::applicationDidEnterBackground(platform::ui::Application&) {
  if (gAppObject) gAppObject->EnterBackground();
}

void TavAppDelegate::applicationWillEnterForeground(platform::ui::Application&) {
  if (gAppObject) gAppObject->EnterForeground();
}

void TavAppDelegate::applicationDidReceiveMemoryWarning(platform::ui::Application&) {
  if (gAppObject) gAppObject->MemoryWarning();
}

void TavAppDelegate::applicationWillTerminate(platform::ui::Application&) {
  frametimerEnd();
  if (gAppObject) {
    if (!gAppObject->QuitApplication()) platform::logOut("QuitApplication error");
    // One owner, a virtual destructor: the whole object goes, once.
    gAppObject.reset();
  }
  gLastTime.reset();
  // The application releases this delegate after this call returns.
}

// One frame, in this order: the frame's pause, the time since the last frame,
// the accelerometer kept alive, the scene's step (the 3D physics, or the game
// logic's hand-over), the drawing (the game logic and stage, or the lane scene),
// and presenting it with the views composited over it. Input has been delivered
// before the frame by the run's event source.
void TavAppDelegate::update() {
  if (gAppObject) {
    const float sleep = gAppObject->GetFrameSleep();
    if (sleep > 0) platform::Clock::shared().sleepFor(sleep);
  }
  const double now = frameTimeNow();
  const double elapsed = std::clamp(now - gLastTime.value_or(now), 0.0, kMaxFrameSeconds);
  AccelTimer += static_cast<float>(elapsed);
  if (AccelTimer > 0.5f) {
    AccelTimer = 0;
    // Ours, gone silent, is armed again; one lent to another (an ad that asked
    // for the tilt) comes back when that one gives it back.
    const platform::input::AccelerometerDelegate* holder = platform::input::Accelerometer::shared().delegate();
    if (!holder || holder == this) accelerometerStart();
  }
  if (gAppObject && !gAppObject->UpdateScene(elapsed)) platform::logOut("UpdateScene error");
  gLastTime = now;
  if (gAppObject && gAppObject->RenderScene() && glView_) glView_->swapBuffers();
}

void TavAppDelegate::frametimerStart() {
  if (FrameTimer) frametimerEnd();
  const float rate = gAppObject ? static_cast<float>(gAppObject->GetFrameRate()) : 120.0f;
  FrameTimer = platform::RunLoop::current().scheduleTimer(1.0 / rate, true, [this](platform::Timer&) { update(); });
}

void TavAppDelegate::frametimerEnd() {
  if (FrameTimer) FrameTimer->invalidate();
  FrameTimer.reset();
}

void TavAppDelegate::accelerometerStart() {
  auto& accelerometer = platform::input::Accelerometer::shared();
  accelerometer.setUpdateInterval(static_cast<double>(1.0f / 60.0f));
  accelerometer.setDelegate(this);
}

void TavAppDelegate::accelerometerDidAccelerate(platform::input::Accelerometer&,
                                                const platform::input::Acceleration& a) {
  AccelTimer = 0;
  AccelReads += 1;
  AccelAxis[0] = static_cast<float>(a.x);
  AccelAxis[1] = static_cast<float>(a.y);
  AccelAxis[2] = static_cast<float>(a.z);
  if (gAppObject) gAppObject->UpdateAccel(AccelReads, AccelAxis);
}

void TavAppDelegate::touchesBegan(const platform::ui::TouchSet& touches, TavAppView* view) {
  if (gAppObject) gAppObject->TouchesBegan(touches, view, view);
}

void TavAppDelegate::touchesMoved(const platform::ui::TouchSet& touches, TavAppView* view) {
  if (gAppObject) gAppObject->TouchesMoved(touches, view, view);
}

void TavAppDelegate::touchesEnded(const platform::ui::TouchSet& touches, TavAppView* view) {
  if (gAppObject) gAppObject->TouchesEnded(touches, view, view);
}

void TavAppDelegate::touchesCancelled(const platform::ui::TouchSet& touches, TavAppView* view) {
  if (gAppObject) gAppObject->TouchesCancelled(touches, view, view);
}

platform::Value TavAppDelegate::restoreLoad() {
  return platform::UserDefaults::shared().objectForKey("RestoreArray");
}

void TavAppDelegate::restoreSave(const platform::Value* array) {
  if (!array) return;
  auto& defaults = platform::UserDefaults::shared();
  defaults.setObject("RestoreArray", *array);
  defaults.synchronize();
}

void TavAppDelegate::restoreClear() {
  auto& defaults = platform::UserDefaults::shared();
  defaults.removeObject("RestoreArray");
  defaults.synchronize();
}

void TavAppDelegate::trackDownload() {
  if (TavApp* app = tavApp()) app->trackDownload();
}
const char* TavAppDelegate::hashedISU() {
  if (TavApp* app = tavApp()) app->hashedISU();
  return nullptr;
}
void TavAppDelegate::reportAppOpenToAdKite() {
  if (TavApp* app = tavApp()) app->reportAppOpenToAdKite();
}
void TavAppDelegate::initAds() {
  if (TavApp* app = tavApp()) app->initAds();
}
void TavAppDelegate::showTitleAd() {
  if (TavApp* app = tavApp()) app->showTitleAd();
}
void TavAppDelegate::showLeaderboardAd(LeaderboardView*) {
  if (TavApp* app = tavApp()) app->showLeaderboardAd();
}
void TavAppDelegate::hideAd() {
  if (TavApp* app = tavApp()) app->hideAd();
}
void TavAppDelegate::reloadSounds() {
  if (TavApp* app = tavApp()) app->reloadSounds();
}
void TavAppDelegate::bringAdToFront() {
  if (TavApp* app = tavApp()) app->bringAdToFront();
}
void TavAppDelegate::switchToUpsell() {
  if (TavApp* app = tavApp()) app->switchToUpsell();
}
void TavAppDelegate::updateAdConfigs() {
  if (TavApp* app = tavApp()) app->updateAdConfigs();
}
void TavAppDelegate::TrackStartup() {
  if (TavApp* app = tavApp()) app->TrackStartup();
}
void TavAppDelegate::TrackShutdown() {
  if (TavApp* app = tavApp()) app->TrackShutdown();
}
void TavAppDelegate::TrackArcadeFromTitle() {
  if (TavApp* app = tavApp()) app->TrackArcadeFromTitle();
}
void TavAppDelegate::TrackProgressiveFromTitle() {
  if (TavApp* app = tavApp()) app->TrackProgressiveFromTitle();
}
void TavAppDelegate::TrackBuyFullFromTitle() {
  if (TavApp* app = tavApp()) app->TrackBuyFullFromTitle();
}
void TavAppDelegate::TrackBuyFullFromUpsell() {
  if (TavApp* app = tavApp()) app->TrackBuyFullFromUpsell();
}
void TavAppDelegate::TrackFooterFromUpsell(const void*) {
  if (TavApp* app = tavApp()) app->TrackFooterFromUpsell();
}
void TavAppDelegate::TrackFooterFromLeader(const void*) {
  if (TavApp* app = tavApp()) app->TrackFooterFromLeader();
}

int TavAppMain(int argc, const char* const* argv) {
  // One heap for all threads. The launch decodes pictures on helper threads
  // that the main thread frees; with a heap per thread that memory stays in
  // the helpers' heaps, out of reach of the main thread's later allocations.
  mallopt(M_ARENA_MAX, 1);
  // The phone's entry opened an autorelease pool here; ownership does that job.
  return platform::input::applicationMain(argc, argv, [] { return std::make_unique<TavAppDelegate>(); });
}
