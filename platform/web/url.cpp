#include "platform/web/url.h"

#include "platform/foundation/strings.h"

namespace platform::web {

std::string pageOrigin(std::string_view url) {
  const std::string scheme = net::urlSchemeLowered(url);
  if (scheme == "file") return "file://";
  const auto parts = net::splitURL(std::string(url));
  if (!parts) return "null";
  const bool usual = parts->port == (parts->scheme == "https" ? 443 : 80);
  return parts->scheme + "://" + parts->host + (usual ? "" : ":" + std::to_string(parts->port));
}

}  // namespace platform::web
