#pragma once
// Mediation ping URLs: a template whose "@gw_...@" placeholders are filled
// with percent-encoded values.

#include <optional>
#include <string>

#include "platform/foundation/value.h"

class KiteMUtilities {
 public:
  KiteMUtilities() = delete;

  // Every literal occurrence of `placeholder` becomes the encoded value; a
  // missing value leaves the placeholder. It stops once the text is past
  // kMaxPingURLLength.
  static void replaceWithInString(const std::string& placeholder, const std::optional<std::string>& value,
                                  std::string& text);
  // Null when the filled template is no URL, or longer than kMaxPingURLLength.
  // A list of ping templates of a configuration (`key` of `dict`), cut to
  // its first kMaxMediationPingTemplates (and logged); none when it is no list.
  static std::optional<platform::Array> pingTemplatesAt(const platform::Dictionary& dict, const std::string& key);
  static std::optional<std::string> mediationUrlFrom(
      const std::string& urlTemplate, const std::optional<std::string>& adLocationId, bool adNetworkRefresh,
      const std::optional<std::string>& allocationId, const std::optional<std::string>& adNetworkId,
      const std::optional<std::string>& qData, const std::optional<std::string>& sessionId,
      const std::optional<std::string>& sequenceNum, const std::optional<std::string>& exitCodes,
      const std::optional<std::string>& durations);
};
