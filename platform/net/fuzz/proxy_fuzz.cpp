// Proxy settings from arbitrary text: the bytes are cut into a URL and the
// three variables; nothing may crash, and a proxy found has a host and a port.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/system_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string parts[4];
  size_t i = 0;
  for (char c : text) {
    if (c == '\n' && i < 3) ++i;
    else parts[i] += c;
  }
  platform::net::ProxyEnvironment env{parts[1], parts[2], parts[3]};
  for (const std::string& url : {parts[0], std::string("http://a.b.test:8080/x"), std::string("https://[::1]/")}) {
    if (auto p = platform::net::proxyForURL(url, env)) {
      if (p->settings.host.empty() || p->settings.port < 0 || p->settings.port > 65535) __builtin_trap();
      if (p->user.has_value() != p->password.has_value()) __builtin_trap();
    }
  }
  return 0;
}
