#pragma once
// The adapter classes present in the process, by class name: the mediation
// looks a network's adapter up by the names its configuration lists.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/kite/mediation/KiteMAdNetworkAdapter.h"

class KiteMAdNetworkConnector;

struct KiteMAdapterClass {
  std::string name;
  // The initialiser: a new adapter for the connector.
  std::function<std::unique_ptr<KiteMAdNetworkAdapter>(KiteMAdNetworkConnector*)> make;
  // False for an adapter of the old interface, without banners by size.
  bool answersGetBannerWithSize = true;
  // The class of the network's extras object, when the adapter names one.
  std::optional<std::string> networkExtrasClass;

  // Replaces a class of the same name.
  static void registerClass(KiteMAdapterClass adapterClass);
  static void unregisterClass(const std::string& name);
  // Null when no class of that name is present.
  static std::shared_ptr<const KiteMAdapterClass> classNamed(const std::string& name);
};
