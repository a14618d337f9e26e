#include "ads/rotor/rgAdRotorView.h"

#include "ads/rotor/Reachability.h"
#include "platform/foundation/log.h"

std::shared_ptr<rgAdRotorView> rgAdRotorView::init(const std::string& appKey, bool portrait,
                                                   platform::ui::View* superview,
                                                   platform::ui::ViewController* viewController) {
  auto view = std::make_shared<rgAdRotorView>(appKey, portrait, viewController);
  if (superview) superview->addSubview(view);
  return view;
}

rgAdRotorView::rgAdRotorView(const std::string& appKey, bool portrait, platform::ui::ViewController* viewController)
    : platform::ui::View(platform::ui::makeRect(0, 0, 1024, 1024)),
      viewController_(viewController),
      myAppId_(appKey),
      isPortrait_(portrait) {
  titleScreenFirstTime_ = true;
  amIConnected_ = isConnected();
}

rgAdRotorView::~rgAdRotorView() {
  if (bannerAd_) bannerAd_->setDelegate(nullptr);
}

void rgAdRotorView::setKitePublisherData(const std::string& companyName, const std::string& appName,
                                         const std::string& appleId) {
  kiteCompanyName_ = companyName;
  kiteAppName_ = appName;
  kiteAppleID_ = appleId;
}

bool rgAdRotorView::isConnected() const {
  return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() != NotReachable;
}

platform::ui::View* rgAdRotorView::hitTest(platform::ui::Point point, const platform::ui::Event* event) {
  platform::ui::View* hit = platform::ui::View::hitTest(point, event);
  return hit == this ? nullptr : hit;
}

void rgAdRotorView::setCoverImage(const std::string& name) {
  std::string source;
  auto image = rotor::bundleImage(name, "png", &source);
  theCover_->setImage(std::move(image), source);
  theCover_->sizeToFit();
  platform::ui::Rect f = theCover_->frame();
  f.origin.y = (isPortrait_ ? 480.0f : 320.0f) - f.size.height;
  theCover_->setFrame(f);
}

void rgAdRotorView::createTheAd(int x, int y) {
  if (!bannerAd_) {
    bannerAd_ = AdRotorView::requestAdRotorViewWithDelegate(this);
    adPosX_ = x;
    adPosY_ = y;
  } else {
    bannerAd_->setHidden(false);
    bannerAd_->requestFreshAd();
  }
  didFail_ = false;
}

void rgAdRotorView::showLeaderboardAd(int x, int y) {
  whichAmI_ = "LeaderboardAd";
  const std::string cover = isPortrait_ ? "mg_cover" : "mgh_cover";
  if (theCover_) {
    setCoverImage(cover);
    theCover_->setHidden(false);
  } else {
    theCover_ = std::make_shared<rotor::CoverButton>();
    setCoverImage(cover);
    platform::ui::Rect f = theCover_->frame();
    f.origin.x = 0;
    theCover_->setFrame(f);
    theCover_->setTouchUpInsideAction([this] { coverCatch(); });
    theCover_->setAdjustsImageWhenDisabled(false);
    theCover_->setAdjustsImageWhenHighlighted(false);
    addSubview(theCover_);
    theCover_->sendTouchUpInside();
  }
  createTheAd(x, y);
  if (amIConnected_) {
    bringAdToFront();
  } else {
    sendSubviewToBack(theCover_.get());
    theCover_->setHidden(true);
  }
}

void rgAdRotorView::switchToUpsell() {
  if (!theCover_) return;
  setCoverImage(isPortrait_ ? "is_cover" : "ish_cover");
}

void rgAdRotorView::bringAdToFront() {
  platform::logOut("adrotor - bring ad to front ");
  AdRotorView* banner = bannerAd_.get();
  // The banner is in this view only once its first ad has arrived.
  const bool bannerHere = banner && banner->superview() == this;
  if (amIConnected_) {
    if (theCover_) {
      bringSubviewToFront(theCover_.get());
      theCover_->setHidden(false);
    }
    if (bannerHere) bringSubviewToFront(banner);
  } else {
    if (bannerHere) sendSubviewToBack(banner);
    if (theCover_) {
      sendSubviewToBack(theCover_.get());
      theCover_->setHidden(true);
    }
  }
  if (superview()) superview()->bringSubviewToFront(this);
}

void rgAdRotorView::hideAd() {
  if (bannerAd_) {
    bannerAd_->setHidden(true);
    bannerAd_->ignoreAutoRefreshTimer();
  }
  if (theCover_) theCover_->setHidden(true);
}

void rgAdRotorView::updateAdRotorConfig() {
  if (bannerAd_) bannerAd_->updateAdRotorConfig();
}

void rgAdRotorView::coverCatch() { platform::logOut("cover clicked "); }

void rgAdRotorView::adRotorDidReceiveAd(AdRotorView* adRotorView) {
  if (!adRotorView || adRotorView != bannerAd_.get()) return;
  if (!viewAdded_) {
    addSubview(bannerAd_);
    viewAdded_ = true;
    doOnce_ = true;
  } else if (bannerAd_->isHidden()) {
    bannerAd_->ignoreAutoRefreshTimer();
  } else {
    bannerAd_->doNotIgnoreAutoRefreshTimer();
  }
  const platform::ui::Size size = bannerAd_->actualAdSize();
  bannerAd_->setFrame(platform::ui::makeRect(static_cast<float>(adPosX_), static_cast<float>(adPosY_), size.width,
                                             size.height));
  bannerAd_->setBounds(platform::ui::makeRect(0, 0, size.width, size.height));
  if (!bannerAd_->subviews().empty()) {
    platform::ui::View* first = bannerAd_->subviews().front().get();
    platform::ui::Rect f = first->frame();
    f.size = size;
    first->setFrame(f);
  }
  if (theCover_) {
    bringSubviewToFront(theCover_.get());
    theCover_->setHidden(false);
  }
  bringSubviewToFront(bannerAd_.get());
}

void rgAdRotorView::adRotorDidFailToReceiveAdUsingBackup(AdRotorView*, bool yesOrNo) {
  didFail_ = true;
  if (yesOrNo) return;  // a roll-over to the next network is under way
  if (theCover_) sendSubviewToBack(theCover_.get());
  if (bannerAd_ && bannerAd_->superview() == this) sendSubviewToBack(bannerAd_.get());
}
