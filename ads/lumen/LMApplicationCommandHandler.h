#pragma once
// The page object "BridgeApp": the host application's information values.
// Each command answers the statement to run in the page (empty: nothing).

#include <string>

class LMApplicationCommandHandler {
 public:
  static constexpr const char* kName = "BridgeApp";
  std::string name() const { return kName; }
  // The main bundle's information value for `key` as a quoted string, or "(null)" quoted.
  std::string bridge_infoDictionaryValueForKeyWithCallback(const std::string& key, const std::string& callback);
};
