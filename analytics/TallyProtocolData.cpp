#include "analytics/TallyProtocolData.h"

#include <bit>
#include <cmath>
#include <limits>

#include "platform/foundation/strings.h"

namespace {

template <typename U>
void appendBigEndian(U v, platform::Data& data) {
  for (int shift = static_cast<int>(sizeof(U) * 8) - 8; shift >= 0; shift -= 8)
    data.push_back(static_cast<uint8_t>(v >> shift));
}

// Seconds times 1000, truncated, kept inside the long's range. Differences of
// dates near 1.3e9 s carry noise below a microsecond (10.001 s comes out as
// 10.000999...): it is rounded away before the truncation.
int64_t toMillis(double seconds) {
  const double micros = std::nearbyint(seconds * 1e6);
  const double ms = std::trunc(std::fabs(micros) < 9e18 ? micros / 1000.0 : seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

}  // namespace

void TallyProtocolData::appendBooleanToData(bool v, platform::Data& data) { data.push_back(v ? 1 : 0); }
void TallyProtocolData::appendByteToData(int8_t v, platform::Data& data) { data.push_back(static_cast<uint8_t>(v)); }
void TallyProtocolData::appendUshortToData(uint16_t v, platform::Data& data) { appendBigEndian(v, data); }
void TallyProtocolData::appendIntToData(int32_t v, platform::Data& data) {
  appendBigEndian(static_cast<uint32_t>(v), data);
}
void TallyProtocolData::appendLongToData(int64_t v, platform::Data& data) {
  appendBigEndian(static_cast<uint64_t>(v), data);
}
void TallyProtocolData::appendFloatToData(float v, platform::Data& data) {
  appendBigEndian(std::bit_cast<uint32_t>(v), data);
}
void TallyProtocolData::appendDoubleToData(double v, platform::Data& data) {
  appendBigEndian(std::bit_cast<uint64_t>(v), data);
}

void TallyProtocolData::appendTimestampToData(const std::optional<platform::Date>& date, platform::Data& data) {
  appendLongToData(date ? toMillis(date->secondsSince1970) : 0, data);
}

void TallyProtocolData::appendStringToData(const std::optional<std::string>& s, platform::Data& data) {
  if (!s) {
    appendUshortToData(0, data);
    return;
  }
  // Short valid text (under 256 bytes, so under 256 units) goes as it is.
  if (s->size() < 256 && platform::isValidUtf8(*s)) {
    appendUshortToData(static_cast<uint16_t>(s->size()), data);
    data.insert(data.end(), s->begin(), s->end());
    return;
  }
  const std::string cut = limitStringLength(*s);
  // 255 units of at most 3 bytes each (a pair is 4 bytes for 2 units) always fit.
  appendUshortToData(static_cast<uint16_t>(cut.size()), data);
  data.insert(data.end(), cut.begin(), cut.end());
}

void TallyProtocolData::appendTinyDataToData(const platform::Data& bytes, platform::Data& data) {
  const size_t n = bytes.size() % 256;
  data.push_back(static_cast<uint8_t>(n));
  data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

bool TallyProtocolData::appendShortDataToData(const platform::Data& bytes, platform::Data& data) {
  if (bytes.size() > 0xFFFF) return false;
  appendUshortToData(static_cast<uint16_t>(bytes.size()), data);
  data.insert(data.end(), bytes.begin(), bytes.end());
  return true;
}

std::string TallyProtocolData::limitStringLength(std::string_view s) {
  // Invalid UTF-8 is carried as U+FFFD so the server always gets valid text.
  std::string text = platform::isValidUtf8(s) ? std::string(s) : platform::fromUtf16(platform::toUtf16(s));
  if (platform::utf16Length(text) < 256) return text;
  return platform::utf16Prefix(text, 255);
}

int64_t TallyProtocolData::timeIntervalFromTo(const std::optional<platform::Date>& from,
                                              const std::optional<platform::Date>& to) {
  if (!from || !to) return 0;
  return toMillis(to->secondsSince1970 - from->secondsSince1970);
}
