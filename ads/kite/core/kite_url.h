#pragma once
// The parts of an absolute URL as the SDK reads them (scheme, host, path,
// query, fragment), over the platform's URL module. The SDK is lenient where
// the loader is not: any scheme, any port text, an empty host.

#include <optional>
#include <string>
#include <string_view>

namespace kite {

struct UrlParts {
  std::string scheme;  // as written
  std::string host;    // lower case, no port
  std::string path;
  std::optional<std::string> query;  // after "?", without the fragment
  std::optional<std::string> fragment;
};

// nullopt when `url` is not an absolute URL ("scheme:...") of printable ASCII
// without blanks.
std::optional<UrlParts> splitURL(std::string_view url);

// True when `text` could be a URL reference: non-empty printable ASCII without
// blanks or the characters a URL never holds unescaped.
bool isURLText(std::string_view text);

}  // namespace kite
