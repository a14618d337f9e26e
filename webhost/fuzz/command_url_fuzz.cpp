// Navigations a page may ask for, from arbitrary bytes: the policy and the
// bridge's routing must not crash, a command is never also loaded, and a
// name the bridge would paste into script is always a plain identifier.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webhost/command_bridge.h"
#include "webhost/url_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  webhost::UrlPolicy policy;
  policy.addBridgeScheme("JSBridge");
  webhost::CommandBridge bridge;
  int routed = 0;
  bridge.registerScheme("JSBridge", [&](const std::string&) { ++routed; });
  const webhost::UrlRoute route = policy.route(url);
  if (bridge.routeNavigation(url) != (route == webhost::UrlRoute::Bridge)) __builtin_trap();
  if (route == webhost::UrlRoute::Load && !webhost::isWebURL(url) && url != "about:blank") __builtin_trap();
  if (webhost::CommandBridge::isScriptIdentifier(url))
    for (unsigned char c : url)
      if (c == '(' || c == ')' || c == ';' || c == '\'' || c == '"' || c <= 0x20) __builtin_trap();
  (void)webhost::isWellFormedURLString(url);
  (void)routed;
  return 0;
}
