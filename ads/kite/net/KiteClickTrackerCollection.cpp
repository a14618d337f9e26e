/*
 * Keeps every tracker it starts in trackers_ with its lane and an opaque hold object, and queues
 * URLs that cannot start yet in a per-lane deque. enqueue starts a ping, queues it, or drops it
 * past the lane's waiting bound. Trackers report their end through the delegate callbacks, which
 * only schedule cleanupTrackers on the main run loop instead of removing a tracker inside its own
 * callback. cleanupTrackers removes ended trackers, then starts waiting pings while each lane has
 * room.
 */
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

// The reset hook releases the shared collection and zeroes the tracker tally together, so both
// start empty afterwards.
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
  // The pending cleanup pass captures this, so it is cancelled; each tracker is detached and
  // reset, which ends its background task and its share of the tally.
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  for (auto& r : trackers_) {
    r.tracker->setDelegate(nullptr);
    r.tracker->reset();
  }
}

namespace {

struct LaneBounds {
  size_t inFlight, waiting;
  const char* inFlightName;
  const char* waitingName;
};

// Indexed by Lane, so kOwn reads row 0 and kOutside row 1; the names serve only the drop log.
constexpr LaneBounds kLaneBounds[2] = {
    {kite::limits::kMaxAdPingsInFlight, kite::limits::kMaxAdPingsWaiting, "kMaxAdPingsInFlight", "kMaxAdPingsWaiting"},
    {kite::limits::kMaxOutsidePingsInFlight, kite::limits::kMaxOutsidePingsWaiting, "kMaxOutsidePingsInFlight",
     "kMaxOutsidePingsWaiting"},
};

}  // namespace

void KiteClickTrackerCollection::start(Lane lane, std::string url, std::shared_ptr<void> hold) {
  // The entry is listed before trackURL starts the request, so any report that comes during
  // trackURL already finds it in trackers_.
  auto tracker = std::make_shared<KiteClickTracker>();
  tracker->setDelegate(this);
  trackers_.push_back({tracker, lane, std::move(hold)});
  tracker->trackURL(url);
}

bool KiteClickTrackerCollection::enqueue(Lane lane, const std::optional<std::string>& url, std::shared_ptr<void> hold) {
  // A missing URL counts as accepted though nothing starts.
  if (!url) return true;
  const LaneBounds& bounds = kLaneBounds[lane];
  // A ping starts at once only when none waits in its lane, so queued ones keep their order.
  // Example: with an in-flight bound of 2, two running and none waiting, a third is queued.
  if (waiting_[lane].empty() && running(lane) < bounds.inFlight) {
    start(lane, *url, std::move(hold));
    return true;
  }
  // Past the waiting bound the ping is dropped, and only the first drop since the lane's queue
  // last emptied is logged.
  if (waiting_[lane].size() >= bounds.waiting) {
    if (!droppedSaid_[lane])
      KiteMacros::pubLog(platform::format("%zu pings are waiting their turn behind %zu running (%s, %s); more are dropped",
                                          bounds.waiting, bounds.inFlight, bounds.waitingName, bounds.inFlightName));
    droppedSaid_[lane] = true;
    return false;
  }
  waiting_[lane].push_back({*url, std::move(hold)});
  return true;
}

bool KiteClickTrackerCollection::trackOutsideURL(const std::optional<std::string>& url, std::shared_ptr<void> hold) {
  return enqueue(kOutside, url, std::move(hold));
}

size_t KiteClickTrackerCollection::running(Lane lane) const {
  // Counted afresh on each call by scanning every listed tracker.
  return static_cast<size_t>(std::count_if(trackers_.begin(), trackers_.end(), [lane](const Running& r) {
    return r.lane == lane && r.tracker->isRunning();
  }));
}

void KiteClickTrackerCollection::startWaitingPings() {
  for (Lane lane : {kOwn, kOutside}) {
    auto& waiting = waiting_[lane];
    // The running count is taken again after each start, so the loop stops as soon as the lane is
    // full.
    while (!waiting.empty() && running(lane) < kLaneBounds[lane].inFlight) {
      Waiting next = std::move(waiting.front());
      waiting.pop_front();
      start(lane, std::move(next.url), std::move(next.hold));
    }
    // An emptied queue rearms the drop log for its lane.
    if (waiting.empty()) droppedSaid_[lane] = false;
  }
}

void KiteClickTrackerCollection::trackURLs(const platform::Array& urls) {
  for (const auto& v : urls)
    if (v.isString()) enqueue(kOwn, urlFrom(v.string()));
}

void KiteClickTrackerCollection::trackURLAppendSpamSignals(const std::optional<std::string>& url,
                                                           bool appendSpamSignals) {
  if (!url) return;
  // Whatever optional urlForClick returns goes to enqueue, which treats none as nothing to do.
  enqueue(kOwn, appendSpamSignals ? KiteStatistics::sharedStatistics().urlForClick(url) : url);
}

void KiteClickTrackerCollection::trackURLStringAppendSpamSignals(const std::string& url, bool appendSpamSignals) {
  trackURLAppendSpamSignals(urlFrom(url), appendSpamSignals);
}

void KiteClickTrackerCollection::scheduleCleanup() {
  // A zero delay defers cleanup to a later pass of the main run loop, so a tracker is never
  // destroyed inside its own delegate call.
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
  // Ended entries are copied out first, so their trackers and holds are destroyed at
  // ended.clear(), after trackers_ is already consistent, instead of during remove_if.
  for (auto& r : trackers_)
    if (r.tracker->hasTracked()) ended.push_back(r);
  trackers_.erase(
      std::remove_if(trackers_.begin(), trackers_.end(), [](const Running& r) { return r.tracker->hasTracked(); }),
      trackers_.end());
  ended.clear();
  // Each cleanup can free room, so waiting pings start here.
  startWaitingPings();
}
