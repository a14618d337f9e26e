#pragma once
// What every request shares (one copy for the process).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/GH_HTTPRequest.h"
#include "platform/foundation/value.h"
#include "platform/net/reachability.h"
#include "platform/runloop/threads.h"

namespace gh_http {

// A fresh path in the temporary folder for a body or download on its way.
std::string uniqueTemporaryPath();

struct ClassState {
  std::mutex classLock;  // network thread, user agent
  std::shared_ptr<platform::RunLoop> networkLoop;  // a test's stand-in
  std::shared_ptr<platform::RunLoop> threadLoop;   // the network thread's
  // Stopped and joined at exit (libraries' own clean-up, OpenSSL's, must not
  // run while it may still hold their state) or by freeThread.
  struct NetworkThread {
    std::atomic<bool> stopping{false};
    bool bodyDone = false;  // under classLock
    std::condition_variable ended;
  };
  std::thread networkThread;
  std::shared_ptr<NetworkThread> networkThreadState;
  std::optional<std::string> userAgent;
  std::shared_ptr<GH_CacheDelegate> defaultCache;
  double defaultTimeOut = 10.0;

  std::recursive_mutex connectionsLock;  // pool, counters, queue
  std::unique_ptr<std::vector<std::shared_ptr<platform::Dictionary>>> pool =
      std::make_unique<std::vector<std::shared_ptr<platform::Dictionary>>>();
  std::unique_ptr<platform::OperationQueue> queue;
  long nextConnectionNumber = 0;
  long nextRequestID = 0;
  long runningRequestCount = 0;

  std::mutex bandwidthLock;
  std::unique_ptr<std::vector<unsigned long>> bandwidthHistory = std::make_unique<std::vector<unsigned long>>();
  unsigned long maxBandwidthPerSecond = 0;
  unsigned long bandwidthUsedInLastSecond = 0;
  unsigned long averageBandwidthUsedPerSecond = 0;
  double bandwidthMeasurementDate = 0;
  double throttleWakeUpTime = 0;
  bool isBandwidthThrottled = false;
  bool shouldThrottleBandwidthForWWANOnly = false;

  // The internet connection watched while WWAN-only throttling is on, and the
  // observer of its change notification.
  std::mutex reachabilityLock;
  std::unique_ptr<platform::net::NetworkReachability> reachability;
  uint64_t reachabilityObserver = 0;

  // Credentials that worked this session (a server's and a proxy's); the
  // authentication object that went with them is kept beside.
  struct SessionCredentials {
    platform::Dictionary credentials;  // "Username", "Password"
    std::string url;                   // server entries
    std::string host;                  // proxy entries
    int port = 0;
    std::string scheme;
    std::optional<std::string> realm;
    std::shared_ptr<platform::net::HttpAuthentication> authentication;
  };
  std::recursive_mutex sessionCredentialsLock;
  std::vector<SessionCredentials> sessionCredentials, sessionProxyCredentials;
  // Serialises deciding where credentials come from, between requests.
  std::recursive_mutex delegateAuthenticationLock;

  std::recursive_mutex cookieLock;
  std::unique_ptr<std::vector<GH_HTTPCookie>> sessionCookies;
};

ClassState& classState();
// The network thread's loop (or a test's stand-in) when there is one; none is made.
std::shared_ptr<platform::RunLoop> existingNetworkLoop();
double now();

// The platform's string-encoding number for an IANA charset name, when known.
std::optional<unsigned> encodingForIANACharset(const std::string& name);

}  // namespace gh_http
