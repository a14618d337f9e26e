#pragma once
// The HTTP client's error domain and codes.

#include <cstdint>
#include <string>

#include "platform/foundation/error.h"

inline constexpr const char* kGH_HTTPRequestErrorDomain = "GH_HTTPRequestErrorDomain";

enum GH_NetworkErrorType : long {
  GH_ConnectionFailureErrorType = 1,
  GH_RequestTimedOutErrorType = 2,
  GH_AuthenticationErrorType = 3,
  GH_RequestCancelledErrorType = 4,
  GH_UnableToCreateRequestErrorType = 5,
  GH_InternalErrorWhileBuildingRequestType = 6,
  GH_InternalErrorWhileApplyingCredentialsType = 7,
  GH_FileManagementError = 8,
  GH_TooMuchRedirectionErrorType = 9,
  GH_UnhandledExceptionError = 10,
  GH_CompressionError = 11,
  // Beyond the platform's list: an answer past the request's size cap.
  GH_ResponseTooLargeErrorType = 12,
};

// An error in the client's domain with `description` as localized description
// and, when given, an underlying error.
platform::Error GH_makeError(long code, const std::string& description, const platform::Error* underlying = nullptr);
// The answer would pass `limit` bytes.
platform::Error GH_tooLargeError(uint64_t limit);
