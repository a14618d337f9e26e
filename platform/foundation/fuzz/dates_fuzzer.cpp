// The date readers on any text. A date any of them accepts writes in every
// form, and the ISO 8601 and RFC 1123 forms read back as the same second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/dates.h"

using namespace platform;

namespace {

void check(Date d) {
  if (!dates::inRange(d)) std::abort();
  const Date whole{std::floor(d.secondsSince1970)};
  auto iso = dates::parseIso8601(dates::iso8601(whole));
  if (!iso || *iso != whole) std::abort();
  auto again = dates::parseIso8601(dates::iso8601(d));
  if (!again || std::fabs(again->secondsSince1970 - d.secondsSince1970) > 1e-3 * std::max(1.0, std::fabs(d.secondsSince1970) * 1e-12))
    std::abort();
  (void)dates::description(d);
  (void)dates::shortDateString(d);
  (void)dates::yyyyMMdd(d, -50400);
  const auto civil = dates::toCivil(d);
  if (dates::fromCivil(civil) != std::optional<Date>(whole)) std::abort();
  // RFC 1123 has four-digit years.
  if (civil.year >= 1000 && civil.year <= 9999 && dates::parseRfc1123(dates::rfc1123(d)) != std::optional<Date>(whole))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  if (auto d = dates::parseIso8601(s)) check(*d);
  if (auto d = dates::parseHttpDate(s)) check(*d);
  if (auto d = dates::parseRfc850(s)) check(*d);
  if (auto d = dates::parseAsctime(s)) check(*d);
  return 0;
}
