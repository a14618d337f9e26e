#pragma once
// The process-wide owner of tracking requests: starts a tracker per URL and
// drops the ended ones on the next pass of the main run loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/net/KiteClickTracker.h"
#include "platform/foundation/value.h"

class KiteClickTrackerCollection : public KiteClickTrackerDelegate {
 public:
  static KiteClickTrackerCollection& sharedInstance();

  KiteClickTrackerCollection() = default;
  ~KiteClickTrackerCollection() override;
  KiteClickTrackerCollection(const KiteClickTrackerCollection&) = delete;
  KiteClickTrackerCollection& operator=(const KiteClickTrackerCollection&) = delete;

  // One tracker per element that is URL text; other elements are skipped.
  void trackURLs(const platform::Array& urls);
  // With spam signals the URL first goes through the statistics' urlForClick
  // (the click is counted, the URL may grow).
  void trackURLAppendSpamSignals(const std::optional<std::string>& url, bool appendSpamSignals);
  void trackURLStringAppendSpamSignals(const std::string& url, bool appendSpamSignals);

  void trackerDidRedirect(KiteClickTracker&, const std::optional<std::string>&) override;
  void trackerDidFailWithError(KiteClickTracker&, const std::optional<platform::Error>&) override;
  void cleanupTrackers();

  size_t trackerCount() const { return trackers_.size(); }

 private:
  void start(const std::optional<std::string>& url);
  void scheduleCleanup();

  std::vector<std::shared_ptr<KiteClickTracker>> trackers_;
};
