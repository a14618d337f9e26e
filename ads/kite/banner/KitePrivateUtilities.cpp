#include "ads/kite/banner/KitePrivateUtilities.h"

#include <map>

#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/core/kite_release.h"

namespace {

// Banners the program keeps for its whole life stay registered to the end:
// the registry is never torn down at exit, when the objects its ad objects
// reach (the script controller, the run loop) may be gone already.
std::map<const void*, std::shared_ptr<KiteObjectPrivate>>& registry() {
  static auto* objects = new std::map<const void*, std::shared_ptr<KiteObjectPrivate>>();
  return *objects;
}

}  // namespace

void KitePrivateUtilities::setPrivateObjectForKey(std::shared_ptr<KiteObjectPrivate> object, const void* key) {
  registry()[key] = std::move(object);
}

std::shared_ptr<KiteObjectPrivate> KitePrivateUtilities::privateObjectForKey(const void* key) {
  auto it = registry().find(key);
  return it == registry().end() ? nullptr : it->second;
}

void KitePrivateUtilities::removePrivateObjectForKey(const void* key) {
  auto it = registry().find(key);
  if (it == registry().end()) return;
  auto object = std::move(it->second);
  registry().erase(it);
  kite::releaseAtEndOfTurn(std::move(object));
}

size_t KitePrivateUtilities::count() { return registry().size(); }
