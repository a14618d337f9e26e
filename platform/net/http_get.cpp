/*
 * Runs one blocking HTTP GET through libcurl and maps the outcome to an HttpResult. The URL is
 * checked first, then an easy handle collects the body through writeBody, capped at kMaxBodyBytes.
 * That handle runs inside a multi handle that is registered with the optional HttpGetCancel, so
 * cancel() can wake its poll. The multi handle is unregistered before it is freed. Only then is
 * the libcurl result turned into a status, or into an error with the body cleared.
 */
#include "platform/net/http_get.h"

#include "platform/net/url.h"

#include "platform/net/curl_support.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace platform::net {
namespace {

struct Sink {
  Data* body;
  bool tooLarge = false;
};

// Returning fewer bytes than offered makes libcurl end the transfer with a write error. tooLarge
// lets httpGet report that as a size error. Example: 8 MiB minus 100 bytes already held, plus a
// 200-byte chunk, is refused.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink.body->size() + n > kMaxBodyBytes) {
    sink.tooLarge = true;
    return 0;  // aborts the transfer
  }
  sink.body->insert(sink.body->end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
  return n;
}

Error makeError(long code, const std::string& description) { return urlError(code, description); }

}  // namespace

bool isFetchableURL(const std::string& url) {
  const std::string scheme = urlSchemeLowered(url);
  if (scheme != "http" && scheme != "https") return false;
  if (url.compare(scheme.size() + 1, 2, "//") != 0 || scheme.size() + 3 >= url.size()) return false;
  // No control characters or spaces: they would change the request line.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// Waking each registered multi handle makes a pending curl_multi_poll return at once, instead of
// after up to a second.
void HttpGetCancel::cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_ = true;
  for (void* multi : waiting_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool HttpGetCancel::cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelled_;
}

HttpResult httpGet(const std::string& url, double timeoutSeconds, HttpGetCancel* cancel) {
  HttpResult result;
  if (cancel && cancel->cancelled()) {
    result.error = makeError(kURLErrorCancelled, "cancelled");
    return result;
  }
  if (!isFetchableURL(url)) {
    result.error = makeError(kURLErrorUnsupportedURL, "unsupported URL");
    return result;
  }
  detail::initCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = makeError(kURLErrorUnknown, "could not start the load");
    return result;
  }
  Sink sink{&result.body};
  // 2.5 s gives 2500 ms. Values above an hour are clamped to 3600000 ms. Zero or negative gives 1
  // ms, so the load times out almost at once.
  const long timeoutMs = timeoutSeconds > 0 ? static_cast<long>(std::min(timeoutSeconds, 3600.0) * 1000.0) : 1;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // threads and time-outs without SIGALRM
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever the library can decode
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

  // Run through a multi handle, whose wait a cancel can wake at once.
  CURLM* multi = curl_multi_init();
  if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) {
    if (multi) curl_multi_cleanup(multi);
    curl_easy_cleanup(curl);
    result.error = makeError(kURLErrorUnknown, "could not start the load");
    return result;
  }
  // A cancel that lands before this registration is still seen by the cancelled() check in the
  // loop.
  if (cancel) {
    std::lock_guard<std::mutex> lock(cancel->mu_);
    cancel->waiting_.push_back(multi);
  }
  CURLcode rc = CURLE_OK;
  bool cancelled = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    // With nothing running, the transfer's own result code comes from its done message.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      break;
    }
    if (cancel && cancel->cancelled()) {
      cancelled = true;
      break;
    }
    // The one-second bound also catches a cancel whose wakeup was missed.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Unregistering before curl_multi_cleanup keeps cancel() from waking a freed handle.
  if (cancel) {
    std::lock_guard<std::mutex> lock(cancel->mu_);
    std::erase(cancel->waiting_, static_cast<void*>(multi));
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);

  // tooLarge is only consulted when rc failed, since writeBody's refusal surfaces as a write
  // error. The status stays 0 on every failure path.
  if (cancelled) {
    result.error = makeError(kURLErrorCancelled, "cancelled");
    result.body.clear();
  } else if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  } else if (sink.tooLarge) {
    result.error = makeError(kURLErrorDataLengthExceedsMaximum, "response body too large");
    result.body.clear();
  } else {
    // libcurl's detailed error buffer is preferred, with the generic text for rc as the fallback.
    result.error = makeError(detail::urlErrorCodeFor(rc), message[0] ? message : curl_easy_strerror(rc));
    result.body.clear();
  }
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace platform::net
