#pragma once
// Bytes to text and back over an alphabet of 2, 4, ..., 128 ASCII characters,
// each character carrying log2(size) bits, most significant bit first.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

class KiteStringEncoding {
 public:
  // The published alphabets; the RFC 4648 ones pad with "=".
  static std::unique_ptr<KiteStringEncoding> binaryStringEncoding();
  static std::unique_ptr<KiteStringEncoding> hexStringEncoding();
  static std::unique_ptr<KiteStringEncoding> rfc4648Base32StringEncoding();
  static std::unique_ptr<KiteStringEncoding> rfc4648Base32HexStringEncoding();
  static std::unique_ptr<KiteStringEncoding> crockfordBase32StringEncoding();
  static std::unique_ptr<KiteStringEncoding> rfc4648Base64StringEncoding();
  static std::unique_ptr<KiteStringEncoding> rfc4648Base64WebsafeStringEncoding();

  // Null when the alphabet is not ASCII, not a power of two from 2 to 128
  // characters long, or repeats a character.
  static std::unique_ptr<KiteStringEncoding> stringEncodingWithString(std::string_view alphabet);

  // Groups of a mapped character followed by characters read as the same value.
  void addDecodeSynonyms(std::string_view synonyms);
  // Characters the decoder skips; false (nothing changed for that character)
  // when one already has a value.
  bool ignoreCharacters(std::string_view characters);
  bool doPad() const { return doPad_; }
  void setDoPad(bool pad) { doPad_ = pad; }
  void setPaddingChar(char c);

  std::string encode(const platform::Data& data) const;
  std::string encodeString(std::string_view text) const;
  // nullopt on a character outside the alphabet, data after padding, or
  // left-over bits that are not zero.
  std::optional<platform::Data> decode(std::string_view text) const;
  std::optional<std::string> stringByDecoding(std::string_view text) const;

  std::string description() const;

 private:
  static constexpr int kInvalid = -1;
  static constexpr int kPadding = -2;
  static constexpr int kIgnored = -3;

  explicit KiteStringEncoding(std::string alphabet);

  std::string charMap_;
  std::array<int, 128> reverseCharMap_{};
  int shift_ = 0;
  int mask_ = 0;
  bool doPad_ = false;
  char paddingChar_ = '=';
  int padLen_ = 0;
};
