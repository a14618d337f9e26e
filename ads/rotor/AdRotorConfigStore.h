#pragma once
// The process-wide cache and fetcher of mediation configurations, and the
// host-reachability probe it and the banner view use.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ads/rotor/AdRotorConfig.h"
#include "ads/rotor/AdRotorFetch.h"
#include "ads/rotor/Reachability.h"

class ARNetworkReachabilityWrapper;

class ARNetworkReachabilityDelegate {
 public:
  virtual ~ARNetworkReachabilityDelegate() = default;
  virtual void reachabilityBecameReachable(ARNetworkReachabilityWrapper* /*reachability*/) {}
  virtual void reachabilityNotReachable(ARNetworkReachabilityWrapper* /*reachability*/) {}
};

// Probes one host; once scheduled, it reads the host's flags on the current
// run loop's next turn and tells its delegate reachable or not.
class ARNetworkReachabilityWrapper {
 public:
  // Empty when no probe can be made for the host.
  static std::unique_ptr<ARNetworkReachabilityWrapper> reachabilityWithHostnameCallbackDelegate(
      const std::string& hostname, ARNetworkReachabilityDelegate* delegate);
  ~ARNetworkReachabilityWrapper();

  const std::string& hostname() const { return hostname_; }
  ARNetworkReachabilityDelegate* delegate() const { return delegate_; }
  void setDelegate(ARNetworkReachabilityDelegate* d) { delegate_ = d; }

  bool scheduleInCurrentRunLoop();
  bool unscheduleFromCurrentRunLoop();
  // The probe's answer for `reference` (which must be this wrapper's own).
  void gotCallbackFlags(const Reachability* reference, uint32_t flags);
  void notifyDelegateNotReachable();

  // Reachable unless the reachable flag is clear, or a connection is required
  // off the cellular network and it would not come up on traffic by itself.
  static bool isReachable(uint32_t flags);
  static std::string describeFlags(uint32_t flags);

 private:
  ARNetworkReachabilityWrapper() = default;

  std::string hostname_;
  std::unique_ptr<Reachability> reachability_;
  ARNetworkReachabilityDelegate* delegate_ = nullptr;
  // Cleared when unscheduled or destroyed, so a queued probe does nothing.
  std::shared_ptr<bool> scheduled_;
};

class AdRotorConfigStore : public ARNetworkReachabilityDelegate {
 public:
  static AdRotorConfigStore& sharedStore();
  // Replaces the shared store (when one exists) with a new, empty one.
  static void resetStore();
  ~AdRotorConfigStore() override;

  // The cached configuration of the key, or a new fetch.
  std::shared_ptr<AdRotorConfig> getConfigDelegate(const std::string& appKey, AdRotorConfigDelegate* delegate);
  // Always a new fetch; empty while another fetch runs (or when it could not start).
  std::shared_ptr<AdRotorConfig> fetchConfigDelegate(const std::string& appKey, AdRotorConfigDelegate* delegate);

  void reachabilityBecameReachable(ARNetworkReachabilityWrapper* reachability) override;
  void reachabilityNotReachable(ARNetworkReachabilityWrapper* reachability) override;

  // Seconds between probes while the configuration host is unreachable.
  static constexpr double kRecheckSeconds = 10.0;

  bool isFetching() const { return fetchingConfig_ != nullptr; }

 private:
  AdRotorConfigStore() = default;
  bool checkReachability();
  void startFetchingAssumingReachable();
  void connectionDidFinish(const rotor::FetchResponse& response);
  void finishedFetching();
  void failedFetchingWithError(const platform::Error& error);

  std::map<std::string, std::shared_ptr<AdRotorConfig>> configs_;
  std::shared_ptr<AdRotorConfig> fetchingConfig_;
  std::unique_ptr<ARNetworkReachabilityWrapper> reachability_;
  std::shared_ptr<rotor::Fetch> connection_;
};
