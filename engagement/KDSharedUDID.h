#pragma once
// A device-wide identifier shared by the applications that carry the SDK:
// kept in this application's user defaults and in one of 100 named slot
// pasteboards, so every application finds the value the others agree on.
// Worked out once per process.

#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class KDSharedUDID {
 public:
  static constexpr const char* kItemType = "com.kudosrewards.sdk.shareduid";
  static constexpr const char* kSlotPrefix = "com.kudosrewards.sdk.shareduid.slot.";
  static constexpr const char* kErrorDomain = "com.kudosrewards.sdk.shareduid";
  static constexpr int kSlotCount = 100;

  static std::string value();
  // `error`, when given, gets code 0 (found), 1 (this application opted out:
  // the value is forty "0"s) or 2 (the slots disagree with the stored value).
  static std::string valueWithError(platform::Error* error);

  // A new identifier: 32 hexadecimal digits of an MD5 and 8 of a random number.
  static std::string _getSharedUDID();
  // The dictionary on a slot; empty when absent or not an archived dictionary.
  static platform::Dictionary _getDictFromPasteboard(const std::string& name);
  static void _setDictForPasteboard(const platform::Dictionary& dict, const std::string& name);

  // Forgets the value of this process (tests).
  static void resetForTesting();
};
