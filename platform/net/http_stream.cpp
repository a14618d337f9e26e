#include "platform/net/http_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/net/curl_support.h"
#include "platform/net/http_get.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"

namespace platform::net {
namespace {

// Easy handles of idle persistent connections, by connection id. A handle in
// use is out of the pool, so one id serves one exchange at a time.
// Never destroyed: the transfer threads may still use it during exit, and
// the handles in it are freed by the exit clean-up below.
std::mutex gPoolMu;
std::map<long, CURL*>& pool() {
  static auto* p = new std::map<long, CURL*>();
  return *p;
}

// No certificate file is anywhere near this.
constexpr std::streamsize kMaxCertificateFileBytes = 1 << 20;

// The PEM texts of the files, in order, as one chain; empty when one cannot be read.
std::string certificateChainPEM(const std::vector<std::string>& paths) {
  std::string chain;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(kMaxCertificateFileBytes) + 1, '\0');
    in.read(text.data(), kMaxCertificateFileBytes + 1);
    if (!in.eof() || in.gcount() > kMaxCertificateFileBytes) return {};
    text.resize(static_cast<size_t>(in.gcount()));
    chain += text;
    chain += '\n';
  }
  return chain;
}

CURL* takeHandle(long id) {
  if (id != 0) {
    std::lock_guard<std::mutex> lock(gPoolMu);
    auto it = pool().find(id);
    if (it != pool().end()) {
      CURL* h = it->second;
      pool().erase(it);
      curl_easy_reset(h);  // keeps the live connection
      return h;
    }
  }
  return curl_easy_init();
}

void giveBack(long id, CURL* h) {
  if (id == 0) {
    curl_easy_cleanup(h);
    return;
  }
  std::lock_guard<std::mutex> lock(gPoolMu);
  auto [it, inserted] = pool().emplace(id, h);
  if (!inserted) curl_easy_cleanup(h);
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Received body bytes not yet read, past which the transfer waits for the reader.
constexpr size_t kMaxUnreadBytes = 4u << 20;

bool hasHeader(const HeaderList& headers, const char* name) {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name) == 0) return true;
  return false;
}

}  // namespace

struct HttpReadStream::State {
  HttpRequestMessage message;
  HttpBodyReader bodyReader;
  uint64_t bodyLength = 0;
  HttpSSLSettings ssl;
  std::optional<HttpProxySettings> proxy;
  std::vector<HttpNTLMCredentials> ntlm;
  long connectionId = 0;

  mutable std::mutex mu;
  std::function<void(Event)> client;
  std::shared_ptr<RunLoop> loop;
  Status status = Status::NotOpen;
  std::string buffer;  // received, unread body bytes
  size_t readPos = 0;
  std::condition_variable drained;  // the reader took bytes, or the exchange stopped
  bool bytesEventPending = false;
  bool receivingPaused = false;
  HttpResponseHead partialHead;
  std::optional<HttpResponseHead> head;
  std::optional<Error> error;
  std::atomic<bool> aborted{false};
  std::atomic<bool> requestSent{false};
  std::atomic<uint64_t> bodySent{0};

