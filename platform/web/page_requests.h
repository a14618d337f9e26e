#pragma once
// A page's XMLHttpRequests, through the URL loader: http and https (a local
// page may also read files of its own folder), held to the page's origin. A
// request to another origin goes out only when it is a simple one (GET, HEAD
// or POST with plain headers, no preflight needed) and its answer is handed
// to the page only when the server allows the page's origin
// (Access-Control-Allow-Origin); cookies go along to the page's own origin,
// or elsewhere when the page asks (withCredentials) and the server allows it.
// Bounds: requests in flight, the body sent, the answer taken, the time.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::web {

struct PageRequest {
  std::string method = "GET";
  std::string url;  // absolute
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  double timeoutSeconds = 0;  // 0: only the loader's own bounds
  bool withCredentials = false;
};

struct PageResponse {
  enum class End { Load, Error, Timeout };
  End end = End::Error;
  long status = 0;
  std::string statusText;
  std::string url;
  // The answer's headers the page may read (names in lower case).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Why an Error ended it, for the log (empty for a plain network failure).
  std::string refusal;
};

class FetchBudget;

class PageRequests {
 public:
  // The answers' bytes count against the page's `budget` too, when given.
  explicit PageRequests(std::string pageURL, std::shared_ptr<FetchBudget> budget = nullptr);
  ~PageRequests();
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;

  // Starts request `id`; `done` runs once on this thread's run loop, on a
  // later turn, unless the request is cancelled first. False (and `done` never
  // runs) when the page already has kMaxPageRequests in flight.
  bool start(int id, PageRequest request, std::function<void(PageResponse)> done);
  void cancel(int id);
  void cancelAll();
  size_t inFlight() const { return loads_.size(); }

  struct Load;

 private:
  std::string pageURL_;
  std::string origin_;
  std::shared_ptr<FetchBudget> budget_;
  std::map<int, std::shared_ptr<Load>> loads_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::web
