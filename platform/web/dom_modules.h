#pragma once
// The parts of the page's host objects compiled on first use (dom_modules.cpp).

namespace platform::web {

struct DomModule {
  const char* name;
  const char* source;  // a program whose value is function (g, host, I)
};
// Ends with a {nullptr, nullptr} entry.
extern const DomModule kDomModules[];

}  // namespace platform::web
