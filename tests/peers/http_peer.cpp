/*
 * Answers any path for GET, POST, PUT, DELETE and PATCH from a table of canned replies keyed by
 * exact path, recording each request before it answers. setReply, requests and the handler share
 * Impl under one mutex, and the handler holds Impl by shared_ptr. A stalled reply waits until the
 * destructor sets stopping and wakes it; the destructor then drops the owned host, if there is
 * one.
 */
#include "tests/peers/http_peer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/peers/peer_host.h"
#include "tests/peers/request_line.h"

namespace peers {

struct HttpPeer::Impl {
  std::unique_ptr<PeerHost> host;
  mutable std::mutex mu;
  std::condition_variable released;
  bool stopping = false;
  std::map<std::string, Reply> replies;
  std::vector<Request> requests;
};

// Leaves host empty, so port() is 0 and the peer serves only where some other host mounts it.
HttpPeer::HttpPeer(MountOnly) : impl_(std::make_shared<Impl>()) {}

// Impl is built in the initializer list before the host is made from *this.
HttpPeer::HttpPeer() : impl_(std::make_shared<Impl>()) { impl_->host = std::make_unique<PeerHost>(*this); }

void HttpPeer::mount(httplib::Server& server, RequestLog& log) {
  std::shared_ptr<Impl> impl = impl_;
  auto handler = [impl, &log](const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.method = req.method;
    seen.path = req.path;
    const size_t q = req.target.find('?');
    if (q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) seen.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) seen.headers.emplace_back(k, v);
    seen.body = req.body;
    log.write(requestLine("http-canned", req, {}));
    // Unknown paths get 404 with an empty text/plain body.
    Reply reply{404, "", false};
    {
      std::unique_lock<std::mutex> lock(impl->mu);
      impl->requests.push_back(seen);
      if (auto it = impl->replies.find(req.path); it != impl->replies.end()) reply = it->second;
      // Replies are looked up by path alone, without the query. The stall releases the lock until
      // the destructor runs.
      if (reply.stall) impl->released.wait(lock, [&] { return impl->stopping; });
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.headers.emplace(k, v);
    res.set_content(reply.body, reply.contentType);
  };
  server.Get(R"(.*)", handler);
  server.Post(R"(.*)", handler);
  server.Put(R"(.*)", handler);
  server.Delete(R"(.*)", handler);
  server.Patch(R"(.*)", handler);
}

HttpPeer::~HttpPeer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  // Stalls are released before the host is reset, so handlers waiting here do not hold up the
  // host's shutdown.
  impl_->host.reset();
}

std::string HttpPeer::Request::header(const std::string& name) const {
  // Compares names without case, and the first match wins. An absent header and a header sent
  // empty both give "".
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return "";
}

int HttpPeer::port() const { return impl_->host ? impl_->host->port() : 0; }

std::string HttpPeer::baseURL() const { return "http://" + hostAndPort(); }

std::string HttpPeer::hostAndPort() const { return "127.0.0.1:" + std::to_string(port()); }

void HttpPeer::setReply(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replies[path] = std::move(reply);
}

std::vector<HttpPeer::Request> HttpPeer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

}  // namespace peers
