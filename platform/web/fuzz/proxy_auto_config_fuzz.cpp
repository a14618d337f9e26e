// A proxy auto-config script from arbitrary text, for the URL on its first
// line: the script runs within its limits, never reaches a name server (the
// process has no network), and what it answers is a list of usable proxies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/settings.h"
#include "platform/web/proxy_auto_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool offline = [] {
    platform::Settings::shared().set("no-network", "1");
    return true;
  }();
  (void)offline;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t line = text.find('\n');
  const std::string url = line == std::string::npos ? "http://a.example/" : text.substr(0, line);
  const std::string script = line == std::string::npos ? text : text.substr(line + 1);
  using platform::web::ProxyEntry;
  const auto check = [](const std::vector<ProxyEntry>& list) {
    for (const ProxyEntry& e : list) {
      if (e.type == ProxyEntry::Type::Direct) continue;
      if (e.host.empty() || e.port < 1 || e.port > 65535) __builtin_trap();
    }
  };
  const auto result = platform::web::runProxyAutoConfig(script, url, {0.05, 4u << 20});
  if (result.error && !result.proxies.empty()) __builtin_trap();
  check(result.proxies);
  // The answer reader alone, on the same text.
  check(platform::web::parseProxyList(script));
  return 0;
}
