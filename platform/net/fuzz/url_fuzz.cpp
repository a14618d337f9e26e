// URLs from arbitrary bytes: nothing may crash, and what the parser answers
// must be a consistent cut of the text it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/url.h"

// For each input the fuzzer runs every URL function on the same bytes and traps when an answer
// contradicts the text or the other answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string scheme = platform::net::urlScheme(text);
  // A scheme, when found, must be the literal start of the text.
  if (!scheme.empty() && text.compare(0, scheme.size(), scheme) != 0) __builtin_trap();
  // When the text splits into components, joining them back with ":", "//", "?" and "#" must give
  // the text exactly.
  if (auto c = platform::net::splitURLComponents(text)) {
    // The parts put back together are the text again.
    std::string whole = c->scheme + ":";
    if (c->authority) whole += "//" + *c->authority;
    whole += c->path;
    if (c->query) whole += "?" + *c->query;
    if (c->fragment) whole += "#" + *c->fragment;
    if (whole != text || c->scheme != scheme) __builtin_trap();
    if (c->authority && c->authority->find_first_of("/?#") != std::string::npos) __builtin_trap();
    const auto a = platform::net::splitAuthority(c->authority.value_or(""));
    // Host, user plus '@', and port plus ':' together can never be longer than the authority they
    // were cut from.
    if (a.host.size() + (a.user ? a.user->size() + 1 : 0) + (a.port ? a.port->size() + 1 : 0) >
        c->authority.value_or("").size())
      __builtin_trap();
  } else if (!scheme.empty()) {
    // A text with a scheme must also split into components.
    __builtin_trap();
  }
  if (auto u = platform::net::parseURL(text)) {
    // `parseURL` needs a non-empty host with none of '/', '?', '#', and a port, when present,
    // within 0..65535.
    if (u->scheme != scheme || u->host.empty()) __builtin_trap();
    if (u->port && (*u->port < 0 || *u->port > 65535)) __builtin_trap();
    if (u->host.find_first_of("/?#") != std::string::npos) __builtin_trap();
    (void)u->hostName();
  }
  if (auto p = platform::net::splitURL(text)) {
    // `splitURL` accepts only http and https, and always gives a path that starts with '/'.
    if (p->scheme != "http" && p->scheme != "https") __builtin_trap();
    if (p->path.empty() || p->path[0] != '/') __builtin_trap();
  }
  const std::string origin = platform::net::urlOrigin(text);
  // The origin is a prefix of the text, or empty. `resolveURL` is then run in both directions only
  // to check that it does not crash.
  if (text.compare(0, origin.size(), origin) != 0) __builtin_trap();
  (void)platform::net::urlWithoutQuery(text);
  (void)platform::net::resolveURL("http://h.test/a/b?q#f", text);
  (void)platform::net::resolveURL(text, "../x?y");
  return 0;
}
