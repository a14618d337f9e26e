#pragma once
// What the session and the activity layer use of the request queue, the
// request store, the API's URLs and signing, and the download cache. The
// session talks to these through one backend object, so the pieces can be
// swapped (and faked in tests) without touching the session's logic.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class GH_HTTPRequest;

// One API call as the queue takes it.
struct KDApiCall {
  std::string url;
  std::string method;
  platform::Dictionary parameters;
  platform::Dictionary callbackData;
  // Run on the session thread with the finished request (any HTTP status) or
  // the failed one; either may be empty.
  std::function<void(GH_HTTPRequest&)> success;
  std::function<void(GH_HTTPRequest&)> failure;
  // Stored first, sent later from the store.
  bool reliable = false;
};

enum class KDEndpoint { SessionStart, SessionEnd, SessionError, SendEvent, Bug, Install, OptOut };

class KDSessionBackend {
 public:
  virtual ~KDSessionBackend() = default;

  // --- Request queue (made on first use, dropped at clean-up) ---
  virtual void sendRequest(KDApiCall call) = 0;
  // Keeps a reliable call in the store for a later sync without sending it.
  // False when there is no store to keep it in.
  virtual bool storeRequest(const KDApiCall& call) = 0;
  // 0 offline, 1 connecting, 2 online.
  virtual int32_t networkState() const = 0;
  // 0 not reachable, 1 WWAN, 2 WiFi.
  virtual int32_t reachabilityStatus() const = 0;
  virtual void suspendQueue() = 0;
  virtual void dropQueue() = 0;

  // --- Request store ---
  // Stores a new local session with the device data; answers its id.
  virtual std::string createLocalSession(const platform::Dictionary& deviceData) = 0;
  virtual void createServerSession(const std::string& serverId, const std::string& localId) = 0;
  virtual void removeLocalSession(const std::string& localId) = 0;
  // Stamps the end time; true when the current session has nothing left to send.
  virtual bool canEndCurrentSession() = 0;
  virtual void setBatchSize(int32_t size) = 0;
  virtual void freeStore() = 0;
  virtual int32_t queueSize() const = 0;

  // --- URLs and requests ---
  virtual std::string url(KDEndpoint endpoint) const = 0;
  // A request for the URL with form parameters (a POST keeps its body under
  // "_postString" in the user info until it is signed).
  virtual std::shared_ptr<GH_HTTPRequest> requestFor(const std::string& url, const platform::Dictionary& params,
                                                     const std::string& method) = 0;
  virtual void signRequest(GH_HTTPRequest& request) = 0;
  // The signed activity request (a GET of the bug endpoint).
  virtual std::shared_ptr<GH_HTTPRequest> activityRequest() = 0;

  // --- Download cache ---
  // A GET whose answer is kept in the cache, under its own file for the URL.
  virtual std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& url) = 0;
  virtual std::optional<platform::Data> cachedResponseDataForURL(const std::string& url) const = 0;
};
