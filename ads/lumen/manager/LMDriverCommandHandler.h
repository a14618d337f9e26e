#pragma once
// BridgeDriver: the driver page's reports to native code (its state, its
// initialisation, each fetch), its reload, pings, and the ad manager's one
// page-settable property.

#include "ads/lumen/bridge/LMCommandHandler.h"

class LMClientDriver;

class LMDriverCommandHandler final : public LMCommandHandler {
 public:
  explicit LMDriverCommandHandler(LMClientDriver& driver);

 private:
  LMClientDriver& m_driver;
};