  // Posts an event to the client's loop; delivered only while the client is set.
  void post(Event e, const std::shared_ptr<State>& self) {
    std::shared_ptr<RunLoop> l;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!client || !loop) return;
      if (e == HasBytesAvailable) {
        if (bytesEventPending) return;
        bytesEventPending = true;
      }
      l = loop;
    }
    l->post([self, e] {
      std::function<void(Event)> c;
      {
        std::lock_guard<std::mutex> lock(self->mu);
        if (e == HasBytesAvailable) self->bytesEventPending = false;
        if (self->aborted) return;
        c = self->client;
      }
      if (c) c(e);
    });
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const size_t n = size * count;
    if (s->aborted) return 0;
    std::string line = trim(std::string(data, n));
    std::lock_guard<std::mutex> lock(s->mu);
    if (line.rfind("HTTP/", 0) == 0) {
      s->partialHead = HttpResponseHead{};
      s->partialHead.statusLine = line;
      const size_t sp = line.find(' ');
      s->partialHead.version = line.substr(0, sp);
      if (sp != std::string::npos) s->partialHead.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
    } else if (line.empty()) {
      // 1xx heads are interim; the final head is the one the caller sees.
      if (s->partialHead.status >= 200) s->head = s->partialHead;
    } else {
      const size_t colon = line.find(':');
      if (colon != std::string::npos)
        s->partialHead.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    return n;
  }

  std::shared_ptr<State> selfForCallbacks;  // set while the transfer runs

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const size_t n = size * count;
    if (s->aborted) return 0;
    {
      std::unique_lock<std::mutex> lock(s->mu);
      // A reader slower than the network holds the transfer back.
      while (!s->aborted && (s->buffer.size() - s->readPos >= kMaxUnreadBytes ||
                             (s->receivingPaused && s->buffer.size() > s->readPos)))
        s->drained.wait_for(lock, std::chrono::milliseconds(100));
      if (s->aborted) return 0;
      if (s->readPos > 0 && s->readPos == s->buffer.size()) {
        s->buffer.clear();
        s->readPos = 0;
      }
      s->buffer.append(data, n);
    }
    s->post(HasBytesAvailable, s->selfForCallbacks);
    return n;
  }

  static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    if (s->aborted) return CURL_READFUNC_ABORT;
    // The caller's reader: what it throws must not cross libcurl, it fails the exchange.
    long n = -1;
    try {
      n = s->bodyReader(reinterpret_cast<uint8_t*>(buffer), size * count);
    } catch (...) {
    }
    if (n < 0) return CURL_READFUNC_ABORT;
    s->bodySent += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }

  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<State*>(user)->aborted ? 1 : 0;
  }

  static int onDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) static_cast<State*>(user)->requestSent = true;
    return 0;
  }

  void run(const std::shared_ptr<State>& self) {
    CURL* h = takeHandle(connectionId);
    selfForCallbacks = self;
    curl_easy_setopt(h, CURLOPT_URL, message.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 262144L);  // fewer, larger hand-overs for big bodies
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     message.version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, connectionId == 0 ? 1L : 0L);
    if (message.method == "HEAD")
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (message.method != "GET" || bodyReader)
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, message.method.c_str());
    if (bodyReader) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &State::onRead);
      curl_easy_setopt(h, CURLOPT_READDATA, this);
    }
    // Only the caller's headers go out: none of libcurl's own defaults.
    curl_slist* list = nullptr;
    for (const auto& [k, v] : message.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
    for (const char* name : {"Accept", "Expect", "Content-Type"})
      if (!hasHeader(message.headers, name)) list = curl_slist_append(list, (std::string(name) + ":").c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &State::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &State::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &State::onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, ssl.validatesCertificateChain && !ssl.allowsAnyRoot ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, ssl.checksPeerName && ssl.validatesCertificateChain ? 2L : 0L);
    // The client identity (its key inside) and the further certificates of its
    // chain, all sent when the server asks. Set every time: a pooled handle
    // keeps what an earlier exchange set.
    const std::string chain = ssl.certificates.size() > 1 ? certificateChainPEM(ssl.certificates) : std::string();
    const char* identity = ssl.certificates.empty() ? nullptr : ssl.certificates.front().c_str();
    curl_easy_setopt(h, CURLOPT_SSLCERT, chain.empty() ? identity : nullptr);
    curl_easy_setopt(h, CURLOPT_SSLKEY, identity);
    if (chain.empty()) {
      curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, nullptr);
    } else {
      curl_blob blob{const_cast<char*>(chain.data()), chain.size(), CURL_BLOB_COPY};
      curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &blob);
    }
    if (proxy) {
      curl_easy_setopt(h, CURLOPT_PROXY, proxy->host.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy->port));
      curl_easy_setopt(h, CURLOPT_PROXYTYPE,
                       proxy->type == HttpProxySettings::Type::SOCKS ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP);
    } else {
      curl_easy_setopt(h, CURLOPT_PROXY, "");  // the client chooses proxies itself
    }
    for (const auto& c : ntlm) {
      curl_easy_setopt(h, c.proxy ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, CURLAUTH_NTLM);
      curl_easy_setopt(h, c.proxy ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, c.user.c_str());
      curl_easy_setopt(h, c.proxy ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, c.password.c_str());
    }

    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(list);
    // A stopped exchange leaves its connection in no state to be used again.
    if (aborted)
      curl_easy_cleanup(h);
    else
      giveBack(connectionId, h);
    selfForCallbacks.reset();
    if (aborted) return;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (rc == CURLE_OK) {
        status = Status::AtEnd;
        if (!head) head = partialHead;
      } else {
        status = Status::Error;
        error = urlError(detail::urlErrorCodeFor(rc), curl_easy_strerror(rc));
      }
    }
    post(rc == CURLE_OK ? EndEncountered : ErrorOccurred, self);
  }

  // The exchange could not run at all (what it threw): the client hears an error.
  void failed(const std::shared_ptr<State>& self, const std::string& why) {
    selfForCallbacks.reset();
    {
      std::lock_guard<std::mutex> lock(mu);
      status = Status::Error;
      error = urlError(kURLErrorUnknown, why);
    }
    post(ErrorOccurred, self);
  }
};

