#include "ads/kite/net/KiteClickTrackerCollection.h"

#include <algorithm>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/core/kite_shared.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"

namespace {

const bool kCollectionResetRegistered = platform::registerInstanceReset([] {
  kite::SharedInstance<KiteClickTrackerCollection>::release();
  KiteClickTracker::resetForTesting();
});

// Text that forms a URL; anything else starts no request.
std::optional<std::string> urlFrom(const std::string& text) {
  if (!kite::isURLText(text)) return std::nullopt;
  return text;
}

}  // namespace

KiteClickTrackerCollection& KiteClickTrackerCollection::sharedInstance() {
  (void)kCollectionResetRegistered;
  return kite::SharedInstance<KiteClickTrackerCollection>::get();
}

KiteClickTrackerCollection::~KiteClickTrackerCollection() {
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  for (auto& r : trackers_) {
    r.tracker->setDelegate(nullptr);
    r.tracker->reset();
  }
}

void KiteClickTrackerCollection::start(const std::optional<std::string>& url, bool outside, std::shared_ptr<void> hold) {
  if (!url) return;
  auto tracker = std::make_shared<KiteClickTracker>();
  tracker->setDelegate(this);
  trackers_.push_back({tracker, outside, std::move(hold)});
  tracker->trackURL(url);
}

bool KiteClickTrackerCollection::trackOutsideURL(const std::optional<std::string>& url, std::shared_ptr<void> hold) {
  if (!url) return true;
  if (outsidePingsRunning() < kite::limits::kMaxOutsidePingsInFlight) {
    start(url, true, std::move(hold));
    return true;
  }
  if (waiting_.size() >= kite::limits::kMaxOutsidePingsWaiting) {
    if (!droppedSaid_)
      KiteMacros::pubLog(platform::format("%zu pings are waiting their turn (kMaxOutsidePingsWaiting); more are dropped",
                                          kite::limits::kMaxOutsidePingsWaiting));
    droppedSaid_ = true;
    return false;
  }
  waiting_.push_back({*url, std::move(hold)});
  return true;
}

size_t KiteClickTrackerCollection::outsidePingsRunning() const {
  return static_cast<size_t>(std::count_if(trackers_.begin(), trackers_.end(),
                                           [](const Running& r) { return r.outside && r.tracker->isRunning(); }));
}

void KiteClickTrackerCollection::startWaitingPings() {
  while (!waiting_.empty() && outsidePingsRunning() < kite::limits::kMaxOutsidePingsInFlight) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    start(next.url, true, std::move(next.hold));
  }
  if (waiting_.empty()) droppedSaid_ = false;
}

void KiteClickTrackerCollection::trackURLs(const platform::Array& urls) {
  for (const auto& v : urls)
    if (v.isString()) start(urlFrom(v.string()));
}

void KiteClickTrackerCollection::trackURLAppendSpamSignals(const std::optional<std::string>& url,
                                                           bool appendSpamSignals) {
  if (!url) return;
  start(appendSpamSignals ? KiteStatistics::sharedStatistics().urlForClick(url) : url);
}

void KiteClickTrackerCollection::trackURLStringAppendSpamSignals(const std::string& url, bool appendSpamSignals) {
  trackURLAppendSpamSignals(urlFrom(url), appendSpamSignals);
}

void KiteClickTrackerCollection::scheduleCleanup() {
  platform::RunLoop::main().performAfterDelay(this, 0, [this] { cleanupTrackers(); });
}

void KiteClickTrackerCollection::trackerDidRedirect(KiteClickTracker&, const std::optional<std::string>&) {
  scheduleCleanup();
}

void KiteClickTrackerCollection::trackerDidFailWithError(KiteClickTracker&, const std::optional<platform::Error>&) {
  scheduleCleanup();
}

void KiteClickTrackerCollection::cleanupTrackers() {
  // Ended ones go (with what they held) once they are out of the list.
  std::vector<Running> ended;
  for (auto& r : trackers_)
    if (r.tracker->hasTracked()) ended.push_back(r);
  trackers_.erase(
      std::remove_if(trackers_.begin(), trackers_.end(), [](const Running& r) { return r.tracker->hasTracked(); }),
      trackers_.end());
  ended.clear();
  startWaitingPings();
}
