#pragma once
// The process-wide owner of tracking requests: starts a tracker per URL, a
// few at a time, and drops the ended ones on the next pass of the main run loop.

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

  // Pings go a few at a time, each kind in its own lane: the ad's own
  // impression and click pings (kMaxAdPingsInFlight at once), and those
  // outside input asks for, a page's tracking commands and a mediation
  // configuration's templates (kMaxOutsidePingsInFlight), so these never
  // hold every connection to a host that the ad's own need. The others wait
  // their turn; past the lane's waiting bound they are dropped (logged).
  //
  // The ad's own: one per element that is URL text; other elements are skipped.
  void trackURLs(const platform::Array& urls);
  // With spam signals the URL first goes through the statistics' urlForClick
  // (the click is counted, the URL may grow).
  void trackURLAppendSpamSignals(const std::optional<std::string>& url, bool appendSpamSignals);
  void trackURLStringAppendSpamSignals(const std::string& url, bool appendSpamSignals);
  // Outside input's; false when it was dropped. `hold` is kept until the ping has ended.
  bool trackOutsideURL(const std::optional<std::string>& url, std::shared_ptr<void> hold = nullptr);
  size_t outsidePingsWaiting() const { return waiting_[kOutside].size(); }
  size_t adPingsWaiting() const { return waiting_[kOwn].size(); }

  void trackerDidRedirect(KiteClickTracker&, const std::optional<std::string>&) override;
  void trackerDidFailWithError(KiteClickTracker&, const std::optional<platform::Error>&) override;
  void cleanupTrackers();

  size_t trackerCount() const { return trackers_.size(); }

 private:
  // The two lanes: the ad's own pings, and outside input's.
  enum Lane { kOwn = 0, kOutside = 1 };
  struct Running {
    std::shared_ptr<KiteClickTracker> tracker;
    Lane lane = kOwn;
    std::shared_ptr<void> hold;
  };
  struct Waiting {
    std::string url;
    std::shared_ptr<void> hold;
  };
  // Starts the ping or lets it wait its turn; false when it was dropped.
  bool enqueue(Lane lane, const std::optional<std::string>& url, std::shared_ptr<void> hold = nullptr);
  void start(Lane lane, std::string url, std::shared_ptr<void> hold);
  void startWaitingPings();
  size_t running(Lane lane) const;
  void scheduleCleanup();

  std::vector<Running> trackers_;
  std::deque<Waiting> waiting_[2];
  bool droppedSaid_[2] = {false, false};
};
