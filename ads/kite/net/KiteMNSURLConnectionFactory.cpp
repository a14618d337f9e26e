/*
 * Holds one process-wide connection factory in a function-local slot, making the platform one on
 * first use and letting another be set in its place. The instance reset hook empties the slot, so
 * the next call builds a fresh default. Both creation methods check canHandleRequest first and
 * return null for a request the platform cannot serve.
 */
#include "ads/kite/net/KiteMNSURLConnectionFactory.h"

#include "platform/foundation/instances.h"

namespace {

std::shared_ptr<KiteMConnectionFactory>& factorySlot() {
  static std::shared_ptr<KiteMConnectionFactory> factory;
  return factory;
}

const bool kFactoryResetRegistered = platform::registerInstanceReset([] { factorySlot().reset(); });

}  // namespace

std::shared_ptr<KiteMConnectionFactory> KiteMNSURLConnectionFactory::sharedFactory() {
  (void)kFactoryResetRegistered;
  auto& slot = factorySlot();
  // Made lazily on first ask, and again after setSharedFactory(nullptr) or a reset.
  if (!slot) slot = std::make_shared<KiteMNSURLConnectionFactory>();
  return slot;
}

void KiteMNSURLConnectionFactory::setSharedFactory(std::shared_ptr<KiteMConnectionFactory> factory) {
  factorySlot() = std::move(factory);
}

std::shared_ptr<platform::net::URLConnection> KiteMNSURLConnectionFactory::connectionWithRequestDelegate(
    const platform::net::URLRequest& request, platform::net::URLConnectionDelegate* delegate) {
  return newConnectionWithRequestDelegateStartImmediately(request, delegate, true);
}

std::shared_ptr<platform::net::URLConnection> KiteMNSURLConnectionFactory::newConnectionWithRequestDelegateStartImmediately(
    const platform::net::URLRequest& request, platform::net::URLConnectionDelegate* delegate, bool startImmediately) {
  if (!platform::net::URLConnection::canHandleRequest(request)) return nullptr;
  return platform::net::URLConnection::create(request, delegate, startImmediately);
}