namespace {

// Long-lived threads for the blocking transfers: a stream waits for a free
// one instead of paying for a new thread per exchange; the pool grows when
// more streams wait than threads are idle, so a stalled exchange never holds
// up another. At exit, transfers under way are stopped (their handles freed)
// and the threads joined, each given a bounded time: one stuck in a caller's
// body reader is left behind rather than holding the exit.
class TransferThreads {
 public:
  using StatePtr = std::shared_ptr<HttpReadStream::State>;

  // False once the process is exiting: the stream is not started.
  bool submit(StatePtr s) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(s));
    if (queue_.size() > static_cast<size_t>(idle_)) {
      workers_.emplace_back();
      Worker* w = &workers_.back();
      w->thread = std::thread([this, w] { loop(w); });
    } else {
      cv_.notify_one();
    }
    return true;
  }

  void stop() {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    for (HttpReadStream::State* s : running_) {
      std::lock_guard<std::mutex> sl(s->mu);
      s->aborted = true;
      s->drained.notify_all();
    }
    std::deque<StatePtr> unstarted;
    unstarted.swap(queue_);
    cv_.notify_all();
    // libcurl looks at the abort flag at least once a second, even on a silent connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (Worker& w : workers_) {
      if (ended_.wait_until(lock, deadline, [&w] { return w.ended; })) {
        lock.unlock();
        w.thread.join();
        lock.lock();
      } else {
        w.thread.detach();
      }
    }
    lock.unlock();
    closeIdleHttpConnections();
  }

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;
  };

  void loop(Worker* w) {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) break;
      StatePtr s = std::move(queue_.front());
      queue_.pop_front();
      running_.insert(s.get());
      lock.unlock();
      // What one exchange throws fails it, not this thread.
      try {
        s->run(s);
      } catch (const std::exception& e) {
        s->failed(s, e.what());
      } catch (...) {
        s->failed(s, "the exchange failed");
      }
      lock.lock();
      running_.erase(s.get());
      lock.unlock();
      s.reset();  // the stream's last owner may be this thread
      lock.lock();
    }
    w->ended = true;
    ended_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_;
  std::deque<StatePtr> queue_;
  std::set<HttpReadStream::State*> running_;
  std::list<Worker> workers_;
  int idle_ = 0;
  bool stopping_ = false;
};

TransferThreads& transferThreads() {
  static TransferThreads* t = [] {
    auto* threads = new TransferThreads();  // used by other threads until the exit stops it
    std::atexit([] { transferThreads().stop(); });
    return threads;
  }();
  return *t;
}

}  // namespace

HttpReadStream::HttpReadStream(HttpRequestMessage message, HttpBodyReader bodyReader, uint64_t bodyLength)
    : state_(std::make_shared<State>()) {
  state_->message = std::move(message);
  state_->bodyReader = std::move(bodyReader);
  state_->bodyLength = bodyLength;
}

HttpReadStream::~HttpReadStream() { close(); }

