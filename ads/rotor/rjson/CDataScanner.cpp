#include "ads/rotor/rjson/CDataScanner.h"

#include <cstdlib>

#include "platform/foundation/error.h"

RJSONCharacterSet RJSONCharacterSet::linebreaksCharacterSet() {
  return RJSONCharacterSet(std::u32string{U'\n', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'});
}

// These are the bytes scanNumber takes; '+' is not among them, so "1e+5" scans as "1e" (value 1)
// and leaves "+5".
CDataScanner::CDataScanner() : doubleCharacters_(U"0123456789eE-.") {}

CDataScanner::CDataScanner(const platform::Data& data) : CDataScanner() { CDataScanner::setData(data); }

bool CDataScanner::setData(const platform::Data& data) {
  bytes_.assign(data.begin(), data.end());
  pos_ = 0;
  return true;
}

int CDataScanner::scanCharacter() {
  const int c = currentCharacter();
  // At the end a negative value comes back and the position stays.
  if (c >= 0) ++pos_;
  return c;
}

bool CDataScanner::scanCharacter(char c) {
  if (currentCharacter() != static_cast<unsigned char>(c)) return false;
  ++pos_;
  return true;
}

bool CDataScanner::scanUTF8String(std::string_view text, std::string* out) {
  // The length check comes first, so the comparison never reaches past the data.
  if (bytes_.size() - pos_ < text.size() || std::string_view(bytes_).substr(pos_, text.size()) != text) return false;
  pos_ += text.size();
  if (out) out->assign(text);
  return true;
}

bool CDataScanner::scanCharactersFromSet(const RJSONCharacterSet& set, std::string* out) {
  const size_t start = pos_;
  while (pos_ < bytes_.size() && set.characterIsMember(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  if (pos_ == start) return false;
  if (out) *out = bytes_.substr(start, pos_ - start);
  return true;
}

bool CDataScanner::scanUpToCharactersFromSet(const RJSONCharacterSet& set, std::string* out) {
  const size_t start = pos_;
  while (pos_ < bytes_.size() && !set.characterIsMember(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  if (pos_ == start) return false;
  if (out) *out = bytes_.substr(start, pos_ - start);
  return true;
}

bool CDataScanner::scanUpToString(std::string_view text, std::string* out) {
  const size_t at = bytes_.find(text, pos_);
  // An empty text is refused even though it would match at once. On a match the position stops at
  // the start of the text, not past it.
  if (text.empty() || at == std::string::npos) return false;
  if (out) *out = bytes_.substr(pos_, at - pos_);
  pos_ = at;
  return true;
}

bool CDataScanner::scanNumber(double* out) {
  std::string run;
  if (!scanCharactersFromSet(doubleCharacters_, &run)) return false;
  // As text's doubleValue: the longest leading part that reads ("-" is 0).
  if (out) *out = std::strtod(run.c_str(), nullptr);
  return true;
}

void CDataScanner::skipWhitespace() {
  while (pos_ < bytes_.size()) {
    const char c = bytes_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') break;
    ++pos_;
  }
}

void CDataScanner::backtrack(size_t count) {
  // Throws instead of letting the unsigned position wrap below zero.
  if (pos_ < count) throw platform::Exception("NSGenericException", "Backtracked too far.");
  pos_ -= count;
}

bool CDataScanner::scanCPlusPlusStyleComment(std::string* out) {
  if (!scanUTF8String("//", nullptr)) return false;
  const RJSONCharacterSet breaks = RJSONCharacterSet::linebreaksCharacterSet();
  std::string comment;
  scanUpToCharactersFromSet(breaks, &comment);
  // Consumes the whole run of breaks after the comment, so "\r\n\n" is skipped in one go. The text
  // excludes the "//".
  scanCharactersFromSet(breaks, nullptr);
  if (out) *out = std::move(comment);
  return true;
}

bool CDataScanner::scanCStyleComment(std::string* out) {
  if (!scanUTF8String("/*", nullptr)) return false;
  std::string comment;
  if (!scanUpToString("*/", &comment))
    throw platform::Exception("NSGenericException", "Started to scan a C style comment but it wasn't terminated.");
  if (comment.find("/*") != std::string::npos)
    throw platform::Exception("NSGenericException", "C style comments should not be nested.");
  if (!scanUTF8String("*/", nullptr))
    throw platform::Exception("NSGenericException", "C style comment did not end correctly.");
  if (out) *out = std::move(comment);
  return true;
}
