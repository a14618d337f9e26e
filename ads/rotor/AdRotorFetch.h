#pragma once
// The mediation layer's HTTP GETs: one request in the background, its outcome
// delivered on the main run loop. The time-out runs on the main loop's clock,
// so a virtual clock drives it in tests.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace rotor {

struct FetchResponse {
  // Status of the response; 0 when none came.
  long status = 0;
  platform::Data body;
  // Set when the load failed (no usable response).
  std::optional<platform::Error> error;
};

// A running fetch; cancel() makes sure its callback never runs.
class Fetch {
 public:
  virtual ~Fetch() = default;
  virtual void cancel() = 0;
};

// The platform's default request time-out.
inline constexpr double kDefaultFetchTimeout = 60.0;

// Starts a GET of `url`; `done` runs once on the main run loop (not from
// inside this call), unless the fetch is cancelled first. When
// `acceptStatus` refuses the response's status, the load is cancelled before
// its body and `done` gets that status with no body.
std::shared_ptr<Fetch> startFetch(const std::string& url, double timeoutSeconds,
                                  std::function<void(const FetchResponse&)> done,
                                  std::function<bool(long status)> acceptStatus = nullptr);

// Fuzzers and tests: answers every fetch in place of the network. An answer
// arrives on the main loop's next turn (a refused status without its body, a
// body past the size bound as a failure); none (nullopt) leaves the fetch to
// its time-out. Unset (the default): the network.
using FetchServer = std::function<std::optional<FetchResponse>(const std::string& url)>;
void setFetchServerForTesting(FetchServer server);

}  // namespace rotor
