#pragma once
// Base of the network-specific extras objects an application registers on its
// request, found again by the name of their class.

#include <string>

class KiteAdNetworkExtras {
 public:
  virtual ~KiteAdNetworkExtras() = default;
  virtual std::string className() const = 0;
};
