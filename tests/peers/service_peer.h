#pragma once
// The shape every fake server takes, so that tests can run one alone and the
// `service_peers` program can serve them all from one process.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace peers {

// One JSON object a line, one line per request a peer received: method, path,
// headers, body size and what the peer checked ("checks": {...}).
class RequestLog {
 public:
  using Sink = std::function<void(const std::string& jsonLine)>;
  void setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mu_);
    sink_ = std::move(sink);
  }
  void write(const std::string& jsonLine) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(jsonLine);
    if (sink_) sink_(jsonLine);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  Sink sink_;
  std::vector<std::string> lines_;
};

class ServicePeer {
 public:
  virtual ~ServicePeer() = default;
  // Short and unique ("analytics", "leaderboard", ...).
  virtual std::string name() const = 0;
  // Adds this peer's routes to `server`; every request handled is written to `log`.
  virtual void mount(httplib::Server& server, RequestLog& log) = 0;
  // The "--name=value" settings that point `bowling` at this peer when it is
  // served at `baseURL` ("http://127.0.0.1:<port>").
  virtual std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const = 0;
  // The host is about to stop: answers the peer holds back without end must go now.
  virtual void stop() {}
};

}  // namespace peers
