#pragma once
// The user's location on a request: coordinates, or a free-text place, and
// when it was taken.

#include <optional>
#include <string>

class KiteLocation {
 public:
  // Empty unless the coordinates make a precise location.
  static std::optional<KiteLocation> initWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy);
  // Empty for an empty text.
  static std::optional<KiteLocation> initWithDescription(const std::string& text);
  // A copy is the same location, taken at the same time.

  float latitude() const { return latitude_; }
  float longitude() const { return longitude_; }
  float accuracy() const { return accuracy_; }
  // Seconds since 1970 when the location was made.
  double timestamp() const { return timestamp_; }
  void setTimestamp(double seconds) { timestamp_ = seconds; }
  // Within range and off both zero lines.
  bool isPreciseLocation() const;
  // The place text; without one "lat,long" when precise, else "".
  std::string description() const;
  // Precise ones by their values (each within the float epsilon), others by text.
  bool isEqual(const KiteLocation& other) const;
  // The "uule" text the server reads: "e1+" with the encrypted coordinates, or
  // "a+" with the encoded place; empty when the location key is unusable.
  std::optional<std::string> oolongRepresentation() const;

 private:
  KiteLocation();

  float latitude_ = 0;
  float longitude_ = 0;
  float accuracy_ = 0;
  std::optional<std::string> description_;
  double timestamp_ = 0;
};
