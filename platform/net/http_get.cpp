#include "platform/net/http_get.h"

#include "platform/net/url.h"

#include "platform/net/curl_support.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform::net {
namespace {

struct Sink {
  Data* body;
  bool tooLarge = false;
};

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

HttpResult httpGet(const std::string& url, double timeoutSeconds) {
  HttpResult result;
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

  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  } else if (sink.tooLarge) {
    result.error = makeError(kURLErrorDataLengthExceedsMaximum, "response body too large");
    result.body.clear();
  } else {
    result.error = makeError(detail::urlErrorCodeFor(rc), message[0] ? message : curl_easy_strerror(rc));
    result.body.clear();
  }
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace platform::net
