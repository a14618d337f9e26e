#pragma once
// The one place URL text is taken apart: the scheme, the parts of a
// "scheme://authority/path?query#fragment" URL, and references resolved
// against a base. Everything that reads a URL's host, port or path goes
// through here.

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// The scheme of an absolute URL as written ("" when there is none); schemes
// other than http and https keep their case ("kMsg").
std::string urlScheme(std::string_view url);
// The same in lower case, for comparing against a list.
std::string urlSchemeLowered(std::string_view url);

// A URL of the form scheme://authority..., its text kept as written.
struct URL {
  std::string scheme;
  std::string user;  // the user information before '@', if any
  std::string host;  // an IPv6 literal keeps its brackets
  std::optional<int> port;
  std::string path;  // may be empty
  std::string query;  // without the '?'
  std::string fragment;  // without the '#'

  // The host without the brackets of an IPv6 literal.
  std::string hostName() const;
};
// Empty when the text has no scheme, no "//", an empty host or a port that is
// not a number from 0 to 65535.
std::optional<URL> parseURL(std::string_view url);

// The parts of an http(s) URL the loader needs; nothing for anything else.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // the scheme's default when none is written
  std::string path;    // "/" at least, without query or fragment
};
std::optional<URLParts> splitURL(const std::string& url);

// `reference` resolved against `base` (an absolute URL).
std::string resolveURL(std::string_view base, std::string_view reference);

// "scheme://authority" of a URL; empty when it has none.
std::string urlOrigin(std::string_view url);
// The URL without its query and fragment.
std::string urlWithoutQuery(std::string_view url);

}  // namespace platform::net
