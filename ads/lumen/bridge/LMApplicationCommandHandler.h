#pragma once
// The page object "BridgeApp": the host application's information values.
// Each method answers the statement to run in the page (empty: nothing);
// the registered command sends it.

#include <string>

#include "ads/lumen/bridge/LMCommandHandler.h"

class LMApplicationCommandHandler final : public LMCommandHandler {
 public:
  static constexpr const char* kName = "BridgeApp";
  LMApplicationCommandHandler();
  // The main bundle's information value for `key` as a quoted string, or "(null)" quoted.
  std::string bridge_infoDictionaryValueForKeyWithCallback(const std::string& key, const std::string& callback);
};
