#pragma once
// The one queue of engagement API requests: one request in flight, each signed
// as it starts; reliable requests go through the request store first, so they
// survive failures and restarts, and the store drains whenever the connection
// is up. Runs on the thread that made it (the HTTP client's network thread).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engagement/KDReachability.h"
#include "http/GH_HTTPRequest.h"
#include "platform/foundation/value.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/threads.h"

class KDRequestQueue;

// The object that asked for a request: its callbacks are named in the request's
// user data ("_success", "_failure").
class KDRequestSender {
 public:
  virtual ~KDRequestSender() = default;
  // Runs the callback of that name with the request; false when there is none.
  virtual bool performRequestCallback(const std::string& selector, const std::shared_ptr<GH_HTTPRequest>& request) = 0;
};

// Every operation is optional; an empty answer means "does not answer".
class KDRequestQueueDelegate {
 public:
  virtual ~KDRequestQueueDelegate() = default;
  virtual void requestQueueDidTransitionToNetworkState(KDRequestQueue*, int32_t /*state*/) {}
  virtual void requestQueueDidTransitionToQueueState(KDRequestQueue*, int32_t /*state*/) {}
  virtual std::optional<bool> requestQueueShouldReconnect(KDRequestQueue*) { return std::nullopt; }
  virtual std::optional<bool> requestQueueShouldSendRequest(KDRequestQueue*, GH_HTTPRequest*) { return std::nullopt; }
  virtual void requestQueueWillSendRequest(KDRequestQueue*, GH_HTTPRequest*) {}
  virtual void requestQueueDidSendRequest(KDRequestQueue*, GH_HTTPRequest*) {}
};

class KDRequestQueue : private GH_HTTPRequestDelegate {
 public:
  enum : int32_t { QueueIdle = 0, QueueRunning = 1, QueueSuspended = 2 };
  enum : int32_t { NetworkOffline = 0, NetworkConnecting = 1, NetworkOnline = 2 };

  KDRequestQueue();
  ~KDRequestQueue() override;
  KDRequestQueue(const KDRequestQueue&) = delete;
  KDRequestQueue& operator=(const KDRequestQueue&) = delete;

  int32_t queueState() const;
  int32_t networkState() const;
  KDRequestQueueDelegate* delegate() const { return delegate_; }
  void setDelegate(KDRequestQueueDelegate* d) { delegate_ = d; }
  std::shared_ptr<GH_HTTPRequest> currentRequest() const;
  // Unreliable requests waiting for the one in flight.
  size_t pendingCount() const;

  // The entry point of every API call. `sender` is not retained; call
  // forgetSender() before it goes away.
  void sendRequestWithDelegateUrlMethodParametersCallbackDataSuccessCallbackFailureCallbackReliable(
      KDRequestSender* sender, const std::string& url, const std::string& method, const platform::Value& parameters,
      const platform::Dictionary& callbackData, const std::optional<std::string>& successCallback,
      const std::optional<std::string>& failureCallback, bool reliable);
  void forgetSender(KDRequestSender* sender);

  // What a JSON reply of the API asks of the SDK (forecast, logging switch,
  // install attribution); anything else in it is ignored.
  static void applyJSONApiReply(const platform::Value& reply);

  void suspend();
  void reconnect();
  bool makeNextRequest();
  void reachabilityChanged();

 private:
  void requestFinished(GH_HTTPRequest* request) override { processRequestSuccess(request); }
  void requestFailed(GH_HTTPRequest* request) override { processRequestFailure(request); }

  void sendRequestWithDelegate(const std::shared_ptr<GH_HTTPRequest>& request);
  void processRequestSuccess(GH_HTTPRequest* request);
  void processRequestFailure(GH_HTTPRequest* request);
  void processRequestCallback(const std::shared_ptr<GH_HTTPRequest>& request, const char* key);
  void parseApiRequestResponse(GH_HTTPRequest& request);
  void handleJSONApiResponse(GH_HTTPRequest& request);
  bool makeNextRequest(bool fromStore);
  void setQueueState(int32_t state);
  void setNetworkState(int32_t state);
  // Wakes the queue when the first request waiting out a back-off is due.
  void scheduleRetry();
  // A reliable request the store could not take (a disabled store) is kept
  // here instead, under the store's rules: sent again after a transport
  // failure once the network is back, and after a back-off when the server
  // asks to come back later, at most the store's number of tries.
  struct HeldRequest {
    std::string id;
    std::shared_ptr<GH_HTTPRequest> blueprint;  // as made, before it was signed
    int attempts = 0;                           // refusals so far
    double due = 0;                             // wall seconds
    bool queued = true;                         // in flight or waiting its turn
  };
  void holdUnstored(const std::string& id, const std::shared_ptr<GH_HTTPRequest>& request);
  std::deque<HeldRequest>::iterator findHeld(const std::string& id);
  std::shared_ptr<GH_HTTPRequest> nextDueHeld();

  // Let go of while the queue calls up (its delegate, a sender, the session):
  // the session's lock always comes before the queue's.
  mutable platform::CallOutMutex mu_;
  int32_t queueState_ = QueueIdle;
  int32_t networkState_ = NetworkOffline;
  KDRequestQueueDelegate* delegate_ = nullptr;
  std::shared_ptr<GH_HTTPRequest> currentRequest_;
  bool inFlight_ = false;
  std::map<std::string, KDRequestSender*> senderStore_;
  std::deque<std::shared_ptr<GH_HTTPRequest>> pending_;
  std::deque<HeldRequest> held_;
  std::unique_ptr<KDReachability> reachability_;
  uint64_t observer_ = 0;
  std::shared_ptr<platform::RunLoop> loop_;
  std::shared_ptr<platform::Timer> retryTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
