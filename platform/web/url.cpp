#include "platform/web/url.h"

#include <cctype>
#include <vector>

#include "platform/foundation/strings.h"

namespace platform::web {

std::string urlScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = url[i];
    if (c == ':') return i > 0 ? std::string(url.substr(0, i)) : "";
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) return "";
  }
  return "";
}

namespace {

std::string removeDotSegments(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  std::string_view rest = absolute ? path.substr(1) : path;
  bool trailing = false;
  while (true) {
    const size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    trailing = false;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (seg == ".") {
      trailing = true;
    } else {
      out.emplace_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  (void)i;
  std::string result = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) result += (k ? "/" : "") + out[k];
  if (trailing && !result.empty() && result.back() != '/') result += "/";
  return result;
}

}  // namespace

std::string resolveURL(std::string_view base, std::string_view reference) {
  std::string ref(trimBlanks(reference));
  if (!urlScheme(ref).empty()) return ref;
  const std::string scheme = urlScheme(base);
  if (scheme.empty()) return ref;
  const size_t afterScheme = scheme.size() + 1;
  const bool hierarchical = base.substr(afterScheme, 2) == "//";
  if (!hierarchical) return ref.empty() ? std::string(base) : ref;  // about:blank and friends
  if (ref.rfind("//", 0) == 0) return scheme + ":" + ref;
  const size_t hostStart = afterScheme + 2;
  size_t pathStart = base.find_first_of("/?#", hostStart);
  if (pathStart == std::string_view::npos) pathStart = base.size();
  const std::string origin(base.substr(0, pathStart));
  size_t pathEnd = base.find_first_of("?#", pathStart);
  if (pathEnd == std::string_view::npos) pathEnd = base.size();
  const std::string path(base.substr(pathStart, pathEnd - pathStart));
  size_t queryEnd = base.find('#', pathStart);
  if (queryEnd == std::string_view::npos) queryEnd = base.size();
  if (ref.empty()) return std::string(base.substr(0, queryEnd));
  if (ref[0] == '#') return std::string(base.substr(0, queryEnd)) + ref;
  if (ref[0] == '?') return origin + (path.empty() ? "/" : path) + ref;
  // Split off the query and fragment of the reference before merging paths.
  const size_t refPathEnd = ref.find_first_of("?#");
  const std::string refPath = ref.substr(0, refPathEnd);
  const std::string refTail = refPathEnd == std::string::npos ? "" : ref.substr(refPathEnd);
  std::string merged;
  if (!refPath.empty() && refPath[0] == '/') {
    merged = refPath;
  } else {
    const size_t slash = path.rfind('/');
    merged = (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + refPath;
  }
  return origin + removeDotSegments(merged) + refTail;
}

}  // namespace platform::web
