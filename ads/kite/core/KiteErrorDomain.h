#pragma once
// The AdKite SDK's own error domain.

inline constexpr const char* kKiteErrorDomain = "com.adkite.sdk.ErrorDomain";
