#pragma once
// HMAC-SHA256 signatures of requests and of stored request records.

#include <optional>
#include <string>

struct KDRequestRecord;

class KDSignatureUtils {
 public:
  static std::optional<std::string> signatureForURLWithMethodWithQueryWithAppKeyWithSessionId(
      const std::string& url, const std::string& method, const std::string& query, const std::string& appKey,
      const std::string& sessionId);
  // The text that signatureForURL... signs.
  static std::string requestTextForURL(const std::string& url, const std::string& method, const std::string& query,
                                       const std::string& appKey, const std::string& sessionId);
  static std::string sortedParam(const std::string& query);
  // Query parts ordered by name, then value.
  static std::string sortedQueryForSigning(const std::string& query);
  static std::optional<std::string> signClearText(const std::optional<std::string>& text);
  static std::optional<std::string> sigForRequest(const KDRequestRecord& record);
  static bool validRequest(const KDRequestRecord& record);
};
