/*
 * Keeps one process-wide heart beater behind gHeartMutex. createAndStartInstance makes and starts
 * it only when none exists, so the interval of any later call is ignored; instance() returns it or
 * null. The timer callback captures this, so both start() and the destructor invalidate the
 * previous timer.
 */
#include "analytics/TallyHeartBeater.h"

#include "platform/foundation/instances.h"
#include "platform/foundation/notification_center.h"

namespace {
std::mutex gHeartMutex;
TallyHeartBeater* gHeart = nullptr;

// A fresh process has no heart beat until a session starts one.
[[maybe_unused]] const bool kHeartResets = platform::registerInstanceReset([] {
  std::lock_guard<std::mutex> lock(gHeartMutex);
  delete gHeart;
  gHeart = nullptr;
});
}  // namespace

TallyHeartBeater* TallyHeartBeater::createAndStartInstance(double interval) {
  std::lock_guard<std::mutex> lock(gHeartMutex);
  if (!gHeart) {
    gHeart = new TallyHeartBeater();  // lives for the process
    gHeart->start(interval);
  }
  return gHeart;
}

TallyHeartBeater* TallyHeartBeater::instance() {
  std::lock_guard<std::mutex> lock(gHeartMutex);
  return gHeart;
}

void TallyHeartBeater::start(double interval) {
  // A second start replaces the timer rather than adding another one.
  if (timer_) timer_->invalidate();
  timer_ = platform::RunLoop::current().scheduleTimer(interval, true, [this](platform::Timer&) { heartBeat(); });
}

void TallyHeartBeater::heartBeat() {
  platform::NotificationCenter::defaultCenter().post("TallyHeartBeatNotification", nullptr);
}

TallyHeartBeater::~TallyHeartBeater() {
  if (timer_) timer_->invalidate();
}
