#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: it answers GET requests from a
// table of canned replies and records every request it sees.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace peers {

class HttpPeer {
 public:
  struct Request {
    std::string method;
    std::string path;
    // The query as sent (still percent-encoded), without the '?'.
    std::string query;
    // The query's parameters, decoded.
    std::multimap<std::string, std::string> params;
  };
  struct Reply {
    int status = 200;
    std::string body;
    // Held back until the peer is destroyed: lets a client's time-out fire.
    bool stall = false;
  };

  // Starts listening on an unused loopback port.
  HttpPeer();
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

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
  std::unique_ptr<Impl> impl_;
};

}  // namespace peers
