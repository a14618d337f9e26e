/*
 * Wraps OpenSSL and zlib. digest() backs every hash function, aes128Cbc() checks sizes and backs
 * both AES directions, and toHex turns any result into text. Failures surface as empty Data for
 * digests and HMAC and as nullopt for AES. randomBytes draws from OpenSSL in chunks and tops up
 * from std::random_device if that fails, and randomUInt32 and the UUID functions build on it.
 */
#include "platform/crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>

namespace platform::crypto {

namespace {

Data digest(const EVP_MD* md, const void* bytes, size_t size) {
  // EVP_MAX_MD_SIZE fits the longest digest here, 64 bytes for SHA-512; len reports the actual
  // size, so results are 16, 20, 32 or 64 bytes.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char kEmpty = 0;
  if (!bytes) bytes = &kEmpty;  // some callers hash empty buffers with a null pointer
  if (EVP_Digest(bytes, size, out, &len, md, nullptr) != 1) return Data();
  return Data(out, out + len);
}

std::optional<Data> aes128Cbc(bool encrypt, const Data& key, const Data& iv, const Data& input,
                              Padding padding) {
  // The key must be exactly 16 bytes; an empty IV means all zeros, and any other IV length is
  // refused.
  if (key.size() != 16) return std::nullopt;
  if (!iv.empty() && iv.size() != 16) return std::nullopt;
  // Decryption always needs whole blocks; encryption needs them only without padding, since PKCS7
  // fills out the last block.
  if ((padding == Padding::None || !encrypt) && input.size() % 16 != 0) return std::nullopt;
  // OpenSSL takes lengths as int and the output can exceed the input by up to 16 bytes, so the
  // input is capped below INT_MAX with room to spare.
  if (input.size() > static_cast<size_t>(INT_MAX) - 32) return std::nullopt;
  unsigned char zeroIv[16] = {0};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.empty() ? zeroIv : iv.data(),
                        encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding == Padding::PKCS7 ? 1 : 0);
  // One extra block covers the most PKCS7 can add: 17 bytes in become 32 out, and 16 bytes in also
  // become 32.
  Data out(input.size() + 16);
  int len1 = 0, len2 = 0;
  // Update is skipped on empty input, whose data pointer may be null. Final still runs, and when
  // encrypting with PKCS7 it emits one full padding block, so empty plaintext gives 16 bytes.
  if (!input.empty() &&
      EVP_CipherUpdate(ctx.get(), out.data(), &len1, input.data(), static_cast<int>(input.size())) != 1) {
    return std::nullopt;
  }
  // When decrypting, Final checks and strips the padding; a bad pad fails here, so a wrong key
  // usually gives nullopt.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + len1, &len2) != 1) return std::nullopt;
  // len1 + len2 is what was actually written; for example, 80 bytes decrypted with one padding
  // block stripped give 64.
  out.resize(static_cast<size_t>(len1 + len2));
  return out;
}

}  // namespace

std::string toHex(const void* bytes, size_t size, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first: the byte 0x3A becomes "3a", or "3A" in upper case.
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string toHex(const Data& bytes, bool upperCase) { return toHex(bytes.data(), bytes.size(), upperCase); }

Data md5(const void* bytes, size_t size) { return digest(EVP_md5(), bytes, size); }
Data md5(std::string_view text) { return md5(text.data(), text.size()); }
Data sha1(const void* bytes, size_t size) { return digest(EVP_sha1(), bytes, size); }
Data sha1(std::string_view text) { return sha1(text.data(), text.size()); }
Data sha256(const void* bytes, size_t size) { return digest(EVP_sha256(), bytes, size); }
Data sha256(std::string_view text) { return sha256(text.data(), text.size()); }
Data sha512(const void* bytes, size_t size) { return digest(EVP_sha512(), bytes, size); }
Data sha512(std::string_view text) { return sha512(text.data(), text.size()); }

std::string md5Hex(std::string_view text) { return toHex(md5(text)); }
std::string sha1Hex(std::string_view text) { return toHex(sha1(text)); }
std::string sha256Hex(std::string_view text) { return toHex(sha256(text)); }
std::string sha512Hex(std::string_view text) { return toHex(sha512(text)); }

Data hmacSha256(const void* key, size_t keySize, const void* message, size_t messageSize) {
  static const unsigned char kEmpty = 0;
  if (!key) key = &kEmpty;
  if (!message) message = &kEmpty;
  // HMAC takes the key length as int, so larger keys get empty Data; the message length is passed
  // as size_t.
  if (keySize > static_cast<size_t>(INT_MAX)) return Data();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key, static_cast<int>(keySize), static_cast<const unsigned char*>(message), messageSize,
            out, &len)) {
    return Data();
  }
  return Data(out, out + len);
}

Data hmacSha256(std::string_view key, std::string_view message) {
  return hmacSha256(key.data(), key.size(), message.data(), message.size());
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
  return toHex(hmacSha256(key, message));
}

std::optional<Data> aes128CbcEncrypt(const Data& key, const Data& iv, const Data& input, Padding padding) {
  return aes128Cbc(true, key, iv, input, padding);
}

std::optional<Data> aes128CbcDecrypt(const Data& key, const Data& iv, const Data& input, Padding padding) {
  return aes128Cbc(false, key, iv, input, padding);
}

uint32_t crc32(const void* bytes, size_t size, uint32_t previous) {
  uLong crc = previous;
  const auto* p = static_cast<const Bytef*>(bytes);
  // zlib takes at most a uInt at a time.
  while (size > 0) {
    // 0x40000000 is 1 GiB, well inside uInt, so each chunk's length survives the cast; carrying
    // crc through the loop makes the chunks count as one input.
    uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t crc32(std::string_view text, uint32_t previous) { return crc32(text.data(), text.size(), previous); }

Data randomBytes(size_t count) {
  Data out(count);
  if (count == 0) return out;
  size_t done = 0;
  while (done < count) {
    // RAND_bytes takes an int count, so requests are split into 1 MiB pieces; on a failure the
    // loop stops, with done marking how far it got.
    int chunk = static_cast<int>(std::min<size_t>(count - done, 1 << 20));
    if (RAND_bytes(out.data() + done, chunk) != 1) break;
    done += static_cast<size_t>(chunk);
  }
  if (done < count) {
    // OpenSSL could not seed itself: fall back to the kernel's source.
    std::random_device dev;
    // Each draw from random_device keeps only its low byte.
    for (; done < count; ++done) out[done] = static_cast<uint8_t>(dev());
  }
  return out;
}

uint32_t randomUInt32() {
  Data b = randomBytes(4);
  uint32_t v;
  // The four bytes are copied in host byte order.
  std::memcpy(&v, b.data(), 4);
  return v;
}

Data uuidBytes() {
  Data b = randomBytes(16);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return b;
}

std::string uuidString() {
  Data b = uuidBytes();
  std::string hex = toHex(b, /*upperCase=*/true);
  // The 32 upper-case hex digits are split 8-4-4-4-12 with dashes, 36 characters in all.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace platform::crypto
