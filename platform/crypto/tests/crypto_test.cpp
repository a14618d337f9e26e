/*
 * Checks the crypto functions against fixed known-answer vectors for each digest, HMAC and
 * AES-128-CBC. It then checks properties that hold for any input: empty and null input, zero bytes
 * inside keys, AES round trips at block-boundary lengths, refusal of bad sizes, CRC chaining
 * across updates, and the shape and uniqueness of generated UUIDs. fromHex turns the vectors' hex
 * text into bytes, so results can be compared as Data or as text.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::crypto {
namespace {

Data fromHex(const std::string& hex) {
  Data out;
  // Reads two digits at a time; a trailing odd digit is ignored, so "abc" gives one byte.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct DigestCase {
  std::string input;
  std::string hex;
};

TEST(CryptoTest, Md5MatchesRfc1321Suite) {
  const DigestCase cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5Hex(c.input), c.hex) << '"' << c.input << '"';
  // Upper-case form, as some callers print it.
  EXPECT_EQ(toHex(md5("abc"), true), "900150983CD24FB0D6963F7D28E17F72");
  // A null pointer with size zero must hash the same as an empty string.
  EXPECT_EQ(md5(nullptr, 0), md5(""));
}

TEST(CryptoTest, ShaFamilyMatchesFips180Examples) {
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Hex(two), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(two), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha512Hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // SHA-1 digests are 20 bytes and SHA-512 digests 64 bytes, whatever the input.
  EXPECT_EQ(sha1("abc").size(), 20u);
  EXPECT_EQ(sha512("abc").size(), 64u);
}

TEST(CryptoTest, HmacSha256MatchesRfc4231Cases1And2) {
  std::string key1(20, '\x0b');
  EXPECT_EQ(hmacSha256Hex(key1, "Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Raw bytes: a key with a zero byte in it is not cut short.
  const unsigned char key[] = {'a', 0, 'b'};
  // Using one byte of the key instead of all three must change the result, so the length given
  // decides how much key is used, not a terminating zero.
  EXPECT_NE(hmacSha256(key, 3, "m", 1), hmacSha256(key, 1, "m", 1));
  EXPECT_EQ(hmacSha256(key, 3, "m", 1).size(), 32u);
}

TEST(CryptoTest, Aes128CbcMatchesSp80038aF21) {
  const Data key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Data iv = fromHex("000102030405060708090a0b0c0d0e0f");
  const Data plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Data cipher = fromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  // The input is four whole blocks, so it is encrypted without padding and must match the expected
  // ciphertext exactly before decrypting back.
  auto enc = aes128CbcEncrypt(key, iv, plain, Padding::None);
  ASSERT_TRUE(enc);
  EXPECT_EQ(toHex(*enc), toHex(cipher));
  auto dec = aes128CbcDecrypt(key, iv, cipher, Padding::None);
  ASSERT_TRUE(dec);
  EXPECT_EQ(*dec, plain);

  // With PKCS7 the same blocks come first and one whole block of padding follows.
  auto padded = aes128CbcEncrypt(key, iv, plain);
  ASSERT_TRUE(padded);
  // 64 bytes plus one 16-byte padding block gives 80; in CBC each block depends only on earlier
  // ones, so the first 64 bytes match the unpadded result.
  ASSERT_EQ(padded->size(), 80u);
  EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), padded->begin()));
  EXPECT_EQ(aes128CbcDecrypt(key, iv, *padded), plain);
}

TEST(CryptoTest, Aes128CbcRoundTripsAndRejectsBadInput) {
  const Data key(16, 7);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
    Data plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 31);
    auto enc = aes128CbcEncrypt(key, {}, plain);
    ASSERT_TRUE(enc) << n;
    // PKCS7 always adds 1 to 16 bytes: 0 and 15 give 16, 16 and 17 give 32, and 100 gives 112.
    EXPECT_EQ(enc->size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(aes128CbcDecrypt(key, {}, *enc), plain) << n;
  }
  const Data block(16, 1);
  EXPECT_FALSE(aes128CbcEncrypt(Data(15, 0), {}, block));         // short key
  EXPECT_FALSE(aes128CbcEncrypt(key, Data(8, 0), block));         // short IV
  EXPECT_FALSE(aes128CbcEncrypt(key, {}, Data(17, 0), Padding::None));  // not whole blocks
  // Seventeen bytes cannot be ciphertext, whatever the padding.
  EXPECT_FALSE(aes128CbcDecrypt(key, {}, Data(17, 0)));
  // A wrong key almost surely leaves bad padding: reported, not returned as plain text.
  auto enc = aes128CbcEncrypt(key, {}, Data(5, 9));
  ASSERT_TRUE(enc);
  auto wrong = aes128CbcDecrypt(Data(16, 8), {}, *enc);
  EXPECT_TRUE(!wrong || *wrong != Data(5, 9));
}

TEST(CryptoTest, Crc32CheckValueAndIncrementalUpdates) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
  Crc32 c;
  c.update("1234");
  // An empty update leaves the running value unchanged, so the split input reaches the same check
  // value as the whole.
  c.update("");
  c.update("56789");
  EXPECT_EQ(c.value(), 0xCBF43926u);
  c.reset();
  EXPECT_EQ(c.value(), 0u);
}

TEST(CryptoTest, UuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string u = uuidString();
    ASSERT_EQ(u.size(), 36u);
    // Dashes follow groups of 8, 4, 4 and 4 digits. Position 14 opens the third group and holds
    // the version digit, and position 19 opens the fourth, whose top two bits are 10, so it reads
    // 8, 9, A or B.
    for (size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[p], '-');
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos) << u;
    for (char ch : u) EXPECT_TRUE(ch == '-' || isdigit(ch) || (ch >= 'A' && ch <= 'F')) << u;
    seen.insert(u);
  }
  // Fifty random UUIDs must all differ, and a zero-byte request must come back empty.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(randomBytes(33).size(), 33u);
  EXPECT_TRUE(randomBytes(0).empty());
}

}  // namespace
}  // namespace platform::crypto
