#include "platform/net/http_get.h"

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

size_t readHeader(char* data, size_t size, size_t count, void* user) {
  auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    headers.clear();  // a new response (after a redirect or a 100 Continue)
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || headers.size() >= 200) return n;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
  };
  headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return n;
}

Error makeError(long code, const std::string& description) { return urlError(code, description); }

}  // namespace

bool isFetchableURL(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep + 3 >= url.size()) return false;
  std::string scheme = url.substr(0, sep);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return false;
  // No control characters or spaces: they would change the request line.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

HttpResult httpGet(const std::string& url, double timeoutSeconds) { return httpRequest("GET", url, {}, {}, timeoutSeconds); }

HttpResult httpRequest(const std::string& method, const std::string& url, const Data& body,
                       const std::vector<std::pair<std::string, std::string>>& headers, double timeoutSeconds) {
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
  struct curl_slist* fields = nullptr;
  for (const auto& [name, value] : headers) {
    // A field with a line break would smuggle in another header: left out.
    if ((name + value).find_first_of("\r\n") != std::string::npos) continue;
    fields = curl_slist_append(fields, (name + ": " + value).c_str());
  }
  fields = curl_slist_append(fields, "Expect:");  // no 100-continue round trip
  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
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
  curl_slist_free_all(fields);
  return result;
}

}  // namespace platform::net
