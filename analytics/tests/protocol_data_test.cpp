/*
 * Unit tests for TallyProtocolData's static writers and helpers, each checking the exact bytes
 * appended to a fresh Data buffer. Numbers go out big-endian. Strings and data blocks carry a
 * length prefix, strings are cut at 255 units, and short data is refused when its size cannot fit
 * the prefix. The tests also check how millisecond intervals and ushort capping behave at their
 * limits.
 */
#include "analytics/TallyProtocolData.h"

#include <gtest/gtest.h>

#include <string>

using P = TallyProtocolData;
using platform::Data;

namespace {

// Each int is narrowed to its low byte, so tables can mix 0xFF, negative-free literals and
// character codes.
Data bytes(std::initializer_list<int> b) {
  Data d;
  for (int v : b) d.push_back(static_cast<uint8_t>(v));
  return d;
}

// Missing strings and timestamps write zeros of the field's full width. The timestamp case shows
// the conversion: 1.5 s becomes 1500 ms, which is 0x05DC in an eight-byte field.
TEST(TallyProtocolData, PrimitivesAreWrittenBigEndian) {
  struct Case {
    const char* what;
    std::function<void(Data&)> write;
    Data expected;
  } cases[] = {
      {"ushort 22", [](Data& d) { P::appendUshortToData(22, d); }, bytes({0x00, 0x16})},
      {"int 1", [](Data& d) { P::appendIntToData(1, d); }, bytes({0, 0, 0, 1})},
      {"int -2", [](Data& d) { P::appendIntToData(-2, d); }, bytes({0xFF, 0xFF, 0xFF, 0xFE})},
      {"long -1", [](Data& d) { P::appendLongToData(-1, d); }, Data(8, 0xFF)},
      {"double 1.0", [](Data& d) { P::appendDoubleToData(1.0, d); }, bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"float 1.0", [](Data& d) { P::appendFloatToData(1.0f, d); }, bytes({0x3F, 0x80, 0, 0})},
      {"boolean", [](Data& d) { P::appendBooleanToData(true, d); }, bytes({1})},
      {"byte -1", [](Data& d) { P::appendByteToData(-1, d); }, bytes({0xFF})},
      {"string abc", [](Data& d) { P::appendStringToData("abc", d); }, bytes({0, 3, 'a', 'b', 'c'})},
      {"empty string", [](Data& d) { P::appendStringToData("", d); }, bytes({0, 0})},
      {"no string", [](Data& d) { P::appendStringToData(std::nullopt, d); }, bytes({0, 0})},
      {"timestamp 1.5 s", [](Data& d) { P::appendTimestampToData(platform::Date{1.5}, d); },
       bytes({0, 0, 0, 0, 0, 0, 0x05, 0xDC})},
      {"no timestamp", [](Data& d) { P::appendTimestampToData(std::nullopt, d); }, Data(8, 0)},
      {"short data", [](Data& d) { EXPECT_TRUE(P::appendShortDataToData(bytes({9, 8}), d)); }, bytes({0, 2, 9, 8})},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case name, since all cases share one loop.
    SCOPED_TRACE(c.what);
    Data d;
    c.write(d);
    EXPECT_EQ(c.expected, d);
  }
}

TEST(TallyProtocolData, StringsAreCutAt255UnitsWithoutSplittingACharacter) {
  const std::string a255(255, 'a');
  struct Case {
    std::string in;
    std::string written;
  } cases[] = {
      {a255, a255},
      {a255 + "b", a255},
      {std::string(300, 'x'), std::string(255, 'x')},
      // 254 units, then a pair that would straddle the cut: the pair goes whole.
      {std::string(254, 'a').append("\xF0\x9F\x8E\xB3z"), std::string(254, 'a')},
  };
  for (const auto& c : cases) {
    Data d;
    P::appendStringToData(c.in, d);
    ASSERT_GE(d.size(), 2u);
    // Reads back the two-byte big-endian length prefix.
    EXPECT_EQ(c.written.size(), static_cast<size_t>(d[0] << 8 | d[1]));
    EXPECT_EQ(c.written, std::string(d.begin() + 2, d.end()));
  }
  // The cut counts characters, the length counts bytes: 255 three-byte characters make 765.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xE2\x82\xAC";
  Data d;
  P::appendStringToData(wide, d);
  EXPECT_EQ(765, d[0] << 8 | d[1]);
}

// 300 bytes through the one-byte tiny length wrap to 300 mod 256 = 44, so only bytes 0..43 follow
// and the last written byte is 43.
TEST(TallyProtocolData, DataLengthsModuloAndRefusal) {
  Data big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  Data tiny;
  P::appendTinyDataToData(big, tiny);
  ASSERT_EQ(45u, tiny.size());
  EXPECT_EQ(44, tiny[0]);
  EXPECT_EQ(43, tiny[44]);

  // A length field that cannot hold the size would corrupt every byte after it.
  Data out{7};
  EXPECT_FALSE(P::appendShortDataToData(Data(65536, 1), out));
  EXPECT_EQ(Data{7}, out);
  // 65535 is the largest size the two-byte prefix holds; the buffer grows by the prefix plus the
  // payload after the existing byte.
  EXPECT_TRUE(P::appendShortDataToData(Data(65535, 1), out));
  EXPECT_EQ(1u + 2 + 65535, out.size());
}

// 10 s to 12.0009 s is 2000.9 ms, which truncates toward zero to 2000, and the reverse gives
// -2000. A missing start gives 0. 30 days is 2,592,000,000 ms, above the int32 maximum of
// 2,147,483,647.
TEST(TallyProtocolData, IntervalsTruncateAndKeepSixtyFourBits) {
  EXPECT_EQ(2000, P::timeIntervalFromTo(platform::Date{10}, platform::Date{12.0009}));
  EXPECT_EQ(-2000, P::timeIntervalFromTo(platform::Date{12.0009}, platform::Date{10}));
  EXPECT_EQ(0, P::timeIntervalFromTo(std::nullopt, platform::Date{10}));
  // 30 days does not wrap at 2^31 ms.
  EXPECT_EQ(int64_t{30} * 86400 * 1000, P::timeIntervalFromTo(platform::Date{0}, platform::Date{30.0 * 86400}));
  EXPECT_EQ(65535, P::capToUshort(70000));
  EXPECT_EQ(5, P::capToUshort(5));
}

}  // namespace
