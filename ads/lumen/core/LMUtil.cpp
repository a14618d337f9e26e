/*
 * String and geometry helpers that share no state. URL scheme and host extraction feed
 * URLWillLoadExternalApp, which also uses the dotted version comparison for the telephone case.
 * The delimiter helpers search plain substrings with no escaping, and transformForOrientation maps
 * an orientation code to a rotation matrix.
 */
#include "ads/lumen/core/LMUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace {

std::string lower(std::string s) {
  // The byte is passed as unsigned char because tolower on a negative char is undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Splits at dots into numbers and stops at the first byte that is neither a digit nor a dot:
// "4.2b7" gives [4, 2], "4." gives [4, 0], and "" gives no parts.
std::vector<long> versionParts(const std::string& v) {
  std::vector<long> parts;
  long n = 0;
  bool any = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      // A part stops growing once it reaches 1000000, so a long run of digits cannot overflow
      // long.
      if (n < 1000000) n = n * 10 + (c - '0');
      any = true;
    } else if (c == '.') {
      parts.push_back(n);
      n = 0;
      any = false;
    } else {
      break;
    }
  }
  if (any || !parts.empty()) parts.push_back(n);
  return parts;
}

}  // namespace

std::string LMUtil::schemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  // No colon, or a colon at the start, gives no scheme. A byte other than a letter, digit, "+",
  // "-" or "." also gives "", so "a b:c" has no scheme.
  if (colon == std::string::npos || colon == 0) return "";
  const std::string scheme = url.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return "";
  return lower(scheme);
}

std::string LMUtil::hostOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || url.compare(colon + 1, 2, "//") != 0) return "";
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // An authority holding "]" is a bracketed address whose colons are not a port separator, so it
  // is kept whole, brackets and port included.
  if (auto port = authority.rfind(':'); port != std::string::npos && authority.find(']') == std::string::npos)
    authority = authority.substr(0, port);
  return lower(authority);
}

bool LMUtil::URLWillLoadExternalApp(const std::string& url, const std::string& systemVersion) {
  const std::string host = hostOf(url);
  if (host == "itunes.apple.com" || host == "phobos.apple.com" || host == "maps.google.com") return true;
  const std::string scheme = schemeOf(url);
  // With system "4.2", the parts [4, 2, 0] compare below [4, 2, 1], so a tel link does not count
  // as external there.
  if (scheme == "tel" && versionCompareTo(systemVersion, "4.2.1") >= 0) return true;
  return scheme == "mailto";
}

int LMUtil::versionCompareTo(const std::string& a, const std::string& b) {
  auto pa = versionParts(a), pb = versionParts(b);
  const size_t n = std::max(pa.size(), pb.size());
  // The shorter list is padded with zeros, so "4.2" and "4.2.0" compare equal.
  pa.resize(n, 0);
  pb.resize(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return 0;
}

std::optional<std::string> LMUtil::delimitedStringFromStringLeftDelimiterRightDelimiterStart(
    const std::optional<std::string>& text, const std::optional<std::string>& left,
    const std::optional<std::string>& right, size_t start) {
  if (!text || !left || !right || start > text->size()) return std::nullopt;
  const size_t l = text->find(*left, start);
  // The right delimiter is the first one anywhere in the text, not the first after start. With
  // text "x]a[b]", left "[" and right "]", it lies at 1, before the end of the left one at 4, so
  // there is no answer.
  const size_t r = text->find(*right);
  if (l == std::string::npos || r == std::string::npos) return std::nullopt;
  const size_t from = l + left->size();
  if (r < from) return std::nullopt;
  return text->substr(from, r - from);
}

std::string LMUtil::replaceStringLeftDelimiterRightDelimiterIntoString(const std::string& replacement,
                                                                       const std::string& left,
                                                                       const std::string& right,
                                                                       const std::string& target) {
  // Empty delimiters give the target back unchanged.
  if (left.empty() || right.empty()) return target;
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t l = target.find(left, pos);
    if (l == std::string::npos) break;
    const size_t r = target.find(right, l + left.size());
    // A left delimiter with no right one after it ends the loop, and the rest is copied as it is.
    // Replacing with "X" between "[" and "]" turns "a[b]c[d" into "a[X]c[d".
    if (r == std::string::npos) break;
    out += target.substr(pos, l + left.size() - pos);
    out += replacement;
    pos = r;  // the right delimiter stays
    if (right.size() == 0) break;
    out += right;
    pos = r + right.size();
  }
  out += target.substr(pos);
  return out;
}

platform::ui::AffineTransform LMUtil::transformForOrientation(int orientation) {
  double angle = 0;
  switch (orientation) {
    case 2: angle = M_PI; break;       // upside down
    case 3: angle = M_PI / 2; break;   // landscape left
    case 4: angle = -M_PI / 2; break;  // landscape right
    default: return platform::ui::AffineTransform::identity();
  }
  // Exact quarter and half turns: no rounding left in the matrix.
  const float c = static_cast<float>(std::round(std::cos(angle))), s = static_cast<float>(std::round(std::sin(angle)));
  return platform::ui::AffineTransform{c, s, -s, c, 0, 0};
}
