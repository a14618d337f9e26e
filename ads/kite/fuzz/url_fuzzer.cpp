// Any text where the SDK reads URLs and headers from outside: queries, single
// parameters, HTTP dates, cache headers, tracking-header URL lists and paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/kite/net/KiteNetworkUtilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(text, true);
  (void)KiteNetworkUtilities::parameterValueForKeyFromURL("ai", text);
  (void)KiteNetworkUtilities::dateFromHttpDateString(text);
  (void)KiteNetworkUtilities::createArrayOfURLsfromHeader(text);
  (void)KiteNetworkUtilities::getImpressionTicketFromUrlPath(text);
  (void)KiteNetworkUtilities::appendQueryKeyValueToURL("k", text, text);
  (void)KiteNetworkUtilities::urlStringWithoutHashFragment(text);
  (void)KiteNetworkUtilities::isXFPURL(text);
  const size_t cut = text.find('\n');
  platform::net::HTTPHeaders headers{{"Date", text.substr(0, cut)},
                                     {"Cache-Control", text},
                                     {"Expires", cut == std::string::npos ? text : text.substr(cut + 1)}};
  (void)KiteNetworkUtilities::expirationDateFromHeaders(headers);
  return 0;
}
