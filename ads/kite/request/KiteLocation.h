#pragma once
// The user's location on a request: coordinates, or a free-text place.

#include <optional>
#include <string>

class KiteLocation {
 public:
  // Empty unless the coordinates make a precise location.
  static std::optional<KiteLocation> initWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy);
  // Empty for an empty text.
  static std::optional<KiteLocation> initWithDescription(const std::string& text);

  float latitude() const { return latitude_; }
  float longitude() const { return longitude_; }
  float accuracy() const { return accuracy_; }
  // Within range and off both zero lines.
  bool isPreciseLocation() const;
  // The place text; without one "lat,long" when precise, else "".
  std::string description() const;

 private:
  KiteLocation() = default;

  float latitude_ = 0;
  float longitude_ = 0;
  float accuracy_ = 0;
  std::optional<std::string> description_;
};
