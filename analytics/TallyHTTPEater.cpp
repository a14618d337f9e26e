/*
 * Sends the agent's HTTP requests through a replaceable transport that defaults to the platform
 * URL loader. Every send goes through sendGuarded, which turns an exception into a failed response
 * with status 0 and an unknown URL error. The web-view form sends on a detached thread and returns
 * no response; the other forms block and return one. Responses can be saved to and read back from
 * property-list files. Helpers build query strings and URLs from their parts.
 */
#include "analytics/TallyHTTPEater.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "analytics/TallyEvent.h"
#include "analytics/TallyUtil.h"
#include "platform/files/files.h"
#include "platform/foundation/property_list.h"
#include "platform/net/url_error.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"

namespace {

// The network transport: the platform's URL loader, waited on by the calling
// thread; no cache and no cookies, redirects followed.
class NetworkTransport final : public TallyTransport {
 public:
  TallyHTTPResponse send(const TallyHTTPRequest& r) override {
    // The timeout is at least 1 second, so 0 or a negative value becomes 1.
    const double timeout = static_cast<double>(std::max<int32_t>(r.timeoutSeconds, 1));
    platform::net::URLRequest request(r.url, timeout);
    // Without a deadline, the whole exchange may take three times the timeout, e.g. 60 seconds for
    // the usual 20.
    request.deadlineSeconds = r.deadlineSeconds > 0 ? r.deadlineSeconds : 3 * timeout;
    request.maxBodyBytes = r.maxReplyBytes;
    request.method = r.method;
    request.body = r.body;
    for (const auto& [name, value] : r.headers) request.headers.set(name, value);
    request.cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
    request.handlesCookies = false;
    platform::net::SyncResult result = platform::net::sendSynchronousRequest(request);
    // With no response at all, the result has an empty body, status 0 and the loader's error.
    if (!result.response) return TallyHTTPResponse({}, 0, {}, result.error);
    TallyUtil::debugLog("TallyAnalytics: HTTP connection delegate received response[URL: " + result.response->url +
                        " status code: " + std::to_string(result.response->statusCode) + "]");
    const platform::Value headers = result.response->headers.toDictionary();
    // A reply cut off after its head keeps its status, and its error makes it no success.
    return TallyHTTPResponse(std::move(result.body), static_cast<int32_t>(result.response->statusCode),
                             headers.isDictionary() ? headers.dictionary() : platform::Dictionary{}, result.error);
  }
};

std::mutex gTransportMutex;
std::shared_ptr<TallyTransport>& transportSlot() {
  // Never deleted, so the slot stays valid during process exit.
  static auto* slot = new std::shared_ptr<TallyTransport>();
  return *slot;
}

std::shared_ptr<TallyTransport> transport() {
  std::lock_guard<std::mutex> lock(gTransportMutex);
  // The network transport is installed on first use unless setTransport already put one in the
  // slot.
  if (!transportSlot()) transportSlot() = std::make_shared<NetworkTransport>();
  // Callers get their own shared_ptr, so a later setTransport cannot destroy a transport while a
  // send is still using it.
  return transportSlot();
}

// A transport that throws has failed the request: its callers retry it as
// any other failure, and the thread that sent it goes on.
TallyHTTPResponse sendGuarded(TallyTransport& t, const TallyHTTPRequest& request) {
  std::string why = "unknown exception";
  try {
    return t.send(request);
  } catch (const std::exception& e) {
    // Exceptions that are not std::exception keep the text "unknown exception".
    why = e.what();
  } catch (...) {
  }
  TallyUtil::debugLog("TallyAnalytics: the request failed: " + why);
  // Status 0 and the unknown URL error with the request's URL mark the failure for the callers.
  return TallyHTTPResponse({}, 0, {}, platform::net::urlError(platform::net::kURLErrorUnknown, why, request.url));
}

}  // namespace

std::string TallyHTTPResponse::description() const {
  // The body is shown as its raw bytes.
  return "status:" + std::to_string(statusCode_) + " error:" + (error_ ? error_->localizedDescription() : "(null)") +
         " body:" + std::string(body_.begin(), body_.end());
}

std::string TallyHTTPResponse::filePath(int32_t n) {
  return (platform::files::documentsDir() / ("tallyResponse" + std::to_string(n))).string();
}

