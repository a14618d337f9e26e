/*
 * Turns request error codes into error values whose description comes from a fixed message table.
 * Codes outside 0–10 use message 0. Code 4 gets a message built from the running system's version.
 * A custom message, when given, replaces the table text.
 */
#include "ads/kite/KiteRequestError.h"

#include <cstdio>
#include <cstdlib>

#include "ads/kite/KiteErrorDomain.h"
#include "platform/foundation/device.h"

namespace {

// The first three numbers of the running system's version.
std::string osVersionMessage() {
  long part[3] = {0, 0, 0};
  const std::string v = platform::Device::shared().systemVersion();
  size_t at = 0;
  // Reads up to three dot-separated numbers, and parts that are missing stay 0. For "4.2", strtol
  // gives 4; the next read starts after the dot and gives 2; no dot follows, so the loop stops and
  // the message shows 4.2.0.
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
  // For example, -1 or 11 gives "Invalid ad request parameter(s)…".
  if (code < 0 || code > 10) code = 0;
  // Slot 4 of the table is null and is never read, because code 4 always takes the version
  // message.
  return std::string("Request Error: ") + (code == 4 ? osVersionMessage() : kMessages[code]);
}

platform::Error KiteRequestError::errorWithCodeCustomMessage(int code,
                                                             const std::optional<std::string>& customMessage) {
  const std::string text = customMessage ? *customMessage : localizedStringForErrorCode(code);
  platform::Dictionary info;
  // The description and the failure reason both carry the same text.
  info.set("NSLocalizedDescription", text);
  info.set("NSLocalizedFailureReason", text);
  return platform::Error{kKiteErrorDomain, code, platform::Value(std::move(info))};
}
