#pragma once
// Between an ad object and its mediation waterfall: checks the asked ad type
// against the server's, runs the manager, and turns the manager's outcomes
// into the ad object's state changes and delegate calls.

#include <memory>

#include "ads/kite/core/kite_full_screen.h"
#include "ads/kite/mediation/KiteMAdManager.h"
#include "ads/kite/mediation/KiteMAdObject.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMDelegate.h"

class KiteMToKiteGlue : public KiteMDelegate {
 public:
  KiteMToKiteGlue();
  ~KiteMToKiteGlue() override;
  KiteMToKiteGlue(const KiteMToKiteGlue&) = delete;
  KiteMToKiteGlue& operator=(const KiteMToKiteGlue&) = delete;

  KiteMAdObject* kiteObject() const { return kiteObject_; }
  void setKiteObject(KiteMAdObject* object) { kiteObject_ = object; }
  const std::shared_ptr<KiteMConfig>& kitemConfig() const { return kitemConfig_; }
  KiteMAdManager& mediationManager() const { return *mediationManager_; }
  std::shared_ptr<void> mediatedInterstitial() const { return mediatedInterstitial_.lock(); }

  void requestAdWithTypeKitemConfig(const KiteAdType& adType, std::shared_ptr<KiteMConfig> config);
  // False (and a code-10 failure to the ad object) when the two types cannot go together.
  bool checkConfiguredAdTypeWithServerSetting(const KiteAdType& requested, const KiteAdType& server);
  bool changeAdTypeTo(const KiteAdType& adType);
  void presentInterstitialFromRootViewController(platform::ui::ViewController* controller);
  void cancel();

  platform::ui::ViewController* viewControllerForPresentingModalView() override;
  void kitemDidReceiveAd(std::shared_ptr<platform::ui::View> view) override;
  void kitemDidReceiveInterstitial(std::shared_ptr<void> interstitial) override;
  void kitemDidFailToReceiveAdWithError(const platform::Error& error) override;
  void kitemWillPresentFullScreenModal() override;
  void kitemWillDismissFullScreenModal() override;
  void kitemDidDismissFullScreenModal() override;
  void kitemWillPresentInterstitial() override;
  void kitemWillDismissInterstitial() override;
  void kitemDidDismissInterstitial() override;
  void kitemWillLeaveApplication() override;
  bool kitemTestMode() override;
  std::shared_ptr<KiteAdNetworkExtras> networkExtrasFor(const std::string& className) override;
  int userGender() override;
  std::optional<platform::Date> userBirthday() override;
  std::optional<KiteLocation> userLocation() override;
  std::vector<std::string> userKeywords() override;

 private:
  void willPresent();
  void didDismiss();

  KiteMAdObject* kiteObject_ = nullptr;
  std::shared_ptr<KiteMConfig> kitemConfig_;
  std::shared_ptr<KiteMAdManager> mediationManager_;
  std::weak_ptr<void> mediatedInterstitial_;
};
