#pragma once
// The big-endian writer every byte of the analytics report is built from.
// Each operation appends one value to a buffer the caller owns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

class TallyProtocolData {
 public:
  TallyProtocolData() = delete;

  static void appendBooleanToData(bool v, platform::Data& data);
  static void appendByteToData(int8_t v, platform::Data& data);
  static void appendUshortToData(uint16_t v, platform::Data& data);
  static void appendIntToData(int32_t v, platform::Data& data);
  static void appendLongToData(int64_t v, platform::Data& data);
  static void appendFloatToData(float v, platform::Data& data);
  static void appendDoubleToData(double v, platform::Data& data);
  // Milliseconds since 1970 (truncated); none writes 0.
  static void appendTimestampToData(const std::optional<platform::Date>& date, platform::Data& data);
  // Cut to 255 UTF-16 units (never inside a character), then a ushort byte
  // length and the UTF-8 bytes; none writes the length 0.
  static void appendStringToData(const std::optional<std::string>& s, platform::Data& data);
  // One length byte (the length modulo 256), then that many bytes.
  static void appendTinyDataToData(const platform::Data& bytes, platform::Data& data);
  // A ushort length, then the bytes. Buffers over 65535 bytes cannot be
  // carried: nothing is written and false is returned.
  static bool appendShortDataToData(const platform::Data& bytes, platform::Data& data);

  // A count written as a ushort: values beyond the field hold 65535.
  static uint16_t capToUshort(uint64_t count) { return count > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count); }

  // Strings of 256 units or more keep their first 255 (fewer when the 255th
  // unit would split a surrogate pair).
  static std::string limitStringLength(std::string_view s);
  // Milliseconds from `from` to `to`, truncated toward zero; 0 when either is none.
  static int64_t timeIntervalFromTo(const std::optional<platform::Date>& from, const std::optional<platform::Date>& to);
};