void HttpReadStream::setSSLSettings(HttpSSLSettings ssl) { state_->ssl = std::move(ssl); }
void HttpReadStream::setProxy(HttpProxySettings proxy) { state_->proxy = std::move(proxy); }
void HttpReadStream::setNTLMCredentials(HttpNTLMCredentials credentials) {
  state_->ntlm.push_back(std::move(credentials));
}
void HttpReadStream::setPersistentConnection(long id) { state_->connectionId = id; }
long HttpReadStream::connectionId() const { return state_->connectionId; }

void HttpReadStream::setClient(std::function<void(Event)> client, std::shared_ptr<RunLoop> loop) {
  bool pendingBytes = false, ended = false, failed = false;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->client = std::move(client);
    state_->loop = std::move(loop);
    state_->bytesEventPending = false;
    pendingBytes = state_->readPos < state_->buffer.size();
    ended = state_->status == Status::AtEnd;
    failed = state_->status == Status::Error;
  }
  // A stream scheduled again reports what happened while it was not.
  if (pendingBytes) state_->post(HasBytesAvailable, state_);
  if (ended) state_->post(EndEncountered, state_);
  if (failed) state_->post(ErrorOccurred, state_);
}

void HttpReadStream::setReceivingPaused(bool paused) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->receivingPaused = paused;
  state_->drained.notify_all();
}

void HttpReadStream::removeClient() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->client = nullptr;
  state_->loop.reset();
}

bool isHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && (c == 0 || !std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  }
  return true;
}

bool HttpReadStream::open() {
  detail::initCurlOnce();
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->status != Status::NotOpen) return false;
    if (!isFetchableURL(state_->message.url)) {
      state_->status = Status::Error;
      state_->error = urlError(kURLErrorUnsupportedURL, "unsupported URL");
      return false;
    }
    // The method goes out as it stands: anything but a token would write
    // lines of its own into the request head.
    if (!isHttpToken(state_->message.method)) {
      state_->status = Status::Error;
      state_->error = urlError(kURLErrorBadURL, "the request method is not a token");
      return false;
    }
    state_->status = Status::Open;
  }
  if (transferThreads().submit(state_)) return true;
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->status = Status::Error;
  state_->error = urlError(kURLErrorCancelled, "the program is exiting");
  return false;
}

void HttpReadStream::close() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->status == Status::Open) state_->aborted = true;
  state_->drained.notify_all();
  if (state_->status != Status::NotOpen) state_->status = Status::Closed;
  state_->client = nullptr;
  state_->loop.reset();
}

HttpReadStream::Status HttpReadStream::status() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->status;
}

bool HttpReadStream::hasBytesAvailable() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->readPos < state_->buffer.size();
}

long HttpReadStream::read(uint8_t* buffer, size_t maxLength) {
  std::lock_guard<std::mutex> lock(state_->mu);
  const size_t n = std::min(maxLength, state_->buffer.size() - state_->readPos);
  std::memcpy(buffer, state_->buffer.data() + state_->readPos, n);
  state_->readPos += n;
  if (state_->readPos == state_->buffer.size()) {
    state_->buffer.clear();
    state_->readPos = 0;
  }
  state_->drained.notify_all();
  return static_cast<long>(n);
}

size_t HttpReadStream::readAll(std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> lock(state_->mu);
  const size_t n = state_->buffer.size() - state_->readPos;
  const auto* p = reinterpret_cast<const uint8_t*>(state_->buffer.data()) + state_->readPos;
  out->insert(out->end(), p, p + n);
  state_->buffer.clear();
  state_->readPos = 0;
  state_->drained.notify_all();
  return n;
}

std::optional<HttpResponseHead> HttpReadStream::responseHead() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->head;
}

std::optional<Error> HttpReadStream::error() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->error;
}

bool HttpReadStream::requestBytesSent() const { return state_->requestSent; }
uint64_t HttpReadStream::bodyBytesSent() const { return state_->bodySent; }

void closeHttpConnection(long connectionId) {
  CURL* h = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPoolMu);
    auto it = pool().find(connectionId);
    if (it == pool().end()) return;
    h = it->second;
    pool().erase(it);
  }
  curl_easy_cleanup(h);
}

void closeIdleHttpConnections() {
  std::lock_guard<std::mutex> lock(gPoolMu);
  for (auto& [id, h] : pool()) curl_easy_cleanup(h);
  pool().clear();
}

}  // namespace platform::net
