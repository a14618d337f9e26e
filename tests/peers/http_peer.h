#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: it answers requests of any method
// from a table of canned replies and records every request it sees.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/service_peer.h"

namespace peers {

class HttpPeer : public ServicePeer {
 public:
  struct Request {
    std::string method;
    std::string path;
    // The query as sent (still percent-encoded), without the '?'.
    std::string query;
    // The query's parameters, decoded.
    std::multimap<std::string, std::string> params;
    // Header names as received; look them up with header().
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (any case), or "".
    std::string header(const std::string& name) const;
  };
  struct Reply {
    int status = 200;
    std::string body;
    // Held back until the peer is destroyed: lets a client's time-out fire.
    bool stall = false;
    // Extra header fields ("Location", "Set-Cookie"...); repeated names are sent repeatedly.
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string contentType = "text/plain";
  };

  // Starts listening on an unused loopback port.
  HttpPeer();
  // Only mounted where a host puts it (service_peers); port() is then 0.
  struct MountOnly {};
  explicit HttpPeer(MountOnly);
  ~HttpPeer() override;
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  std::string name() const override { return "http-canned"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string&) const override { return {}; }

  int port() const;
  // "http://127.0.0.1:<port>".
  std::string baseURL() const;
  // "127.0.0.1:<port>".
  std::string hostAndPort() const;

  // The reply for a path; other paths get 404 with an empty body.
  void setReply(const std::string& path, Reply reply);
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace peers
