// Binary-to-text encodings: the RFC 4648 test vectors over each of the seven
// alphabets, padding, synonyms and what the decoder refuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ads/kite/core/KiteStringEncoding.h"
#include "platform/foundation/strings.h"

namespace {

using Make = std::function<std::unique_ptr<KiteStringEncoding>()>;

// Each alphabet has a name for traces, a factory, and the expected text for the seven inputs in
// order.
struct Alphabet {
  const char* name;
  Make make;
  // Encodings of "", "f", "fo", "foo", "foob", "fooba", "foobar".
  std::vector<std::string> vectors;
};

// Each vector is checked in both directions. The RFC base32 forms pad to groups of eight
// characters with '='. The Crockford form here writes no padding. Binary writes eight bits per
// byte, and hex writes upper case. Base64 and its web-safe form agree on these inputs; the padding
// test shows bytes where they differ.
TEST(KiteStringEncoding, EncodesAndDecodesTheRfc4648VectorsInEveryAlphabet) {
  const std::string inputs[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const Alphabet alphabets[] = {
      {"binary", KiteStringEncoding::binaryStringEncoding,
       {"", "01100110", "0110011001101111", "011001100110111101101111", "01100110011011110110111101100010",
        "0110011001101111011011110110001001100001", "011001100110111101101111011000100110000101110010"}},
      {"hex", KiteStringEncoding::hexStringEncoding,
       {"", "66", "666F", "666F6F", "666F6F62", "666F6F6261", "666F6F626172"}},
      {"base32", KiteStringEncoding::rfc4648Base32StringEncoding,
       {"", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======"}},
      {"base32hex", KiteStringEncoding::rfc4648Base32HexStringEncoding,
       {"", "CO======", "CPNG====", "CPNMU===", "CPNMUOG=", "CPNMUOJ1", "CPNMUOJ1E8======"}},
      {"crockford", KiteStringEncoding::crockfordBase32StringEncoding,
       {"", "CR", "CSQG", "CSQPY", "CSQPYRG", "CSQPYRK1", "CSQPYRK1E8"}},
      {"base64", KiteStringEncoding::rfc4648Base64StringEncoding,
       {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
      {"base64url", KiteStringEncoding::rfc4648Base64WebsafeStringEncoding,
       {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
  };
  // ASSERT stops the test if a factory returns nothing, rather than dereferencing it.
  for (const auto& a : alphabets) {
    auto e = a.make();
    ASSERT_TRUE(e) << a.name;
    for (size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE(std::string(a.name) + " " + inputs[i]);
      EXPECT_EQ(e->encodeString(inputs[i]), a.vectors[i]);
      EXPECT_EQ(e->stringByDecoding(a.vectors[i]), inputs[i]);
    }
  }
}

// "ab" is 16 bits, which fills three base64 characters plus one '='. The decoder accepts it with
// or without the '='. setDoPad(false) drops the '=' only when encoding. 0xFB 0xFF uses the last
// two alphabet positions, which are "-_" in the web-safe form and "+/" in the standard one.
TEST(KiteStringEncoding, PaddingIsOptionalOnDecodeAndSwitchable) {
  auto b64 = KiteStringEncoding::rfc4648Base64StringEncoding();
  EXPECT_EQ(b64->encodeString("abc"), "YWJj");
  EXPECT_EQ(b64->encodeString("ab"), "YWI=");
  EXPECT_EQ(b64->stringByDecoding("YWI"), "ab");
  EXPECT_EQ(b64->stringByDecoding("YWI="), "ab");
  b64->setDoPad(false);
  EXPECT_EQ(b64->encodeString("ab"), "YWI");

  const platform::Data high = {0xFB, 0xFF};
  EXPECT_EQ(KiteStringEncoding::rfc4648Base64WebsafeStringEncoding()->encode(high), "-_8=");
  EXPECT_EQ(KiteStringEncoding::rfc4648Base64StringEncoding()->encode(high), "+/8=");
}

// decode reports refusal as an empty result. After ignoreCharacters(" \n"), spaces and newlines
// are skipped anywhere in the input. Asking to ignore "A" fails and leaves 'A' a data character,
// so "QUE=" still decodes to "AA".
TEST(KiteStringEncoding, DecoderRefusesBadText) {
  auto b64 = KiteStringEncoding::rfc4648Base64StringEncoding();
  EXPECT_FALSE(b64->decode("YWJ"));      // left-over bits are not zero
  EXPECT_FALSE(b64->decode("YW=I"));     // data after padding
  EXPECT_FALSE(b64->decode("YW*I"));     // outside the alphabet
  EXPECT_FALSE(b64->decode("YW\xC3\xA9"));  // not ASCII
  EXPECT_FALSE(b64->stringByDecoding("//79"));  // bytes that are not UTF-8 text
  b64->ignoreCharacters(" \n");
  EXPECT_EQ(b64->stringByDecoding("YW\nJj "), "abc");
  EXPECT_FALSE(b64->ignoreCharacters("A"));  // already a data character
  EXPECT_EQ(b64->stringByDecoding("QUE="), "AA");
}

// Hex decoding accepts lower case, while encoding writes upper case. The Crockford decoder treats
// o and O as 0, and l, L and i as 1.
TEST(KiteStringEncoding, SynonymsAndCase) {
  auto hex = KiteStringEncoding::hexStringEncoding();
  EXPECT_EQ(hex->decode("ff"), platform::Data{255});
  EXPECT_EQ(hex->encode(platform::Data{0xAB}), "AB");
  auto crockford = KiteStringEncoding::crockfordBase32StringEncoding();
  EXPECT_EQ(crockford->decode("oO"), crockford->decode("00"));
  EXPECT_EQ(crockford->decode("Ll"), crockford->decode("11"));
  EXPECT_EQ(crockford->decode("ii"), crockford->decode("11"));
}

// Refused here: three characters, a repeated character, a single character, a non-ASCII byte, and
// 256 copies of one character. Four characters give two bits each: 0x1B is 00 01 10 11, which
// encodes as A C G T. The description gives the base and the alphabet's bytes in hex.
TEST(KiteStringEncoding, RefusesAlphabetsThatCannotWork) {
  EXPECT_FALSE(KiteStringEncoding::stringEncodingWithString("abc"));
  EXPECT_FALSE(KiteStringEncoding::stringEncodingWithString("aa"));
  EXPECT_FALSE(KiteStringEncoding::stringEncodingWithString("a"));
  EXPECT_FALSE(KiteStringEncoding::stringEncodingWithString("a\xC3"));
  EXPECT_FALSE(KiteStringEncoding::stringEncodingWithString(std::string(256, 'x')));
  auto quad = KiteStringEncoding::stringEncodingWithString("ACGT");
  ASSERT_TRUE(quad);
  EXPECT_EQ(quad->encode(platform::Data{0x1B}), "ACGT");
  EXPECT_EQ(quad->description(), "<Base4 StringEncoder: <41434754>>");
}

}  // namespace
