/*
 * Builds the text a request is signed over and signs it with HMAC-SHA256 under the session's
 * secret key, giving base64 with '-' and '_' in place of '+' and '/'. Query strings are split on
 * '&' and reordered before signing, so the same parameters in any order give one signature. Stored
 * request records are signed over their id, URL and body, and validRequest recomputes that
 * signature to check a record.
 */
#include "engagement/KDSignatureUtils.h"

#include <algorithm>
#include <vector>

#include "engagement/KDKudosUtils.h"
#include "engagement/KDLog.h"
#include "engagement/KDRequestContext.h"
#include "engagement/KDRequestStore.h"
#include "engagement/KDURLUtils.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"

namespace {

// Splits on every '&' and keeps empty parts: "" gives one empty part, and "a=1&&b=2" gives "a=1",
// "" and "b=2".
std::vector<std::string> splitParts(const std::string& query) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = query.find('&', start);
    parts.push_back(query.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '&';
    out += parts[i];
  }
  return out;
}

}  // namespace

// A plain byte-wise sort of whole parts, so "b=1&a=2" becomes "a=2&b=1".
std::string KDSignatureUtils::sortedParam(const std::string& query) {
  auto parts = splitParts(query);
  std::sort(parts.begin(), parts.end());
  return join(parts);
}

std::string KDSignatureUtils::sortedQueryForSigning(const std::string& query) {
  auto parts = splitParts(query);
  auto name = [](const std::string& p) { return p.substr(0, p.find('=')); };
  auto value = [](const std::string& p) {
    const size_t eq = p.find('=');
    return eq == std::string::npos ? std::string() : p.substr(eq + 1);
  };
  // Compares names, then values, as strings: "b=2&a=9&a=10" becomes "a=10&a=9&b=2", because "10"
  // sorts before "9". A part with no '=' is all name, with an empty value.
  std::stable_sort(parts.begin(), parts.end(), [&](const std::string& a, const std::string& b) {
    const std::string na = name(a), nb = name(b);
    if (na != nb) return na < nb;
    return value(a) < value(b);
  });
  return join(parts);
}

std::string KDSignatureUtils::requestTextForURL(const std::string& url, const std::string& method,
                                                const std::string& query, const std::string& appKey,
                                                const std::string& sessionId) {
  auto parts = KDURLUtils::splitURL(url);
  // The pieces are joined with no separators. The host comes from the configured server URL, not
  // from url, and a URL that splitURL rejects adds no path.
  return platform::toUpperAscii(method) + KDRequestContext::config().serverUrl() + (parts ? parts->path : "") +
         sortedQueryForSigning(query) + appKey + sessionId;
}

std::optional<std::string> KDSignatureUtils::signatureForURLWithMethodWithQueryWithAppKeyWithSessionId(
    const std::string& url, const std::string& method, const std::string& query, const std::string& appKey,
    const std::string& sessionId) {
  // The text and the signature stay out of the log: the text carries device data.
  return signClearText(requestTextForURL(url, method, query, appKey, sessionId));
}

std::optional<std::string> KDSignatureUtils::signClearText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const platform::Data key = KDRequestContext::session().secretKey();
  const platform::Data mac = platform::crypto::hmacSha256(key.data(), key.size(), text->data(), text->size());
  std::string sig = KDKudosUtils::base64Encoding(mac);
  // Turns standard base64 into the URL-safe alphabet.
  for (char& c : sig) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return sig;
}

std::optional<std::string> KDSignatureUtils::sigForRequest(const KDRequestRecord& record) {
  return signClearText(record.requestID.value_or("") + record.urlString.value_or("") + record.postData.value_or(""));
}

bool KDSignatureUtils::validRequest(const KDRequestRecord& record) {
  // A record with no stored signature never passes.
  if (record.dbSig && record.dbSig == sigForRequest(record)) return true;
  kdLogDetail("validRequest", __LINE__, "Sigs do not match for stored request %s", record.requestID.value_or("").c_str());
  return false;
}
