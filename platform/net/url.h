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

// Any absolute URL "scheme:rest" cut into its generic parts, text as written.
// Hierarchical URLs ("http://h/p") have an authority; others ("mailto:x?s=1")
// have none and keep everything before the query as the path. An absent query
// or fragment is told from an empty one ("x?" has an empty query).
struct URLComponents {
  std::string scheme;
  std::optional<std::string> authority;  // what follows "//", up to the path
  std::string path;
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#'
};
// Empty when the text does not start with a scheme and a colon.
std::optional<URLComponents> splitURLComponents(std::string_view url);

// An authority "user@host:port" cut without judging it: the host is an IPv6
// literal with its brackets, or the text up to the first ':'; the port is the
// text after that ':' (absent when there is no ':').
struct URLAuthority {
  std::optional<std::string> user;
  std::string host;
  std::optional<std::string> port;
};
URLAuthority splitAuthority(std::string_view authority);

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
// Empty when the text has no scheme, no "//", an empty host, text after an
// IPv6 literal that is not a port, or a port that is not a number from 0 to
// 65535 (an empty port is taken as none).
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
