#pragma once
// The HTTP client's fake server: each path answers from a script (status,
// headers, body, chunked, gzip, delays, a stall, a dropped connection,
// keep-alive or not, entity tags, byte ranges). It records every request and
// checks what it can of it: a body sent as gzip must inflate, If-None-Match
// and Range must follow their grammar (RFC 7232, RFC 7233), else 400.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/peer_host.h"
#include "tests/peers/service_peer.h"

namespace peers {

class HttpClientPeer : public ServicePeer {
 public:
  struct Script {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    bool chunked = false;    // sent with chunked transfer coding, in pieces of chunkSize
    size_t chunkSize = 1000;
    bool gzip = false;       // body sent gzip-compressed with "Content-Encoding: gzip"
    int delayMs = 0;         // real time before answering
    bool stall = false;      // no answer until released or the peer stops
    bool reset = false;      // the connection drops after half the body
    size_t stallAfterBytes = 0;  // >0: a request without Range gets this much, then nothing until released
    bool keepAlive = true;   // false: "Connection: close"
    // Sent as "ETag"; a request whose If-None-Match names it (or "*") gets 304.
    std::string etag = {};
    // Honours "Range: bytes=first-[last]" with 206 and Content-Range; when
    // false the header is ignored, as many servers do.
    bool ranges = false;
    // Demands credentials: "Basic" (RFC 7617), "Digest" (RFC 7616, MD5,
    // qop "auth") or "NTLM" (MS-NLMP, NTLMv2 answers, on one connection,
    // for `domain`); as a proxy (407, Proxy-Authorization) when `proxy`, and
    // then only requests sent through a proxy (absolute-form) are accepted.
    struct Auth {
      std::string scheme = "Basic";
      std::string user, password;
      std::string realm = "peer";
      bool proxy = false;
      std::string domain = "PEERDOM";
    };
    std::optional<Auth> auth = {};
  };
  struct Received {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;          // as the server library hands it over
    std::string inflatedBody;  // the body after "Content-Encoding: gzip" is undone
    int remotePort = 0;        // the client's side of the connection
    bool bodyValid = true;     // false when a gzip body did not inflate
    bool headersValid = true;  // false when If-None-Match or Range broke their grammar
    bool viaProxy = false;     // sent in absolute-form, as to a proxy
    std::string target;        // the request-target as received
    bool authorized = false;   // credentials given and right
  };

  HttpClientPeer();
  ~HttpClientPeer() override;

  std::string name() const override { return "http-client"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string&) const override { return {}; }

  // Paths without a script answer 200 with the request's body (inflated) echoed back.
  void setScript(const std::string& path, Script script);
  void releaseStalled();
  std::vector<Received> received() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// One HttpClientPeer served on an unused loopback port (tests and benchmarks);
// stalled answers are let go before the server stops.
class HttpClientPeerServer {
 public:
  HttpClientPeerServer() : host_(peer_) {}
  ~HttpClientPeerServer() { peer_.releaseStalled(); }
  HttpClientPeer& peer() { return peer_; }
  int port() const { return host_.port(); }
  std::string baseURL() const { return host_.baseURL(); }

 private:
  HttpClientPeer peer_;
  PeerHost host_;
};

}  // namespace peers
