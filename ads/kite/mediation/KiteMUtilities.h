#pragma once
// Mediation ping URLs: a template whose "@gw_...@" placeholders are filled
// with percent-encoded values.

#include <optional>
#include <string>

class KiteMUtilities {
 public:
  KiteMUtilities() = delete;

  // Every literal occurrence of `placeholder` becomes the encoded value; a
  // missing value leaves the placeholder.
  static void replaceWithInString(const std::string& placeholder, const std::optional<std::string>& value,
                                  std::string& text);
  // Null when the filled template is no URL.
  static std::optional<std::string> mediationUrlFrom(
      const std::string& urlTemplate, const std::optional<std::string>& adLocationId, bool adNetworkRefresh,
      const std::optional<std::string>& allocationId, const std::optional<std::string>& adNetworkId,
      const std::optional<std::string>& qData, const std::optional<std::string>& sessionId,
      const std::optional<std::string>& sequenceNum, const std::optional<std::string>& exitCodes,
      const std::optional<std::string>& durations);
};
