#include "tests/peers/http_peer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace peers {

struct HttpPeer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable released;
  bool stopping = false;
  std::map<std::string, Reply> replies;
  std::vector<Request> requests;
};

HttpPeer::HttpPeer() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.method = req.method;
    seen.path = req.path;
    const size_t q = req.target.find('?');
    if (q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) seen.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) seen.headers.emplace_back(k, v);
    seen.body = req.body;
    Reply reply{404, "", false};
    {
      std::unique_lock<std::mutex> lock(impl->mu);
      impl->requests.push_back(seen);
      if (auto it = impl->replies.find(req.path); it != impl->replies.end()) reply = it->second;
      if (reply.stall) impl->released.wait(lock, [impl] { return impl->stopping; });
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.headers.emplace(k, v);
    res.set_content(reply.body, reply.contentType);
  };
  impl->server.Get(R"(.*)", handler);
  impl->server.Post(R"(.*)", handler);
  impl->server.Put(R"(.*)", handler);
  impl->server.Delete(R"(.*)", handler);
  impl->server.Patch(R"(.*)", handler);
  // One request per connection: an idle kept-alive connection would hold up the destructor.
  impl->server.set_keep_alive_max_count(1);
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("HttpPeer: cannot listen on 127.0.0.1");
  // The socket already listens: connections made before the loop starts wait in its backlog.
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() only reaches a running loop: wait for it, so the destructor cannot hang.
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpPeer::~HttpPeer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpPeer::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return "";
}

int HttpPeer::port() const { return impl_->port; }

std::string HttpPeer::baseURL() const { return "http://" + hostAndPort(); }

std::string HttpPeer::hostAndPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }

void HttpPeer::setReply(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replies[path] = std::move(reply);
}

std::vector<HttpPeer::Request> HttpPeer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

}  // namespace peers
