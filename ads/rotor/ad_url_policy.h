#pragma once
// Which addresses an ad may send the user to: web pages, mail and calls. Ads
// open them only when the user taps.

#include <string>

namespace rotor {

// http, https, mailto or tel (any case).
bool isOpenableAdURL(const std::string& url);
// http or https (any case): what the in-app browser loads.
bool isWebURL(const std::string& url);
// No white space, control or non-ASCII bytes, and not empty: an address the
// platform's URL type would take.
bool isWellFormedURLString(const std::string& url);

}  // namespace rotor
