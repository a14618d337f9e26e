#pragma once
// Engagement API requests: HTTP requests with the SDK's settings, the form
// encoding of nested parameters, and signing.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/GH_HTTPRequest.h"
#include "platform/foundation/value.h"

class KDRequestUtils {
 public:
  // Operation name to HTTP method ("session_end" travels as a POST with "_method" DELETE).
  static const std::map<std::string, std::string>& requestMethods();
  static bool responseCodeIsValid(int status) { return status >= 200 && status <= 299; }

  static std::shared_ptr<GH_HTTPRequest> baseRequestWithUrlWithMethod(const std::string& url,
                                                                      const std::string& method);
  static std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& url);
  static std::shared_ptr<GH_HTTPRequest> activityRequest();
  static std::shared_ptr<GH_HTTPRequest> requestForUrlStringWithParamsWithMethod(const std::string& url,
                                                                                 const platform::Value& params,
                                                                                 const std::string& method);

  static std::string buildNestedQuery(const platform::Value& object);
  static std::string buildNestedQueryWithPrefix(const platform::Value& object, const std::optional<std::string>& prefix);
  static std::string objcToString(const platform::Value& value);
  // The parsed JSON text; empty when it does not parse.
  static std::optional<platform::Value> parseRequestData(std::string_view json);

  // Signs the request for the API server (or only appends the body when the
  // request goes elsewhere).
  static void signRequest(GH_HTTPRequest& request);
  // Whether a request to `url` may carry a signature.
  static bool maySignURL(const std::string& url);
};
