/*
 * Runs one tracking request through a KiteCachedFile it creates and serves as that file's
 * delegate, counting the request in a process-wide tally and holding a platform background task
 * while it runs. trackURL resets any earlier request before starting a new one. The first end or
 * failure sets hasTracked_, leaves the tally, informs the delegate and ends the background task.
 * reset detaches and invalidates the file so it never reports back. The shared alive_ flag lets
 * callbacks that run after the tracker is gone skip touching its members.
 */
#include "ads/kite/net/KiteClickTracker.h"

#include "ads/kite/core/KiteErrorDomain.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"

namespace {

// Requests started and not yet ended, whether or not a background task covers them.
unsigned gInFlight = 0;

}  // namespace

// Zeroes only the tally; trackers alive at that moment keep their inFlight_ flag, and
// leaveFlight's guard keeps the count from wrapping below zero later.
void KiteClickTracker::resetForTesting() { gInFlight = 0; }

KiteClickTracker::KiteClickTracker() = default;

// Clearing alive_ first makes a background-task expiry handler or a post-delegate check that still
// holds the flag see the tracker as gone.
KiteClickTracker::~KiteClickTracker() {
  *alive_ = false;
  delegate_ = nullptr;
  reset();
}

bool KiteClickTracker::activeTrackings() { return gInFlight != 0; }
unsigned KiteClickTracker::trackingsInFlight() { return gInFlight; }

std::optional<std::string> KiteClickTracker::trackingURL() const {
  // While a file exists, its current destination wins, so redirects show as they happen; otherwise
  // the URL stored at start or copied back by reset and the end callbacks is returned.
  return tracker_ ? tracker_->httpDestinationURL() : trackingURL_;
}

void KiteClickTracker::trackURL(const std::optional<std::string>& url) {
  if (!url) return;
  // An earlier request is dropped unreported and its background task ended before the new one
  // begins.
  reset();
  beginBackgroundTask();
  // The per-tracker flag makes leaveFlight decrement the global tally at most once per request,
  // whichever of end, failure or reset comes first.
  inFlight_ = true;
  ++gInFlight;
  tracker_ = KiteCachedFile::initWithDelegateURL(this, *url);
  trackingURL_ = url;
  tracker_->validate();
}

void KiteClickTracker::reset() {
  hasTracked_ = false;
  if (tracker_) {
    // Moving the pointer out first empties tracker_, so trackingURL() falls back to the stored URL
    // and a re-entrant reset finds no file.
    auto file = std::move(tracker_);
    trackingURL_ = file->httpDestinationURL();
    file->setDelegate(nullptr);
    file->invalidate();
  }
  leaveFlight();
  endBackgroundTask();
}

void KiteClickTracker::leaveFlight() {
  if (!inFlight_) return;
  inFlight_ = false;
  if (gInFlight > 0) --gInFlight;
}

void KiteClickTracker::beginBackgroundTask() {
  // A tracker holds at most one task; a second begin while one is held is ignored.
  if (backgroundTaskID_ != platform::kInvalidBackgroundTask) return;
  std::weak_ptr<bool> alive = alive_;
  backgroundTaskID_ = platform::background::beginTask(
      [this, alive] {
        auto a = alive.lock();
        if (a && *a) reset();
      },
      "KiteClickTracker");
}

void KiteClickTracker::endBackgroundTask() {
  if (backgroundTaskID_ == platform::kInvalidBackgroundTask) return;
  // The member is cleared before endTask so a re-entrant call finds nothing left to end.
  const auto id = backgroundTaskID_;
  backgroundTaskID_ = platform::kInvalidBackgroundTask;
  platform::background::endTask(id);
}

std::optional<platform::Error> KiteClickTracker::cachedFileShouldRedirectToURL(KiteCachedFile& file,
                                                                              const std::string& url) {
  const auto parts = kite::splitURL(url);
  if (parts && platform::hasPrefix(platform::toLowerAscii(parts->scheme), "http")) return std::nullopt;
  // Another scheme (a store link): the ping has done its work.
  cachedFileDownloadDidEnd(file);
  return platform::Error{kKiteErrorDomain, 0, platform::Value(platform::Dictionary{
                                                  {"NSLocalizedDescription", platform::Value("Redirect not followed")}})};
}

void KiteClickTracker::cachedFileDownloadDidEnd(KiteCachedFile& file) {
  // Only the first end or failure counts; both callbacks share hasTracked_.
  if (hasTracked_) return;
  hasTracked_ = true;
  trackingURL_ = file.httpDestinationURL();
  leaveFlight();
  // The delegate call may destroy this tracker, so the weak flag taken before it is checked
  // afterwards and endBackgroundTask runs only on a live object.
  std::weak_ptr<bool> alive = alive_;
  // The statistics get the URL first asked for, not the redirect destination.
  KiteStatistics::sharedStatistics().addClickTrackingURL(file.sourceURL());
  if (delegate_) delegate_->trackerDidRedirect(*this, trackingURL_);
  if (auto a = alive.lock(); a && *a) endBackgroundTask();
}

void KiteClickTracker::cachedFileDownloadDidFail(KiteCachedFile& file, const std::optional<platform::Error>& error) {
  if (hasTracked_) return;
  hasTracked_ = true;
  trackingURL_ = file.httpDestinationURL();
  leaveFlight();
  std::weak_ptr<bool> alive = alive_;
  if (delegate_) delegate_->trackerDidFailWithError(*this, error);
  if (auto a = alive.lock(); a && *a) endBackgroundTask();
}