void TallyHTTPResponse::saveToDisk() const {
  platform::Dictionary d{{"statusCode", platform::Value(statusCode_)},
                         {"body", platform::Value(body_)},
                         {"headers", platform::Value(headers_)}};
  // The name takes the current wall-clock second as int32, so two saves within the same second use
  // the same path.
  platform::plist::writeFile(filePath(static_cast<int32_t>(tallyNow().secondsSince1970)), platform::Value(d));
}

std::optional<TallyHTTPResponse> TallyHTTPResponse::readFromURL(const std::string& url) {
  std::string path = url;
  if (path.starts_with("file://")) path = path.substr(7);
  auto v = platform::plist::readFile(path);
  if (!v || !v->isDictionary()) return std::nullopt;
  const platform::Value& status = (*v)["statusCode"];
  // The status is clamped to 0..999, missing fields get empty defaults, and a response read back
  // never carries an error.
  return TallyHTTPResponse((*v)["body"].isData() ? (*v)["body"].data() : platform::Data{},
                           status.isInteger() ? static_cast<int32_t>(std::clamp<int64_t>(status.asInt(), 0, 999)) : 0,
                           (*v)["headers"].isDictionary() ? (*v)["headers"].dictionary() : platform::Dictionary{},
                           std::nullopt);
}

void TallyHTTPEater::setTransport(std::shared_ptr<TallyTransport> t) {
  std::lock_guard<std::mutex> lock(gTransportMutex);
  transportSlot() = std::move(t);
}

TallyHTTPResponse TallyHTTPEater::get(const std::string& url) { return getHeaderFields(url, {}); }

TallyHTTPResponse TallyHTTPEater::getHeaderFields(const std::string& url, const TallyHeaderFields& headers) {
  // useWebView is false here, so the optional always holds a response, and dereferencing it is
  // valid; the same holds for postBodyHeaderFields.
  return *sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView("GET", url, {}, headers, 20, false);
}

TallyHTTPResponse TallyHTTPEater::postBody(const std::string& url, const platform::Data& body) {
  return postBodyHeaderFields(url, body, {});
}

TallyHTTPResponse TallyHTTPEater::postBodyHeaderFields(const std::string& url, const platform::Data& body,
                                                       const TallyHeaderFields& headers) {
  return *sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView("POST", url, body, headers, 20, false);
}

std::optional<TallyHTTPResponse> TallyHTTPEater::sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView(
    const std::string& method, const std::string& url, const platform::Data& body, const TallyHeaderFields& headers,
    int32_t timeoutSeconds, bool useWebView) {
  // A deadline of 0 lets the transport choose its own default, which is three times the timeout
  // for the network transport.
  return sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView(method, url, body, headers, timeoutSeconds, useWebView,
                                                               0);
}

std::optional<TallyHTTPResponse> TallyHTTPEater::sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView(
    const std::string& method, const std::string& url, const platform::Data& body, const TallyHeaderFields& headers,
    int32_t timeoutSeconds, bool useWebView, double deadlineSeconds) {
  TallyUtil::debugLog("TallyAnalytics: " + method + ": " + url);
  TallyHTTPRequest request{method, url, body, headers, timeoutSeconds, deadlineSeconds};
  // The transport is taken once, so a concurrent setTransport does not change which transport this
  // request uses.
  auto t = transport();
  if (useWebView) {
    // The reply of this form is never looked at.
    platform::detachThread("TallyHTTPEater", [t, request] { sendGuarded(*t, request); });
    return std::nullopt;
  }
  TallyHTTPResponse response = sendGuarded(*t, request);
  TallyUtil::debugLog("TallyAnalytics: HTTP Response[" + response.description() + "]");
  return response;
}

std::string TallyHTTPEater::queryDictionaryToString(const platform::Dictionary& query) {
  std::string out;
  for (const auto& [k, v] : query) {
    if (!out.empty()) out += "&";
    // Keys and values are joined without escaping, in the dictionary's iteration order, e.g. {a:
    // 1, b: "x"} gives "a=1&b=x".
    out += k + "=" + tallyDescription(v);
  }
  return out;
}

std::string TallyHTTPEater::urlWithProtocolHostPortPathQuery(const std::optional<std::string>& protocol,
                                                             const std::optional<std::string>& host, int32_t port,
                                                             const std::optional<std::string>& path,
                                                             const std::optional<std::string>& query) {
  std::string url = protocol.value_or("http") + "://";
  if (host) url += *host;
  if (port != 0 && port != 80) url += ":" + std::to_string(port);
  // The slash in front of the path is added here, so the path is passed without one.
  if (path) url += "/" + *path;
  if (query) url += "?" + *query;
  return url;
}
