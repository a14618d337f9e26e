#pragma once
// URL text helpers for the web view: references resolved against a base;
// schemes other than http and https keep their case.

#include <string>
#include <string_view>

namespace platform::web {

// The scheme of an absolute URL as written ("" when there is none).
std::string urlScheme(std::string_view url);
// `reference` resolved against `base` (an absolute URL).
std::string resolveURL(std::string_view base, std::string_view reference);

}  // namespace platform::web
