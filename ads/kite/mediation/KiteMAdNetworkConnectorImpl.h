/*
 * Declares the connector base that the banner and interstitial connectors extend. It owns the
 * adapter and holds raw pointers to the ad manager and delegate, which stay null until their
 * setters are called. Every event handler is a no-op here, so each subclass overrides only its own
 * events. The refresh flag is written only through the protected setter and is read by the
 * subclasses when they report to the manager.
 */
#pragma once
// One attempt at one network: makes the network's adapter, answers its
// questions from the request and passes its events on (the banner and
// interstitial connectors give the events their effect).

#include <memory>

#include "ads/kite/mediation/KiteMAdNetworkAdapter.h"
#include "ads/kite/mediation/KiteMAdNetworkConfig.h"
#include "ads/kite/mediation/KiteMAdNetworkConnector.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMDelegate.h"
#include "ads/kite/request/KiteAdType.h"

class KiteMAdManager;

class KiteMAdNetworkConnectorImpl : public KiteMAdNetworkConnector {
 public:
  KiteMAdNetworkConnectorImpl(std::shared_ptr<KiteMConfig> config, std::shared_ptr<KiteMAdNetworkConfig> networkConfig);
  ~KiteMAdNetworkConnectorImpl() override;
  // Non-copyable: the adapter is owned uniquely and was made with this object's address.
  KiteMAdNetworkConnectorImpl(const KiteMAdNetworkConnectorImpl&) = delete;
  KiteMAdNetworkConnectorImpl& operator=(const KiteMAdNetworkConnectorImpl&) = delete;

  // The credentials without "gwhirl_share_location"; the flag is whether it was "1".
  static platform::Dictionary stripCredentialsAndExtractShareLocationInto(
      const std::optional<platform::Dictionary>& credentials, bool* shareLocation);

  // No type asks nothing; a banner of an invalid size asks nothing either
  // (the attempt then ends by its time-out).
  void getAdFromAdapterWithType(const std::optional<KiteAdType>& type);
  // Does nothing without an adapter; the destructor makes the same call.
  void askAdapterToStopBeingDelegate();
  // False when there is no adapter.
  bool askAdapterIsBannerAnimationOK(int animationType);

  KiteMDelegate* kitemDelegate() const { return kitemDelegate_; }
  // Both setters take non-owning pointers that nothing here deletes. Each stays null until set, so
  // every use checks it first.
  void setGadmDelegate(KiteMDelegate* d) { kitemDelegate_ = d; }
  KiteMAdManager* adManager() const { return adManager_; }
  void setAdManager(KiteMAdManager* m) { adManager_ = m; }
  const std::shared_ptr<KiteMConfig>& kitemConfig() const { return kitemConfig_; }
  const std::shared_ptr<KiteMAdNetworkConfig>& networkConfig() const { return networkConfig_; }
  KiteMAdNetworkAdapter* adapter() const { return adapter_.get(); }
  // Whether the latest load result was a refresh, as last set by a subclass.
  bool didNetworkRefresh() const { return didNetworkRefresh_; }

  std::optional<std::string> publisherId() const override;
  // Returns a copy of the credentials stripped at construction.
  platform::Dictionary credentials() const override { return strippedCredentials_; }
  bool testMode() const override;
  std::shared_ptr<KiteAdNetworkExtras> networkExtras() const override;
  platform::ui::ViewController* viewControllerForPresentingModalView() const override;
  int userGender() const override;
  std::optional<platform::Date> userBirthday() const override;
  bool userHasLocation() const override;
  float userLatitude() const override;
  float userLongitude() const override;
  float userLocationAccuracyInMeters() const override;
  std::optional<std::string> userLocationDescription() const override;
  std::vector<std::string> userKeywords() const override;

  // The default handlers ignore every event; a connector type reacts only to the events it
  // overrides.
  void adapterDidReceiveAdView(KiteMAdNetworkAdapter*, std::shared_ptr<platform::ui::View>) override {}
  void adapterDidFailAd(KiteMAdNetworkAdapter*, const platform::Error&) override {}
  void adapterDidReceiveInterstitial(KiteMAdNetworkAdapter*, std::shared_ptr<void>) override {}
  void adapterDidFailInterstitial(KiteMAdNetworkAdapter*, const platform::Error&) override {}
  void adapterClickDidOccurInBanner(KiteMAdNetworkAdapter*, platform::ui::View*) override {}
  void adapterWillPresentFullScreenModal(KiteMAdNetworkAdapter*) override {}
  void adapterWillDismissFullScreenModal(KiteMAdNetworkAdapter*) override {}
  void adapterDidDismissFullScreenModal(KiteMAdNetworkAdapter*) override {}
  void adapterWillPresentInterstitial(KiteMAdNetworkAdapter*) override {}
  void adapterWillDismissInterstitial(KiteMAdNetworkAdapter*) override {}
  void adapterDidDismissInterstitial(KiteMAdNetworkAdapter*) override {}
  void adapterWillLeaveApplication(KiteMAdNetworkAdapter*) override {}

 protected:
  void setDidNetworkRefresh(bool refresh) { didNetworkRefresh_ = refresh; }
  // Empty unless sharing was enabled and a delegate is set; precision is not checked here.
  std::optional<KiteLocation> sharedLocation() const;

 private:
  platform::Dictionary strippedCredentials_;
  // Set once at construction from the credentials' share flag.
  bool shareLocation_ = false;
  KiteMDelegate* kitemDelegate_ = nullptr;
  std::shared_ptr<KiteMConfig> kitemConfig_;
  std::shared_ptr<KiteMAdNetworkConfig> networkConfig_;
  // Null when the network's adapter class or its factory is missing; every adapter call is guarded
  // for that case.
  std::unique_ptr<KiteMAdNetworkAdapter> adapter_;
  KiteMAdManager* adManager_ = nullptr;
  bool didNetworkRefresh_ = false;
};
