#pragma once
// Proxy auto-configuration: a downloaded script's FindProxyForURL(url, host)
// run in a script heap of its own, with limits on time and memory and no
// host function beyond the standard PAC helpers.

#include <optional>
#include <string>
#include <vector>

#include "platform/web/script_context.h"

namespace platform::web {

struct ProxyEntry {
  enum class Type { Direct, HTTP, HTTPS, SOCKS };
  Type type = Type::Direct;
  std::string host;
  int port = 0;
};

// "PROXY a:8080; SOCKS b:1080; DIRECT" read in order; entries it cannot
// read are left out.
std::vector<ProxyEntry> parseProxyList(const std::string& text);

struct ProxyAutoConfigResult {
  std::vector<ProxyEntry> proxies;
  std::optional<std::string> error;  // the script failed, ran too long or used too much memory
};
ProxyAutoConfigResult runProxyAutoConfig(const std::string& script, const std::string& url,
                                         ScriptLimits limits = {1.0, 8u << 20, kScriptCpuShare, 1.0});

}  // namespace platform::web
