#include "platform/foundation/strings.h"

#include <gtest/gtest.h>

using namespace platform;

// "é" is one unit, "😀" (U+1F600) two.
const std::string kMixed = "a\xC3\xA9\xF0\x9F\x98\x80z";

TEST(Strings, CountsAndCutsInUtf16UnitsWithoutSplittingCharacters) {
  EXPECT_EQ(5u, utf16Length(kMixed));
  EXPECT_EQ(0u, utf16Length(""));
  struct Case {
    size_t units;
    std::string expected;
  } cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a\xC3\xA9"},
      {3, "a\xC3\xA9"},  // half the emoji would split it
      {4, "a\xC3\xA9\xF0\x9F\x98\x80"},
      {5, kMixed},
      {99, kMixed},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, utf16Prefix(kMixed, c.units)) << c.units;
  // 255-unit cut of a long emoji run stays valid UTF-8.
  std::string emojis;
  for (int i = 0; i < 200; ++i) emojis += "\xF0\x9F\x98\x80";
  std::string cut = utf16Prefix(emojis, 255);
  EXPECT_EQ(254u, utf16Length(cut));
  EXPECT_TRUE(isValidUtf8(cut));
  EXPECT_EQ(emojis, fromUtf16(toUtf16(emojis)));
}

TEST(Strings, ComparesInUtf16OrderNotCodePointOrder) {
  // U+FF61 sorts after U+1F600 in UTF-16 (0xFF61 > 0xD83D) though its code point is smaller.
  EXPECT_GT(compareUtf16("\xEF\xBD\xA1", "\xF0\x9F\x98\x80"), 0);
  EXPECT_LT(compareUtf16("abc", "abd"), 0);
  EXPECT_LT(compareUtf16("ab", "abc"), 0);
  EXPECT_EQ(0, compareUtf16("\xC3\xA9", "\xC3\xA9"));
}

