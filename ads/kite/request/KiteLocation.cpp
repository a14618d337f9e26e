/*
 * Holds a request location built either from coordinates, kept only when precise, or from a
 * nonempty place text, which description() prefers over the coordinates.
 */
#include "ads/kite/request/KiteLocation.h"

#include <cmath>
#include <cstdio>

namespace {
// Coordinates whose absolute value is at or below this count as zero.
constexpr double kLocationEpsilon = 1.1920928955078125e-7;
}

std::optional<KiteLocation> KiteLocation::initWithLatitudeLongitudeAccuracy(float latitude, float longitude,
                                                                            float accuracy) {
  KiteLocation l;
  l.latitude_ = latitude;
  l.longitude_ = longitude;
  l.accuracy_ = accuracy;
  if (!l.isPreciseLocation()) return std::nullopt;
  return l;
}

std::optional<KiteLocation> KiteLocation::initWithDescription(const std::string& text) {
  if (text.empty()) return std::nullopt;
  KiteLocation l;
  l.description_ = text;
  return l;
}

bool KiteLocation::isPreciseLocation() const {
  const double lat = std::fabs(latitude_), lon = std::fabs(longitude_);
  // So (45.5, 10.25) is precise, while (0, 10) or (91, 10) is not; accuracy is never checked.
  return lat <= 90 && lon <= 180 && lat > kLocationEpsilon && lon > kLocationEpsilon;
}

std::string KiteLocation::description() const {
  if (description_) return *description_;
  if (!isPreciseLocation()) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f,%f", static_cast<double>(latitude_), static_cast<double>(longitude_));
  return buf;
}
