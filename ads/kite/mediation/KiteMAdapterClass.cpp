/*
 * Keeps the adapter-class registry: one name-keyed map behind a mutex. The map lives in a
 * function-local static, so it exists at first use, and a hook run on instance reset empties it.
 * Registering replaces any entry of the same name. Lookups hand out shared pointers, so a class
 * already looked up stays usable after it is unregistered or replaced.
 */
#include "ads/kite/mediation/KiteMAdapterClass.h"

#include <map>
#include <mutex>

#include "platform/foundation/instances.h"

namespace {

struct Classes {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const KiteMAdapterClass>> byName;
};

Classes& classes() {
  static Classes c;
  return c;
}

const bool kClassesResetRegistered = platform::registerInstanceReset([] {
  std::lock_guard<std::mutex> lock(classes().mu);
  classes().byName.clear();
});

}  // namespace

void KiteMAdapterClass::registerClass(KiteMAdapterClass adapterClass) {
  (void)kClassesResetRegistered;
  std::lock_guard<std::mutex> lock(classes().mu);
  auto name = adapterClass.name;
  // The name is copied first because adapterClass is moved into the new entry in the same
  // statement, and the order of those evaluations is not guaranteed.
  classes().byName[name] = std::make_shared<const KiteMAdapterClass>(std::move(adapterClass));
}

void KiteMAdapterClass::unregisterClass(const std::string& name) {
  std::lock_guard<std::mutex> lock(classes().mu);
  classes().byName.erase(name);
}

std::shared_ptr<const KiteMAdapterClass> KiteMAdapterClass::classNamed(const std::string& name) {
  std::lock_guard<std::mutex> lock(classes().mu);
  auto it = classes().byName.find(name);
  return it == classes().byName.end() ? nullptr : it->second;
}
