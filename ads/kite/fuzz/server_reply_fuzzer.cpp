// A server's reply, byte for byte: the input is what a loopback server writes
// back before it closes the connection, read as the reply to a cached
// download (the SDK script, pictures) and as an ad reply (twice, the second
// time from the cache where it was kept). Each load ends once, what is kept
// stays within its cap, and a redirect leads nowhere but back to the same
// server.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ads/kite/net/KiteCachedFile.h"
#include "ads/kite/net/KiteURLConnection.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "tests/peers/loopback_socket.h"

namespace {

// Answers every connection with the reply of the input being run.
class Replier {
 public:
  Replier() {
    listener_ = peers::listenOnLoopback(16, &port_);
    if (listener_ < 0) std::abort();
    std::thread([this] { serve(); }).detach();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  void setReply(std::string reply) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = std::move(reply);
  }

 private:
  void serve() {
    for (;;) {
      const int c = accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      timeval wait{1, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      std::string reply;
      {
        std::lock_guard<std::mutex> lock(mu_);
        reply = reply_;
      }
      for (size_t at = 0; at < reply.size();) {
        const ssize_t n = send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      shutdown(c, SHUT_RDWR);
      close(c);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::string reply_;
};

struct Outcome : KiteCachedFileDelegate {
  explicit Outcome(std::string base) : base(std::move(base)) {}
  void cachedFileDownloadDidEnd(KiteCachedFile&) override { ++ends; }
  void cachedFileDownloadDidFail(KiteCachedFile&, const std::optional<platform::Error>&) override { ++ends; }
  // Nothing leaves the machine, wherever the reply points.
  std::optional<platform::Error> cachedFileShouldRedirectToURL(KiteCachedFile&, const std::string& url) override {
    if (url.rfind(base, 0) == 0) return std::nullopt;
    return platform::net::urlError(platform::net::kURLErrorCancelled, "redirect off the machine");
  }
  std::string base;
  int ends = 0;
};

struct AdReply : KiteURLConnectionDelegate {
  explicit AdReply(std::string base) : base(std::move(base)) {}
  std::optional<platform::Error> shouldRedirectToURL(const std::string& url) override {
    if (url.rfind(base, 0) == 0) return std::nullopt;
    return platform::net::urlError(platform::net::kURLErrorCancelled, "redirect off the machine");
  }
  void loadDidReceiveRedirectResponse(const platform::net::URLResponse&) override {}
  bool loadShouldUseCachedResponse(const platform::net::URLResponse&) override { return true; }
  void loadDidFinishBaseURL(const std::string& body, const std::string&) override {
    if (body.size() > KiteURLConnection::kMaxBodyBytes) std::abort();
    ++ends;
  }
  void loadDidFailHttpStatusCode(const std::optional<platform::Error>&, int) override { ++ends; }
  std::string base;
  int ends = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Replier* replier = new Replier;
  replier->setReply(std::string(reinterpret_cast<const char*>(data), size));
  platform::testutil::Sandbox sandbox;
  Outcome outcome(replier->base());
  {
    auto file = KiteCachedFile::initWithDelegateURL(&outcome, replier->base() + "sdk-core-v40.js");
    file->validate();
    if (!platform::RunLoop::main().runUntil([&] { return outcome.ends > 0; }, 20)) std::abort();
    platform::RunLoop::main().runUntil([] { return false; }, 0.01);  // nothing more comes
    if (outcome.ends != 1) std::abort();
    if (auto copy = file->contentAsData(); copy && copy->size() > KiteCachedFile::kMaxBodyBytes) std::abort();
    (void)file->contentAsString();
    (void)file->fileModificationDate();
    (void)file->description();
    file->validateWithCacheBuster();  // asked again, with what was kept
    platform::RunLoop::main().runUntil([&] { return outcome.ends > 1; }, 20);
    file->setDelegate(nullptr);
    file->invalidate();
  }
  for (int round = 0; round < 2; ++round) {
    AdReply reply(replier->base());
    KiteURLConnection connection;
    connection.setAllowCache(true);
    connection.startWithURLForDelegate(replier->base() + "ad/kitekey?x=1", &reply);
    if (!platform::RunLoop::main().runUntil([&] { return reply.ends > 0; }, 20)) std::abort();
    platform::RunLoop::main().runUntil([] { return false; }, 0.01);
    if (reply.ends != 1) std::abort();
    connection.stop();
  }
  if (KiteURLConnection::cacheSize() > KiteURLConnection::kCacheEntries) std::abort();
  return 0;
}
