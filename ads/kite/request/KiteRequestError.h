#pragma once
// The SDK's request errors: codes 0-10 of the SDK's error domain with their
// standard messages, or a custom one. (The request's parameters and the HTTP
// status join the user info with the ad fetch.)

#include <optional>
#include <string>

#include "platform/foundation/error.h"

// The codes.
enum KiteErrorCode : int {
  kKiteErrorInvalidRequest = 0,
  kKiteErrorNoFill = 1,
  kKiteErrorNetworkError = 2,
  kKiteErrorServerError = 3,
  kKiteErrorOSVersionTooLow = 4,
  kKiteErrorTimeout = 5,
  kKiteErrorInterstitialAlreadyUsed = 6,
  kKiteErrorMediationDataError = 7,
  kKiteErrorMediationAdapterError = 8,
  kKiteErrorMediationNoFill = 9,
  kKiteErrorMediationInvalidAdSize = 10,
};

class KiteRequestPrivate;

class KiteRequestError {
 public:
  KiteRequestError() = delete;

  // The description and failure reason are the custom message when given,
  // else the code's standard message.
  static platform::Error errorWithCodeCustomMessage(int code, const std::optional<std::string>& customMessage);
  static platform::Error errorWithCode(int code) { return errorWithCodeCustomMessage(code, std::nullopt); }
  // With a request and code 0 the request's non-personal parameters join the
  // user info; a status of 1 or more adds "HttpStatus".
  static platform::Error errorWithCodeRequestHttpStatusCodeCustomMessage(int code, const KiteRequestPrivate* request,
                                                                       int httpStatus,
                                                                       const std::optional<std::string>& customMessage);
  static platform::Error errorWithCodeRequest(int code, const KiteRequestPrivate* request) {
    return errorWithCodeRequestHttpStatusCodeCustomMessage(code, request, 0, std::nullopt);
  }
  static platform::Error errorWithCodeRequestHttpStatusCode(int code, const KiteRequestPrivate* request, int status) {
    return errorWithCodeRequestHttpStatusCodeCustomMessage(code, request, status, std::nullopt);
  }
  // "Request Error: " and the code's message (codes outside 0-10 read as 0).
  static std::string localizedStringForErrorCode(int code);
};
