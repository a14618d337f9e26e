/*
 * Builds errors in the URL error domain, maps libcurl result codes onto that domain's codes, and
 * holds the process-wide libcurl setup. urlError puts the description, and the failing URL only
 * when it is non-empty, into the error's info dictionary.
 */
#include "platform/net/url_error.h"

#include <mutex>

#include "platform/net/curl_support.h"

namespace platform::net {

Error urlError(long code, const std::string& description, const std::string& failingURL) {
  Dictionary info;
  info.set("NSLocalizedDescription", Value(description));
  if (!failingURL.empty()) info.set("NSErrorFailingURLStringKey", Value(failingURL));
  return Error{kURLErrorDomain, code, Value(std::move(info))};
}

namespace detail {

void initCurlOnce() {
  static std::once_flag once;
  // std::call_once runs curl_global_init a single time per process, even when several threads
  // reach this at once; later calls return without touching libcurl.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long urlErrorCodeFor(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return kURLErrorTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return kURLErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return kURLErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS: return kURLErrorBadServerResponse;
    // Every code not listed, CURLE_OK included, falls through to kURLErrorUnknown.
    default: return kURLErrorUnknown;
  }
}

}  // namespace detail
}  // namespace platform::net
