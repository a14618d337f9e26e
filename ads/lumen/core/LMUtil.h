#pragma once
// Small helpers of the ad views: which links leave for another application,
// version comparison and delimited text.

#include <optional>
#include <string>

#include "platform/ui/geometry.h"

class LMUtil {
 public:
  // The store and maps hosts, "mailto", and "tel" from system 4.2.1 on.
  static bool URLWillLoadExternalApp(const std::string& url, const std::string& systemVersion);
  // Numeric comparison of dotted versions: -1, 0 or 1 ("4.10" is later than "4.2.1").
  static int versionCompareTo(const std::string& a, const std::string& b);
  static std::optional<std::string> delimitedStringFromStringLeftDelimiterRightDelimiterStart(
      const std::optional<std::string>& text, const std::optional<std::string>& left,
      const std::optional<std::string>& right, size_t start);
  static std::optional<std::string> delimitedStringFromStringLeftDelimiterRightDelimiter(
      const std::optional<std::string>& text, const std::optional<std::string>& left,
      const std::optional<std::string>& right) {
    return delimitedStringFromStringLeftDelimiterRightDelimiterStart(text, left, right, 0);
  }
  // Replaces the text between each left/right pair of `target` by `replacement`.
  static std::string replaceStringLeftDelimiterRightDelimiterIntoString(const std::string& replacement,
                                                                        const std::string& left,
                                                                        const std::string& right,
                                                                        const std::string& target);
  // The turn of content for a device orientation (the phone's values): upside
  // down by pi, landscape left by pi/2, landscape right by -pi/2, else none.
  static platform::ui::AffineTransform transformForOrientation(int orientation);
  // The URL's scheme and host, lower case ("" when absent).
  static std::string schemeOf(const std::string& url);
  static std::string hostOf(const std::string& url);
};
