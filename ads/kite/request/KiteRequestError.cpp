/*
 * Builds errors in the SDK's domain. The text comes from a table indexed by code, except code 4,
 * whose text is built from the running OS version, and it becomes both the description and the
 * failure reason. The request-aware builder then adds the request's non-personal parameters for
 * code 0 and a readable HTTP status line.
 */
#include "ads/kite/request/KiteRequestError.h"

#include <cstdio>
#include <cstdlib>

#include "ads/kite/core/KiteErrorDomain.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "platform/foundation/device.h"
#include "platform/foundation/strings.h"

namespace {

// The first three numbers of the running system's version.
std::string osVersionMessage() {
  long part[3] = {0, 0, 0};
  const std::string v = platform::Device::shared().systemVersion();
  size_t at = 0;
  for (int i = 0; i < 3 && at < v.size(); ++i) {
    part[i] = std::strtol(v.c_str() + at, nullptr, 10);
    const size_t dot = v.find('.', at);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "This device's OS is %ld.%ld.%ld.  It is below the minimum of %d.%d.", part[0],
                part[1], part[2], 3, 0);
  return buf;
}

}  // namespace

std::string KiteRequestError::localizedStringForErrorCode(int code) {
  static const char* const kMessages[] = {
      "Invalid ad request parameter(s).  Check the Xcode console for details.",
      "No ad to show.",
      "A network error occurred.",
      "Server error processing the request.",
      nullptr,
      "The Kite Ad request was unable to be fulfilled before a timeout occurred.",
      "Will not send request because interstitial object has been used.",
      "The AdKite Mediation reponse was invalid.",
      "Cannot find an ad network adapter for mediation.",
      "No ad to show from all configured ad networks.",
      "Incompatible ad type requested.",
  };
  // Codes outside 0-10, such as -1 or 11, use code 0's message. The null slot at 4 is never read,
  // because code 4 takes the OS text instead.
  if (code < 0 || code > 10) code = 0;
  return std::string("Request Error: ") + (code == 4 ? osVersionMessage() : kMessages[code]);
}

platform::Error KiteRequestError::errorWithCodeCustomMessage(int code,
                                                             const std::optional<std::string>& customMessage) {
  // A given custom message, even an empty one, replaces the standard text.
  const std::string text = customMessage ? *customMessage : localizedStringForErrorCode(code);
  platform::Dictionary info;
  info.set("NSLocalizedDescription", text);
  info.set("NSLocalizedFailureReason", text);
  return platform::Error{kKiteErrorDomain, code, platform::Value(std::move(info))};
}

namespace {

// The platform's text for an HTTP status, as its URL loading names them.
std::string httpStatusText(int status) {
  switch (status) {
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 408: return "request timed out";
    case 500: return "internal server error";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    default: break;
  }
  // Unlisted statuses fall back to their class: 418 gives "client error", 302 "redirected" and 0
  // "unknown".
  if (status >= 200 && status < 300) return "success";
  if (status >= 300 && status < 400) return "redirected";
  if (status >= 400 && status < 500) return "client error";
  if (status >= 500 && status < 600) return "server error";
  return "unknown";
}

}  // namespace

platform::Error KiteRequestError::errorWithCodeRequestHttpStatusCodeCustomMessage(
    int code, const KiteRequestPrivate* request, int httpStatus, const std::optional<std::string>& customMessage) {
  platform::Error error = errorWithCodeCustomMessage(code, customMessage);
  platform::Dictionary& info = error.userInfo.mutableDictionary();
  // Only code 0, an invalid request, carries the parameters, and they come from
  // parametersForError, so no personal values appear.
  if (request && code == 0)
    for (const auto& [k, v] : request->parametersForError()) info.set(k, v);
  // errorWithCodeRequest passes 0 and so adds no status; 404 adds "HTTP status 404:  not found".
  if (httpStatus >= 1)
    info.set("HttpStatus", platform::Value(platform::format("HTTP status %i:  %s", httpStatus,
                                                            httpStatusText(httpStatus).c_str())));
  return error;
}
