/*
 * Keeps a process-wide table of named event handlers and defines two adapters that report a
 * finished request instead of an ad view. The generic adapter passes the request to the delegate,
 * and the event adapter runs the handler whose name it reads from the network key. Handlers that
 * receive the banner view are stored under the name plus ":". Registration of the built-in adapter
 * classes lives here too.
 */
#include "ads/rotor/AdRotorAdapterEvent.h"

#include "ads/rotor/AdRotorAdapterCustom.h"
#include "ads/rotor/AdRotorAdapterIAd.h"

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"

AdRotorEventRegistry& AdRotorEventRegistry::shared() {
  // Allocated once and never deleted, so it stays usable at any point, even late in shutdown.
  static AdRotorEventRegistry* registry = new AdRotorEventRegistry();
  return *registry;
}

void AdRotorEventRegistry::registerEvent(const std::string& name, std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  // The view argument is dropped for these handlers; registering a name again replaces the
  // handler.
  handlers_[name] = [h = std::move(handler)](AdRotorView*) { h(); };
}

void AdRotorEventRegistry::registerEventWithView(const std::string& name, std::function<void(AdRotorView*)> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  // The ":" suffix lets a plain handler and a view-taking handler share a name.
  handlers_[name + ":"] = std::move(handler);
}

void AdRotorEventRegistry::unregisterEvent(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_.erase(name);
  // Removes both forms of the name.
  handlers_.erase(name + ":");
}

void AdRotorEventRegistry::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_.clear();
}

bool AdRotorEventRegistry::has(const std::string& selector) const {
  std::lock_guard<std::mutex> lock(mu_);
  return handlers_.count(selector) != 0;
}

bool AdRotorEventRegistry::call(const std::string& selector, AdRotorView* view) const {
  std::function<void(AdRotorView*)> handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handlers_.find(selector);
    if (it == handlers_.end()) return false;
    // The handler is copied out and run after the lock is released, so it may register or
    // unregister events without deadlocking on the mutex.
    handler = it->second;
  }
  handler(view);
  return true;
}

namespace {

template <typename T>
AdRotorAdapterClass classOf(const char* name) {
  // Bundles the network type, class name and a factory that builds the adapter as a shared_ptr.
  return AdRotorAdapterClass{
      T::networkType(), name,
      [](AdRotorDelegate* d, AdRotorView* v, std::shared_ptr<AdRotorConfig> c,
         std::shared_ptr<AdRotorAdNetworkConfig> n) -> std::shared_ptr<AdRotorAdNetworkAdapter> {
        return std::make_shared<T>(d, v, std::move(c), std::move(n));
      }};
}

}  // namespace

AdRotorAdapterClass AdRotorAdapterGeneric::adapterClass() { return classOf<AdRotorAdapterGeneric>("AdRotorAdapterGeneric"); }
AdRotorAdapterClass AdRotorAdapterEvent::adapterClass() { return classOf<AdRotorAdapterEvent>("AdRotorAdapterEvent"); }

void AdRotorRegisterBuiltInAdapters(AdRotorAdNetworkRegistry& registry) {
  registry.registerClass(AdRotorAdapterGeneric::adapterClass());
  registry.registerClass(AdRotorAdapterEvent::adapterClass());
  AdRotorAdapterCustom::load(registry);
  AdRotorAdapterIAd::load(registry);
}

void AdRotorAdapterGeneric::getAd() {
  AdRotorView* view = adRotorView();
  AdRotorDelegate* delegate = adRotorDelegate();
  // A missing delegate, or one that does not answer, fails with an empty error.
  if (!delegate || !delegate->answersAdRotorReceivedRequestForDeveloperToFufill()) {
    AdRotorLogWarn("Delegate does not implement adRotorReceivedRequestForDeveloperToFufill");
    if (view) view->adapterDidFailAd(this, std::nullopt);
    return;
  }
  delegate->adRotorReceivedRequestForDeveloperToFufill(view);
  if (view) view->adapterDidFinishAdRequest(this);
}

void AdRotorAdapterEvent::getAd() {
  AdRotorView* view = adRotorView();
  // The key is "label|;|event[|;|...]"; a key without a second field names nothing.
  std::string name;
  const std::string key = networkConfig() ? networkConfig()->pubId().value_or("") : "";
  const std::string separator = "|;|";
  const size_t first = key.find(separator);
  if (first != std::string::npos) {
    const size_t start = first + separator.size();
    const size_t next = key.find(separator, start);
    // For example, "Promo|;|showPromo|;|x" gives "showPromo", while "Promo" alone gives an empty
    // name and the request fails.
    name = key.substr(start, next == std::string::npos ? std::string::npos : next - start);
  }
  const std::string withView = name + ":";
  const AdRotorEventRegistry& events = AdRotorEventRegistry::shared();
  // The plain handler is chosen over the ":" form when both are registered.
  if (!name.empty() && events.has(name)) {
    events.call(name, view);
  } else if (!name.empty() && events.has(withView)) {
    events.call(withView, view);
  } else {
    AdRotorLogWarn("Delegate does not implement function %s nor %s", name.c_str(), withView.c_str());
    if (view) view->adapterDidFailAd(this, std::nullopt);
    return;
  }
  if (view) view->adapterDidFinishAdRequest(this);
}
