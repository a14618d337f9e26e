#include "ads/kite/net/KiteClickTrackerCollection.h"

#include <algorithm>

#include "ads/kite/core/kite_shared.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/instances.h"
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
  for (auto& t : trackers_) {
    t->setDelegate(nullptr);
    t->reset();
  }
}

void KiteClickTrackerCollection::start(const std::optional<std::string>& url) {
  if (!url) return;
  auto tracker = std::make_shared<KiteClickTracker>();
  tracker->setDelegate(this);
  trackers_.push_back(tracker);
  tracker->trackURL(url);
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
  std::vector<std::shared_ptr<KiteClickTracker>> ended;
  for (auto& t : trackers_)
    if (t->hasTracked()) ended.push_back(t);
  trackers_.erase(std::remove_if(trackers_.begin(), trackers_.end(), [](const auto& t) { return t->hasTracked(); }),
                  trackers_.end());
  ended.clear();
}
