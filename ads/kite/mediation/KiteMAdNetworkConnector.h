/*
 * Declares the two-way contract between a network adapter and the SDK. The adapter pulls request
 * values through the const queries and pushes load, failure, click and presentation events through
 * the adapter-prefixed calls. Because every event carries the adapter pointer, an implementation
 * can compare it with its own adapter and drop events from any other. The queries return optional
 * or empty values instead of failing, so an adapter must treat a missing publisher id, birthday or
 * location description as absent data.
 */
#pragma once
// What an adapter may ask of and tell the SDK: the request's values and the
// network's events, each event naming the adapter it comes from.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

class KiteAdNetworkExtras;
class KiteMAdNetworkAdapter;

class KiteMAdNetworkConnector {
 public:
  virtual ~KiteMAdNetworkConnector() = default;

  virtual std::optional<std::string> publisherId() const = 0;
  virtual platform::Dictionary credentials() const = 0;
  virtual bool testMode() const = 0;
  virtual std::shared_ptr<KiteAdNetworkExtras> networkExtras() const = 0;
  virtual platform::ui::ViewController* viewControllerForPresentingModalView() const = 0;
  virtual int userGender() const = 0;
  virtual std::optional<platform::Date> userBirthday() const = 0;
  virtual bool userHasLocation() const = 0;
  virtual float userLatitude() const = 0;
  virtual float userLongitude() const = 0;
  virtual float userLocationAccuracyInMeters() const = 0;
  virtual std::optional<std::string> userLocationDescription() const = 0;
  virtual std::vector<std::string> userKeywords() const = 0;

  // The view is passed as a shared pointer, so the receiver can keep the banner after the adapter
  // lets go of it.
  virtual void adapterDidReceiveAdView(KiteMAdNetworkAdapter* adapter, std::shared_ptr<platform::ui::View> view) = 0;
  virtual void adapterDidFailAd(KiteMAdNetworkAdapter* adapter, const platform::Error& error) = 0;
  // The interstitial is type-erased as a shared pointer to void; only the network's own code knows
  // its real type.
  virtual void adapterDidReceiveInterstitial(KiteMAdNetworkAdapter* adapter, std::shared_ptr<void> interstitial) = 0;
  virtual void adapterDidFailInterstitial(KiteMAdNetworkAdapter* adapter, const platform::Error& error) = 0;
  virtual void adapterClickDidOccurInBanner(KiteMAdNetworkAdapter* adapter, platform::ui::View* view) = 0;
  virtual void adapterWillPresentFullScreenModal(KiteMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillDismissFullScreenModal(KiteMAdNetworkAdapter* adapter) = 0;
  virtual void adapterDidDismissFullScreenModal(KiteMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillPresentInterstitial(KiteMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillDismissInterstitial(KiteMAdNetworkAdapter* adapter) = 0;
  virtual void adapterDidDismissInterstitial(KiteMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillLeaveApplication(KiteMAdNetworkAdapter* adapter) = 0;
};
