#pragma once
// The additional parameters of a request, as a network extras object;
// DFPExtras is the same under another name, and wins when both are set.

#include <optional>
#include <string>

#include "ads/kite/request/KiteAdNetworkExtras.h"
#include "platform/foundation/value.h"

class KiteAdKiteExtras : public KiteAdNetworkExtras {
 public:
  std::string className() const override { return "KiteAdKiteExtras"; }
  const std::optional<platform::Dictionary>& additionalParameters() const { return additionalParameters_; }
  void setAdditionalParameters(std::optional<platform::Dictionary> p) { additionalParameters_ = std::move(p); }

 private:
  std::optional<platform::Dictionary> additionalParameters_;
};

class DFPExtras : public KiteAdKiteExtras {
 public:
  std::string className() const override { return "DFPExtras"; }
};
