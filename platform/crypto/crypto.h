#pragma once
// Digests, HMAC, AES-128-CBC, CRC-32, UUIDs and a random source for secrets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"  // platform::Data

namespace platform::crypto {

// Hexadecimal text of bytes, two digits a byte in order.
std::string toHex(const void* bytes, size_t size, bool upperCase = false);
std::string toHex(const Data& bytes, bool upperCase = false);

// Digests of raw bytes or of a string's bytes.
Data md5(const void* bytes, size_t size);
Data md5(std::string_view text);
Data sha1(const void* bytes, size_t size);
Data sha1(std::string_view text);
Data sha256(const void* bytes, size_t size);
Data sha256(std::string_view text);
Data sha512(const void* bytes, size_t size);
Data sha512(std::string_view text);
// Lower-case hexadecimal digests of a string's bytes.
std::string md5Hex(std::string_view text);
std::string sha1Hex(std::string_view text);
std::string sha256Hex(std::string_view text);
std::string sha512Hex(std::string_view text);

Data hmacSha256(const void* key, size_t keySize, const void* message, size_t messageSize);
Data hmacSha256(std::string_view key, std::string_view message);
std::string hmacSha256Hex(std::string_view key, std::string_view message);

// AES-128 in CBC mode. The key is 16 bytes; the IV 16 bytes, or empty for all
// zeros. With Padding::None the input must be a whole number of 16-byte blocks.
// Returns nullopt on a bad key, IV or length, or (decrypting) bad padding.
enum class Padding { PKCS7, None };
std::optional<Data> aes128CbcEncrypt(const Data& key, const Data& iv, const Data& input,
                                     Padding padding = Padding::PKCS7);
std::optional<Data> aes128CbcDecrypt(const Data& key, const Data& iv, const Data& input,
                                     Padding padding = Padding::PKCS7);

// CRC-32 of zlib (ISO-HDLC): crc32(b, crc32(a)) == crc32(a + b).
uint32_t crc32(const void* bytes, size_t size, uint32_t previous = 0);
uint32_t crc32(std::string_view text, uint32_t previous = 0);

class Crc32 {
 public:
  void update(const void* bytes, size_t size) { value_ = crc32(bytes, size, value_); }
  void update(std::string_view text) { update(text.data(), text.size()); }
  uint32_t value() const { return value_; }
  void reset() { value_ = 0; }

 private:
  uint32_t value_ = 0;
};

// A random (version 4) UUID in the platform's text form: 36 characters,
// upper-case hexadecimal in groups 8-4-4-4-12.
std::string uuidString();
// The 16 bytes of a random version 4 UUID.
Data uuidBytes();

// Cryptographically strong random bytes (never the seeded game source).
Data randomBytes(size_t count);
uint32_t randomUInt32();

}  // namespace platform::crypto
