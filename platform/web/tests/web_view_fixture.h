#pragma once
// What the web view's tests share: a delegate that records what it is told,
// and a hook that answers "test://" requests from a table.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/web/subresource_hooks.h"
#include "platform/web/web_view.h"

namespace web_test {

using namespace platform;
using namespace platform::web;

// Turns the main loop until `done` holds, also when what it watches (a hook
// on its worker thread) changes without waking the loop.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i)
    if (RunLoop::main().runUntil(done, 0.005)) return true;
  return done();
}

struct Recorder : WebViewDelegate {
  std::vector<std::string> events;
  std::vector<std::pair<std::string, NavigationType>> asked;
  std::vector<Error> errors;
  int finished = 0;
  // Requests whose URL starts with this are refused.
  std::string refusePrefix = "cmd:";

  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const net::URLRequest& r, NavigationType t) override {
    asked.emplace_back(r.url, t);
    events.push_back("ask " + r.url + " " + std::to_string(static_cast<int>(t)));
    return r.url.rfind(refusePrefix, 0) != 0;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override {
    events.push_back("finish");
    ++finished;
  }
  void webViewDidFailLoadWithError(WebView&, const Error& e) override {
    events.push_back("fail " + std::to_string(e.code));
    errors.push_back(e);
  }
  int ended() const { return finished + static_cast<int>(errors.size()); }
};

// Answers "test://" requests from a table; "test://stall/..." never answers.
class TableHook : public SubresourceHook {
 public:
  std::map<std::string, std::string> bodies;
  std::vector<std::string> referers;
  bool canHandleRequest(const net::URLRequest& r) override { return r.url.rfind("test://", 0) == 0; }
  std::variant<SubresourceAnswer, Error> load(const net::URLRequest& r) override {
    std::unique_lock<std::mutex> lock(mu_);
    referers.push_back(r.headers.get("Referer"));
    if (r.url.rfind("test://stall/", 0) == 0) released_.wait(lock, [&] { return released; });
    auto it = bodies.find(r.url);
    if (it == bodies.end()) return net::urlError(net::kURLErrorResourceUnavailable, "none");
    SubresourceAnswer a;
    a.response.url = r.url;
    a.response.statusCode = 200;
    a.body.assign(it->second.begin(), it->second.end());
    return a;
  }
  // How many loads have started: read while loads run on the loading thread.
  size_t started() {
    std::lock_guard<std::mutex> lock(mu_);
    return referers.size();
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released = true;
    released_.notify_all();
  }
  bool released = false;

 private:
  std::mutex mu_;
  std::condition_variable released_;
};

}  // namespace web_test
