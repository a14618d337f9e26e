#pragma once
// A scanner over bytes in place: the base of the mediation's JSON scanner,
// with runs of characters, strings, numbers and the two comment forms. Every
// byte is taken as one character (so 0x85 is U+0085); nothing is read past
// the end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

// A set of characters, tested one byte at a time.
class RJSONCharacterSet {
 public:
  RJSONCharacterSet() = default;
  explicit RJSONCharacterSet(std::u32string members) : members_(std::move(members)) {}
  // U+000A, U+000C, U+000D, U+0085, U+2028 and U+2029.
  static RJSONCharacterSet linebreaksCharacterSet();
  bool characterIsMember(char32_t c) const { return members_.find(c) != std::u32string::npos; }

 private:
  std::u32string members_;
};

class CDataScanner {
 public:
  CDataScanner();
  explicit CDataScanner(const platform::Data& data);
  virtual ~CDataScanner() = default;
  static CDataScanner scannerWithData(const platform::Data& data) { return CDataScanner(data); }

  // Scans these bytes from their start; false when they cannot be taken.
  virtual bool setData(const platform::Data& data);
  const std::string& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }
  size_t scanLocation() const { return pos_; }
  void setScanLocation(size_t location) { pos_ = location < bytes_.size() ? location : bytes_.size(); }
  bool isAtEnd() const { return pos_ >= bytes_.size(); }
  // The characters of a number: "0123456789eE-." unless changed.
  const RJSONCharacterSet& doubleCharacters() const { return doubleCharacters_; }
  void setDoubleCharacters(RJSONCharacterSet set) { doubleCharacters_ = std::move(set); }

  // The byte at the location, -1 at the end.
  int currentCharacter() const { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : -1; }
  // That byte, and past it (-1 at the end, where nothing moves).
  int scanCharacter();
  // Past the byte only when it is `c`.
  bool scanCharacter(char c);
  // Past `text` only when the next bytes are it; `out` (when given) gets it.
  bool scanUTF8String(std::string_view text, std::string* out);
  bool scanString(const std::string& text, std::string* out) { return scanUTF8String(text, out); }
  // Past the run of bytes in (or not in) the set; false for an empty run.
  // `out` gets the run as UTF-8 text (its bytes as they are).
  bool scanCharactersFromSet(const RJSONCharacterSet& set, std::string* out);
  bool scanUpToCharactersFromSet(const RJSONCharacterSet& set, std::string* out);
  // Up to the next `text`: false when it does not follow; else `out` gets
  // the bytes before it and the location moves onto it.
  bool scanUpToString(std::string_view text, std::string* out);
  // The run of number characters read as a double (what does not read is 0).
  bool scanNumber(double* out);
  // Past bytes the C library counts as white space.
  void skipWhitespace();
  std::string remainingString() const { return bytes_.substr(pos_); }
  // Moves the location back; throws platform::Exception ("NSGenericException",
  // "Backtracked too far.") when it is smaller than `count`.
  void backtrack(size_t count);

  // "//" and the rest of the line (the line breaks after it are skipped).
  bool scanCPlusPlusStyleComment(std::string* out);
  // "/*" to "*/"; throws platform::Exception ("NSGenericException") when it is
  // not closed or holds another "/*". Both answer false, consuming nothing,
  // without their opening characters.
  bool scanCStyleComment(std::string* out);

 protected:
  std::string bytes_;
  size_t pos_ = 0;

 private:
  RJSONCharacterSet doubleCharacters_;
};
