/*
 * Builds mediation ping URLs by filling a template's placeholders one after another with
 * percent-encoded values, then rejects the result if it no longer parses as a URL.
 */
#include "ads/kite/mediation/KiteMUtilities.h"

#include "ads/kite/core/KiteSDKVersion.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteNetworkUtilities.h"

void KiteMUtilities::replaceWithInString(const std::string& placeholder, const std::optional<std::string>& value,
                                         std::string& text) {
  // A missing value leaves its placeholder in the text; an empty placeholder would match
  // everywhere, so it is ignored.
  if (!value || placeholder.empty()) return;
  // Values are server and publisher text: escaped so none can reshape the URL.
  const std::string encoded = KiteNetworkUtilities::encodeURL(*value);
  // The search resumes just after the inserted text, so text that was put in is never searched
  // again for the same placeholder.
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + encoded.size()))
    text.replace(at, placeholder.size(), encoded);
}

std::optional<std::string> KiteMUtilities::mediationUrlFrom(
    const std::string& urlTemplate, const std::optional<std::string>& adLocationId, bool adNetworkRefresh,
    const std::optional<std::string>& allocationId, const std::optional<std::string>& adNetworkId,
    const std::optional<std::string>& qData, const std::optional<std::string>& sessionId,
    const std::optional<std::string>& sequenceNum, const std::optional<std::string>& exitCodes,
    const std::optional<std::string>& durations) {
  std::string url = urlTemplate;
  replaceWithInString("@gw_adlocid@", adLocationId, url);
  replaceWithInString("@gw_qdata@", qData, url);
  replaceWithInString("@gw_sdkver@", kite::sdkVersion(), url);
  replaceWithInString("@gw_sessid@", sessionId, url);
  replaceWithInString("@gw_seqnum@", sequenceNum, url);
  replaceWithInString("@gw_devid@", std::string(), url);
  // The refresh flag is written as 1 or 0.
  replaceWithInString("@gw_adnetrefresh@", std::string(adNetworkRefresh ? "1" : "0"), url);
  replaceWithInString("@gw_adnetid@", adNetworkId, url);
  replaceWithInString("@gw_allocid@", allocationId, url);
  replaceWithInString("@gw_aec@", exitCodes, url);
  replaceWithInString("@gw_adt@", durations, url);
  // This check runs after filling, so a template such as "not a url @gw_qdata@" gives no value
  // even though its placeholder was filled.
  if (!kite::splitURL(url)) return std::nullopt;
  return url;
}
