#pragma once
// The process-wide owner of tracking requests: starts a tracker per URL and
// drops the ended ones on the next pass of the main run loop.

#include <deque>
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
  // A ping outside input asked for (a page's tracking command, a mediation
  // configuration's template): only kMaxOutsidePingsInFlight of them run at
  // once, so they never hold every connection to a host that the ad's own
  // pings need; the others wait their turn, and past kMaxOutsidePingsWaiting
  // are dropped (false, and logged). `hold` is kept until the ping has ended.
  bool trackOutsideURL(const std::optional<std::string>& url, std::shared_ptr<void> hold = nullptr);
  size_t outsidePingsWaiting() const { return waiting_.size(); }

  void trackerDidRedirect(KiteClickTracker&, const std::optional<std::string>&) override;
  void trackerDidFailWithError(KiteClickTracker&, const std::optional<platform::Error>&) override;
  void cleanupTrackers();

  size_t trackerCount() const { return trackers_.size(); }

 private:
  struct Running {
    std::shared_ptr<KiteClickTracker> tracker;
    bool outside = false;
    std::shared_ptr<void> hold;
  };
  struct Waiting {
    std::string url;
    std::shared_ptr<void> hold;
  };
  void start(const std::optional<std::string>& url, bool outside = false, std::shared_ptr<void> hold = nullptr);
  void startWaitingPings();
  size_t outsidePingsRunning() const;
  void scheduleCleanup();

  std::vector<Running> trackers_;
  std::deque<Waiting> waiting_;
  bool droppedSaid_ = false;
};
