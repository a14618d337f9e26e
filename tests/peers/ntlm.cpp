/*
 * Plays the server's side of NTLM for a fake HTTP server. messageType classifies a base64 message,
 * and challengeMessage builds the type 2 reply carrying the caller's 8-byte challenge and domain.
 * verifyAuthenticate then checks the type 3 answer against that same challenge, domain, user and
 * password, so the caller must keep the challenge it sent and pass it back. Private helpers
 * compute MD4 of the UTF-16LE password as the NT hash, then either the three-block DES answer of
 * NTLMv1 or the HMAC-MD5 proof of NTLMv2. They also read little-endian fields and security buffers
 * out of decoded messages.
 */
#include "tests/peers/ntlm.h"

#include <cctype>
#include <cstring>
#include <vector>

#include <openssl/des.h>

#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"

namespace peers::ntlm {

namespace {

using Bytes = std::vector<uint8_t>;
// Every message starts with these 8 bytes, and decode rejects any message that does not.
constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// MD4 (RFC 1320): NTLM keys its hashes with it, and the crypto library no longer offers it.
Bytes md4(const Bytes& message) {
  // Left rotation by s bits; every caller passes s between 3 and 19, so neither shift reaches 32.
  auto rotl = [](uint32_t x, int s) { return (x << s) | (x >> (32 - s)); };
  // The standard MD4 starting state, added to after each 64-byte block.
  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  Bytes m = message;
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  // Padding is a 0x80 byte, then zeros up to 56 bytes modulo 64, then the bit length as 8
  // little-endian bytes. An empty message becomes one block: 0x80, 55 zeros and 8 zero length
  // bytes.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t x[16];
    // Each block is read as sixteen little-endian 32-bit words.
    for (int i = 0; i < 16; ++i)
      x[i] = m[off + 4 * i] | (m[off + 4 * i + 1] << 8) | (m[off + 4 * i + 2] << 16) |
             (static_cast<uint32_t>(m[off + 4 * i + 3]) << 24);
    uint32_t a = a0, b = b0, c = c0, d = d0;
    auto f = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (~x1 & z); };
    auto g = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
    auto h = [](uint32_t x1, uint32_t y, uint32_t z) { return x1 ^ y ^ z; };
    const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
      const uint32_t t = rotl(a + f(b, c, d) + x[i], r1[i % 4]);
      // Each step writes its result into b and shifts the other registers along, so after every
      // fourth step the registers are back in their places and the sixteen steps end aligned.
      a = d, d = c, c = b, b = t;
    }
    for (int i = 0; i < 16; ++i) {
      // The second round visits the words column by column: 0, 4, 8, 12, 1, 5, and so on.
      const int k = (i % 4) * 4 + i / 4;
      const uint32_t t = rotl(a + g(b, c, d) + x[k] + 0x5a827999, r2[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    // The third round visits the words in the bit-reversed order of their 4-bit index.
    const int order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
      const uint32_t t = rotl(a + h(b, c, d) + x[order[i]] + 0x6ed9eba1, r3[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    a0 += a, b0 += b, c0 += c, d0 += d;
  }
  Bytes out;
  // The digest is the four state words, each written little-endian, 16 bytes in all.
  for (uint32_t v : {a0, b0, c0, d0})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// HMAC (RFC 2104) over MD5 with its 64-byte block: a longer key is first hashed to 16 bytes, and a
// shorter one is zero-padded.
Bytes hmacMd5(const Bytes& key, const Bytes& message) {
  Bytes k = key;
  if (k.size() > 64) {
    auto d = platform::crypto::md5(k.data(), k.size());
    k.assign(d.begin(), d.end());
  }
  k.resize(64, 0);
  Bytes inner(64), outer(64);
  for (int i = 0; i < 64; ++i) inner[i] = k[i] ^ 0x36, outer[i] = k[i] ^ 0x5c;
  inner.insert(inner.end(), message.begin(), message.end());
  auto innerHash = platform::crypto::md5(inner.data(), inner.size());
  // The outer hash covers the padded key xor 0x5c followed by the inner 16-byte digest.
  outer.insert(outer.end(), innerHash.begin(), innerHash.end());
  auto result = platform::crypto::md5(outer.data(), outer.size());
  return Bytes(result.begin(), result.end());
}

// The NTLMv1 answer: the challenge encrypted with DES under each 7-byte third
// of the password's hash (padded to 21 bytes).
// OpenSSL 3 keeps single DES only in its deprecated interface, as libcurl uses it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Bytes ntlmV1Response(const Bytes& ntHash, const Challenge& challenge) {
  // The 16-byte NT hash padded with 5 zeros gives three 7-byte keys. Each key encrypts the same
  // 8-byte challenge, so the answer is 24 bytes.
  Bytes key21 = ntHash;
  key21.resize(21, 0);
  Bytes out;
  for (int part = 0; part < 3; ++part) {
    const uint8_t* k = key21.data() + 7 * part;
    // Spreads the 56 key bits over 8 bytes, 7 in the high bits of each, and leaves each low bit
    // for parity, which the next line sets.
    DES_cblock key = {k[0],
                      static_cast<uint8_t>((k[0] << 7) | (k[1] >> 1)),
                      static_cast<uint8_t>((k[1] << 6) | (k[2] >> 2)),
                      static_cast<uint8_t>((k[2] << 5) | (k[3] >> 3)),
                      static_cast<uint8_t>((k[3] << 4) | (k[4] >> 4)),
                      static_cast<uint8_t>((k[4] << 3) | (k[5] >> 5)),
                      static_cast<uint8_t>((k[5] << 2) | (k[6] >> 6)),
                      static_cast<uint8_t>(k[6] << 1)};
    DES_set_odd_parity(&key);
    DES_key_schedule schedule;
    // Unchecked, so no parity or weak-key check can refuse a key derived from the hash.
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock in, result;
    std::memcpy(in, challenge.data(), 8);
    DES_ecb_encrypt(&in, &result, &schedule, DES_ENCRYPT);
    out.insert(out.end(), result, result + 8);
  }
  return out;
}
#pragma GCC diagnostic pop

Bytes utf16le(const std::string& ascii) {
  Bytes out;
  // Each byte becomes one UTF-16LE unit with a zero high byte, so only ASCII text comes out as its
  // true UTF-16.
  for (unsigned char c : ascii) out.push_back(c), out.push_back(0);
  return out;
}

std::optional<Bytes> decode(const std::string& base64) {
  auto d = platform::base64DecodeStrict(base64);
  // Needs strict base64, at least 12 bytes (the signature plus the 32-bit type) and a matching
  // signature.
  if (!d || d->size() < 12 || std::memcmp(d->data(), kSignature, 8) != 0) return std::nullopt;
  return Bytes(d->begin(), d->end());
}

uint32_t le32(const Bytes& b, size_t at) {
  // A little-endian 32-bit read; the caller guarantees that the 4 bytes from at exist.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A security buffer (length, capacity, offset) of a message; nothing when it
// points outside the message.
std::optional<Bytes> field(const Bytes& msg, size_t at) {
  // A security buffer is 8 bytes: a 16-bit length, a 16-bit capacity that is ignored, and a 32-bit
  // offset.
  if (at + 8 > msg.size()) return std::nullopt;
  const size_t len = msg[at] | (msg[at + 1] << 8);
  const size_t offset = le32(msg, at + 4);
  // The length is compared against what is left after offset, so the sum cannot overflow. For a
  // 100-byte message, offset 90 with length 12 is refused, while offset 90 with length 10 gives
  // bytes 90 to 99.
  if (offset > msg.size() || len > msg.size() - offset) return std::nullopt;
  return Bytes(msg.begin() + static_cast<std::ptrdiff_t>(offset),
               msg.begin() + static_cast<std::ptrdiff_t>(offset + len));
}

void put16(Bytes& b, size_t at, size_t v) { b[at] = v & 0xff, b[at + 1] = (v >> 8) & 0xff; }
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff;
}

}  // namespace

std::optional<int> messageType(const std::string& base64) {
  auto msg = decode(base64);
  if (!msg) return std::nullopt;
  const uint32_t type = le32(*msg, 8);
  // Only negotiate (1), challenge (2) and authenticate (3) count as message types.
  if (type < 1 || type > 3) return std::nullopt;
  return static_cast<int>(type);
}

std::string challengeMessage(const Challenge& challenge, const std::string& domain) {
  // Target information: the NetBIOS domain name, then the end.
  Bytes info;
  const Bytes name = utf16le(domain);
  // AV pair id 2 with the name's byte length as 16 bits. For domain "DOM" the info is 4 + 6 + 4 =
  // 14 bytes, and the whole message is 62.
  info.insert(info.end(), {2, 0, static_cast<uint8_t>(name.size() & 0xff), static_cast<uint8_t>(name.size() >> 8)});
  info.insert(info.end(), name.begin(), name.end());
  info.insert(info.end(), {0, 0, 0, 0});
  // A 48-byte fixed header; the target information follows it at offset 48.
  Bytes msg(48, 0);
  std::memcpy(msg.data(), kSignature, 8);
  put32(msg, 8, 2);
  put16(msg, 12, 0), put16(msg, 14, 0), put32(msg, 16, 48);  // no target name
  // Unicode, NTLM, always sign, target information.
  put32(msg, 20, 0x00000001 | 0x00000200 | 0x00008000 | 0x00800000);
  std::memcpy(msg.data() + 24, challenge.data(), 8);
  // Length and capacity both equal the info size.
  put16(msg, 40, info.size()), put16(msg, 42, info.size()), put32(msg, 44, 48);
  msg.insert(msg.end(), info.begin(), info.end());
  return platform::base64Encode(msg.data(), msg.size());
}

bool verifyAuthenticate(const std::string& base64, const Challenge& challenge, const std::string& domain,
                        const std::string& user, const std::string& password, std::string* why) {
  auto msg = decode(base64);
  // At least the 64-byte header is required, so every buffer read at offsets 20 to 43 stays
  // inside. `why` must be non-null, because it is written on each failure.
  if (!msg || msg->size() < 64 || le32(*msg, 8) != 3) {
    *why = "not an authenticate message";
    return false;
  }
  // Security buffers of the NT answer, the domain and the user; the LM answer and the remaining
  // buffers are not checked.
  auto nt = field(*msg, 20), dom = field(*msg, 28), usr = field(*msg, 36);
  if (!nt || !dom || !usr) {
    *why = "a field points outside the message";
    return false;
  }
  // Compared as UTF-16LE bytes, so case matters.
  if (*dom != utf16le(domain) || *usr != utf16le(user)) {
    *why = "another domain or user";
    return false;
  }
  // The NT hash is MD4 of the UTF-16LE password, and it is the key of both answer versions.
  const Bytes ntHash = md4(utf16le(password));
  // A 24-byte answer is taken as NTLMv1. Anything longer is taken as NTLMv2, whose answer is a
  // 16-byte proof followed by the client's blob.
  if (nt->size() == 24) {
    // NTLMv1 (what libcurl sends for a challenge without extended security).
    if (*nt != ntlmV1Response(ntHash, challenge)) {
      *why = "the answer does not match the password";
      return false;
    }
    return true;
  }
  if (nt->size() < 24) {
    *why = "an answer too short";
    return false;
  }
  // The NTLMv2 key is HMAC-MD5 under the NT hash of the upper-cased user followed by the domain
  // exactly as given.
  std::string upper = user;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Bytes identity = utf16le(upper);
  const Bytes d = utf16le(domain);
  identity.insert(identity.end(), d.begin(), d.end());
  const Bytes key = hmacMd5(ntHash, identity);
  Bytes signedPart(challenge.begin(), challenge.end());
  // The proof is HMAC-MD5, under that key, of the server challenge followed by the blob; it is
  // compared with the answer's first 16 bytes.
  signedPart.insert(signedPart.end(), nt->begin() + 16, nt->end());
  if (hmacMd5(key, signedPart) != Bytes(nt->begin(), nt->begin() + 16)) {
    *why = "the proof does not match the password";
    return false;
  }
  return true;
}

}  // namespace peers::ntlm
