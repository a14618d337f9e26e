#pragma once
// From each banner view to its ad object: the registry holds the ad objects,
// keyed by the view (not held). Main thread only.

#include <memory>

class KiteObjectPrivate;

class KitePrivateUtilities {
 public:
  static void setPrivateObjectForKey(std::shared_ptr<KiteObjectPrivate> object, const void* key);
  static std::shared_ptr<KiteObjectPrivate> privateObjectForKey(const void* key);
  // The entry goes; the ad object lives on until the end of this turn of the run loop.
  static void removePrivateObjectForKey(const void* key);
  static size_t count();
};
