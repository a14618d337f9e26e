// Set-Cookie values from arbitrary bytes: nothing may crash, and what is
// accepted must belong to the host it came from and be safe to send back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/cookie_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string header(reinterpret_cast<const char*>(data), size);
  const std::string host = "www.shop.example";
  auto cookie = platform::net::parseSetCookie(header, "http://" + host + "/dir/page?q=1");
  if (!cookie) return 0;
  if (cookie->name.empty()) __builtin_trap();
  // Name and value go back out in Cookie headers: no control characters, no ';'.
  for (const std::string* s : {&cookie->name, &cookie->value})
    for (unsigned char c : *s)
      if (c < 0x20 || c == 0x7f || c == ';') __builtin_trap();
  const std::string& d = cookie->domain;
  const bool ours = d == host || (host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
                                  host[host.size() - d.size() - 1] == '.');
  if (!ours) __builtin_trap();
  if (cookie->path.empty() || cookie->path[0] != '/') __builtin_trap();
  return 0;
}
