/*
 * Keeps one process-wide map from an address to a KiteObjectPrivate. A banner finds its ad object
 * by its own address here. The map is a function-local static, so it is built on first use.
 */
#include "ads/kite/KitePrivateUtilities.h"

#include <map>

#include "ads/kite/KiteObjectPrivate.h"
#include "ads/kite/kite_release.h"

namespace {

std::map<const void*, std::shared_ptr<KiteObjectPrivate>>& registry() {
  static std::map<const void*, std::shared_ptr<KiteObjectPrivate>> objects;
  return objects;
}

}  // namespace

void KitePrivateUtilities::setPrivateObjectForKey(std::shared_ptr<KiteObjectPrivate> object, const void* key) {
  // A second object set for the same key replaces the first one.
  registry()[key] = std::move(object);
}

std::shared_ptr<KiteObjectPrivate> KitePrivateUtilities::privateObjectForKey(const void* key) {
  auto it = registry().find(key);
  return it == registry().end() ? nullptr : it->second;
}

void KitePrivateUtilities::removePrivateObjectForKey(const void* key) {
  auto it = registry().find(key);
  if (it == registry().end()) return;
  // The entry is erased before the object is handed on. From then on, privateObjectForKey returns
  // null for this key, even while the object itself still exists.
  auto object = std::move(it->second);
  registry().erase(it);
  kite::releaseAtEndOfTurn(std::move(object));
}

size_t KitePrivateUtilities::count() { return registry().size(); }
