#pragma once
// Rations the application serves itself. "generic" (type 16) goes to the
// delegate's adRotorReceivedRequestForDeveloperToFufill; "event" (type 17)
// names, in the second "|;|" field of its key, an event the application has
// registered. Neither makes an ad view: both end with adapterDidFinishAdRequest.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ads/rotor/AdRotorAdNetworkAdapter.h"

// The events an "event" ration may name. Only names registered here can be
// called from the server's configuration; the game registers none.
class AdRotorEventRegistry {
 public:
  static AdRotorEventRegistry& shared();
  // "name" is called with no argument; "name:" is the one-argument form, given the view.
  void registerEvent(const std::string& name, std::function<void()> handler);
  void registerEventWithView(const std::string& name, std::function<void(AdRotorView*)> handler);
  void unregisterEvent(const std::string& name);
  void clear();
  bool has(const std::string& selector) const;
  // False when no handler of that exact selector is registered.
  bool call(const std::string& selector, AdRotorView* view) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::function<void(AdRotorView*)>> handlers_;
};

class AdRotorAdapterGeneric : public AdRotorAdNetworkAdapter {
 public:
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  static int networkType() { return AdRotorAdNetworkTypeGeneric; }
  static AdRotorAdapterClass adapterClass();
  void getAd() override;
  void stopBeingDelegate() override {}
  std::string className() const override { return "AdRotorAdapterGeneric"; }
};

class AdRotorAdapterEvent : public AdRotorAdNetworkAdapter {
 public:
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  static int networkType() { return AdRotorAdNetworkTypeEvent; }
  static AdRotorAdapterClass adapterClass();
  void getAd() override;
  void stopBeingDelegate() override {}
  std::string className() const override { return "AdRotorAdapterEvent"; }
};