TEST(Strings, InvalidUtf8IsDetectedAndCountedAsReplacements) {
  EXPECT_TRUE(isValidUtf8(kMixed));
  for (std::string bad : {"\xC3", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFFz"})
    EXPECT_FALSE(isValidUtf8(bad)) << testing::PrintToString(bad);
  EXPECT_EQ(3u, utf16Length("a\xFFz"));
}

TEST(Strings, FormatsLikePrintf) {
  EXPECT_EQ("7 x 0.10000000000000001 2.500000 18446744073709551615",
            format("%d %s %.17g %f %llu", 7, "x", 0.1, 2.5, 18446744073709551615ull));
  std::string big(1000, 'q');
  EXPECT_EQ(big + "!", format("%s!", big.c_str()));
}

TEST(Strings, PercentEncodingUsesTheCallersSet) {
  struct Case {
    std::string in, keep, out;
  } cases[] = {
      {"a b&c=d/\xC3\xA9", std::string(kUrlUnreserved), "a%20b%26c%3Dd%2F%C3%A9"},
      {"a b&c=d/#x%[]", std::string(kUrlLegal), "a%20b&c=d/%23x%25%5B%5D"},
      {"100%~_.-", std::string(kUrlUnreserved), "100%25~_.-"},
      {std::string("nul\0x", 5), std::string(kAlphanumerics) + std::string(1, '\0'), "nul%00x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, percentEncode(c.in, c.keep)) << c.in;
    EXPECT_EQ(c.in, percentDecode(c.out).value_or("<refused>")) << c.out;
  }
}

TEST(Strings, PercentDecodingRefusesBadEscapes) {
  EXPECT_EQ("a b", percentDecode("a%20b"));
  EXPECT_EQ("a b+", percentDecode("a+b%2B", true));
  EXPECT_EQ("a+b", percentDecode("a+b"));
  EXPECT_EQ("\xC3\xA9", percentDecode("%c3%A9"));
  for (const char* bad : {"%", "%4", "abc%", "%zz", "%4g", "%C3"})  // the last is a cut UTF-8 sequence
    EXPECT_FALSE(percentDecode(bad).has_value()) << bad;
  EXPECT_EQ("\xC3", percentDecodeBytes("%C3"));
  EXPECT_FALSE(percentDecodeBytes("%C").has_value());
}

TEST(Strings, Base64MatchesTheRfcTableBothWays) {
  // RFC 4648 test vectors.
  const char* table[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},      {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& row : table) {
    std::string plain = row[0];
    EXPECT_EQ(row[1], base64Encode(plain));
    auto back = base64DecodeStrict(row[1]);
    ASSERT_TRUE(back.has_value()) << row[1];
    EXPECT_EQ(plain, std::string(back->begin(), back->end()));
  }
  Data bytes{0xFB, 0xFF, 0xBF};
  EXPECT_EQ("+/+/", base64Encode(bytes));
  EXPECT_EQ("-_-_", base64Encode(bytes, Base64Alphabet::UrlSafe));
  EXPECT_EQ("Zm8", base64Encode(std::string_view("fo"), Base64Alphabet::UrlSafe, false));
  EXPECT_EQ(bytes, base64DecodeStrict("-_-_", Base64Alphabet::UrlSafe));
  EXPECT_EQ(Data({'f', 'o'}), base64DecodeStrict("Zm8", Base64Alphabet::UrlSafe));
}

TEST(Strings, StrictBase64RefusesWhatLenientSkips) {
  struct Case {
    const char* in;
    const char* lenient;
  } cases[] = {
      {"Zm9v\nYmFy", "foobar"},  // line break
      {" Zm9vYg== ", "foob"},    // blanks around
      {"Zm9v*YmFy", "foobar"},   // garbage
      {"Zm9vYg", "foob"},        // missing padding (standard alphabet)
      {"Zm9vYmFy====", "foobar"},
      {"Zm=9v", "f"},            // padding in the middle ends the data
      {"Zm9vY", "foo"},          // a dangling character carries no byte
      {"Zh==", "f"},             // non-zero leftover bits
      {"-_-_", "\xFB\xFF\xBF"},  // URL-safe letters in a standard string
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(base64DecodeStrict(c.in).has_value()) << c.in;
    Data d = base64DecodeLenient(c.in);
    EXPECT_EQ(std::string(c.lenient), std::string(d.begin(), d.end())) << c.in;
  }
}

TEST(Strings, UnicodeUpperCaseCoversEveryScriptAndKeepsStrayBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Jos\u00E9", "JOS\u00C9"},                          // Latin-1
      {"\u0142\u00F3d\u017A", "\u0141\u00D3D\u0179"},  // Latin Extended-A, alternating
      {"\u00FF\u0131", "\u0178I"},                        // y with diaeresis, dotless i
      {"\u03C3\u03BF\u03C6\u03AF\u03B1\u03C2", "\u03A3\u039F\u03A6\u038A\u0391\u03A3"},  // Greek, final sigma
      {"\u0438\u0432\u0430\u043D", "\u0418\u0412\u0410\u041D"},  // Cyrillic
      {"\u01C6", "\u01C4"},                                // dz with caron
      {"stra\u00DFe \uFB01", "STRASSE FI"},                // letters that become two
      {"\U00010428", "\U00010400"},                        // outside the first plane
      {"ABC 123 \u65E5\u672C", "ABC 123 \u65E5\u672C"},  // no case: as it was
      {"a\xFF\xC3" "b", "A\xFF\xC3" "B"},                // not UTF-8: the bytes stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, toUpperUnicode(c.in)) << c.in;
}

TEST(Strings, AsciiCasingAndTrimming) {
  EXPECT_EQ("ABC\xC3\xA9 1", toUpperAscii("aBc\xC3\xA9 1"));
  EXPECT_EQ("abc", toLowerAscii("ABC"));
  EXPECT_TRUE(equalsIgnoringAsciiCase("GMT", "gmt"));
  EXPECT_EQ("a b", trimBlanks(" \t\na b\r\n "));
  EXPECT_EQ("", trimBlanks(" \t "));
}
