// Response heads, Content-Length, Keep-Alive, Cache-Control, expiry dates,
// redirect targets, authentication challenges and joined Set-Cookie values from arbitrary bytes: nothing may crash, and a
// length read back must print the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/GH_HTTPResponseParsing.h"
#include "platform/foundation/dates.h"
#include "platform/net/cache_control.h"
#include "platform/net/http_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // First line: status line; then "name: value" lines.
  platform::net::HttpResponseHead head;
  size_t pos = text.find('\n');
  head.statusLine = text.substr(0, pos);
  head.version = head.statusLine.substr(0, head.statusLine.find(' '));
  while (pos != std::string::npos) {
    const size_t next = text.find('\n', pos + 1);
    const std::string line = text.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) head.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    pos = next;
  }
  const GH_ResponseHeadInfo info = GH_parseResponseHead(head);
  if (info.contentLength) {
    const auto again = GH_parseContentLength(std::to_string(*info.contentLength));
    if (again != info.contentLength) __builtin_trap();
  }
  if (info.keepAliveMax && *info.keepAliveMax < 0) __builtin_trap();
  (void)platform::net::parseCacheControl(text);
  // An expiry date read back is one the date writer can write.
  if (auto date = GH_parseHTTPDate(text); date && !platform::dates::inRange(*date)) __builtin_trap();
  if (auto expires = GH_headerValue(info.headers, "Expires")) (void)GH_parseHTTPDate(*expires);
  // The same head as a challenge of a server and of a proxy.
  for (long status : {401L, 407L}) {
    head.status = status;
    if (auto auth = platform::net::HttpAuthentication::fromResponse(head)) {
      (void)auth->realm();
      (void)auth->credentialsHeader("GET", "http://host.example/a", "user", "pass");
      auth->challengedAgain(head);
    }
  }
  // A joined Set-Cookie value cut into cookies: each piece is non-empty.
  for (const auto& cookie : GH_splitSetCookieHeader(text))
    if (cookie.empty()) __builtin_trap();
  (void)GH_resolveRedirectLocation("http://host.example/a/b?c", head.statusLine);
  if (auto loc = GH_resolveRedirectLocation(head.statusLine, "next")) (void)GH_originOf(*loc);
  return 0;
}
