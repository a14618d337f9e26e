#pragma once
// The game's ad placement: a transparent view over a game screen that owns one
// mediation banner, positions it, and shows a cover image along the bottom edge
// (a frame for the banner, or the upsell picture). Touches that reach the view
// itself fall through to the views behind it.

#include <memory>
#include <string>

#include "ads/rotor/AdRotorDelegate.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/cover_button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/view.h"

// An application object that pauses while a full-screen ad shows.
class rgAdRotorMainApp {
 public:
  virtual ~rgAdRotorMainApp() = default;
  virtual void pauseForModal() = 0;
};

class rgAdRotorView : public platform::ui::View, public AdRotorDelegate {
 public:
  // Makes the host view (0, 0, 1024, 1024) and adds it to `superview`.
  static std::shared_ptr<rgAdRotorView> init(const std::string& appKey, bool portrait, platform::ui::View* superview,
                                             platform::ui::ViewController* viewController);
  rgAdRotorView(const std::string& appKey, bool portrait, platform::ui::ViewController* viewController);
  ~rgAdRotorView() override;

  void setKitePublisherData(const std::string& companyName, const std::string& appName, const std::string& appleId);
  // The leaderboard placement ("LeaderboardAd").
  void showLeaderboardAd(int x, int y);
  void hideAd();
  void switchToUpsell();
  void bringAdToFront();
  void updateAdRotorConfig();

  // The title-screen placement ("TitleAd"); in landscape the banner turns a
  // quarter (always with the one-argument form, when `rotate` says so with the other).
  void showTitleScreenAd(int x, int y);
  void showTitleScreenAd(int x, int y, bool rotate);
  // The image shown in the title placement when no ad can be.
  void setTitleDefault(const std::string& imageName, int x, int y);
  void repositionAd(int x, int y);
  void setMainApp(rgAdRotorMainApp* app) { mainApp_ = app; }

  void createTheAd(int x, int y);
  bool isConnected() const;
  void setApplicationId(const std::string& appKey) { myAppId_ = appKey; }
  void setAsPortrait() { isPortrait_ = true; }
  void setAsLandscape() { isPortrait_ = false; }
  // The cover's tap.
  void coverCatch();

  const std::shared_ptr<AdRotorView>& bannerAd() const { return bannerAd_; }
  void setBannerAd(std::shared_ptr<AdRotorView> banner) { bannerAd_ = std::move(banner); }
  rotor::CoverButton* theCover() const { return theCover_.get(); }
  const std::string& whichAmI() const { return whichAmI_; }
  int adPosX() const { return adPosX_; }
  int adPosY() const { return adPosY_; }
  bool amIConnected() const { return amIConnected_; }
  bool didFail() const { return didFail_; }
  bool viewAdded() const { return viewAdded_; }
  bool isPortrait() const { return isPortrait_; }
  bool doViewTransform() const { return doViewTransform_; }
  platform::ui::ImageView* titleDefault() const { return titleDefault_.get(); }
  bool doIpadAdCentering() const { return doIpadAdCentering_; }
  void setDoIpadAdCentering(bool v) { doIpadAdCentering_ = v; }

  // Touches on the host view itself fall through.
  platform::ui::View* hitTest(platform::ui::Point point, const platform::ui::Event* event) override;

  // AdRotorDelegate.
  std::string adRotorApplicationKey() override { return myAppId_; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return viewController_; }
  std::optional<int> adRotorCurrentOrientation() override { return 1; }
  void adRotorDidReceiveAd(AdRotorView* adRotorView) override;
  void adRotorDidFailToReceiveAdUsingBackup(AdRotorView* adRotorView, bool yesOrNo) override;
  void adRotorWillPresentFullScreenModal() override;
  std::optional<std::string> kitePublisherCompanyName() override { return kiteCompanyName_; }
  std::optional<std::string> kitePublisherAppName() override { return kiteAppName_; }
  std::optional<std::string> kitePublisherApplicationAppleID() override { return kiteAppleID_; }

 private:
  // Loads the named cover into the cover button, sizes it and puts it on the bottom edge.
  void setCoverImage(const std::string& name);

  platform::ui::ViewController* viewController_ = nullptr;
  std::shared_ptr<AdRotorView> bannerAd_;
  std::shared_ptr<rotor::CoverButton> theCover_;
  bool useTitleDefault_ = false;
  std::shared_ptr<platform::ui::ImageView> titleDefault_;
  bool doViewTransform_ = false;
  rgAdRotorMainApp* mainApp_ = nullptr;
  std::string myAppId_;
  bool isPortrait_ = true;
  int adPosX_ = 0;
  int adPosY_ = 0;
  bool viewAdded_ = false;
  bool titleScreenFirstTime_ = false;
  bool didFail_ = false;
  bool doOnce_ = false;
  bool amIConnected_ = false;
  std::optional<std::string> kiteCompanyName_;
  std::optional<std::string> kiteAppName_;
  std::optional<std::string> kiteAppleID_;
  std::string whichAmI_;
  bool doIpadAdCentering_ = false;
};
