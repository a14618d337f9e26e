/*
 * Implements the game's ad placement: a host view holding one mediation banner (made by
 * AdRotorView with this view as its delegate), a cover button along the bottom edge and an
 * optional title default image, and it keeps their stacking and visibility in step. The show calls
 * create or refresh the banner through createTheAd and then order the subviews. The banner joins
 * this view only when adRotorDidReceiveAd first fires, and that callback also sizes and places it.
 * didFail_ and viewAdded_ are written by the delegate callbacks and read by bringAdToFront to
 * decide whether the cover frame may show.
 */
#include "ads/rotor/rgAdRotorView.h"

#include "ads/rotor/Reachability.h"
#include "platform/foundation/device.h"
#include "platform/foundation/log.h"

// With a null superview the view is returned unattached.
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
  // Connectivity is sampled only here; nothing else in this file refreshes amIConnected_, so every
  // later show or hide decision uses the state at construction.
  amIConnected_ = isConnected();
}

rgAdRotorView::~rgAdRotorView() {
  // Clears the back pointer so the shared banner, which may outlive this view, no longer points at
  // it.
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
  // Hits on subviews (cover, banner, title default) are returned unchanged; only the host's own
  // transparent area yields null.
  return hit == this ? nullptr : hit;
}

void rgAdRotorView::setCoverImage(const std::string& name) {
  std::string source;
  auto image = rotor::bundleImage(name, "png", &source);
  theCover_->setImage(std::move(image), source);
  theCover_->sizeToFit();
  platform::ui::Rect f = theCover_->frame();
  // Puts the cover's bottom on the screen's bottom edge: a 50-high cover in portrait gets y = 480
  // − 50 = 430. x is left as it was.
  f.origin.y = (isPortrait_ ? 480.0f : 320.0f) - f.size.height;
  theCover_->setFrame(f);
}

void rgAdRotorView::createTheAd(int x, int y) {
  // Cleared before the request: a fresh ad that fails at once (no
  // configuration offline) must leave no empty frame standing.
  didFail_ = false;
  // The first call creates the banner and stores its position; later calls only unhide it and
  // request a fresh ad, keeping the stored position. The position is applied only when an ad
  // arrives, in adRotorDidReceiveAd.
  if (!bannerAd_) {
    bannerAd_ = AdRotorView::requestAdRotorViewWithDelegate(this);
    if (doViewTransform_) {
      // Under the quarter turn the coordinates swap: (0, 410) becomes adPosX_ = 270 − 410 = −140,
      // adPosY_ = 0.
      adPosX_ = 270 - y;
      adPosY_ = x;
    } else {
      adPosX_ = x;
      adPosY_ = y;
    }
  } else {
    bannerAd_->setHidden(false);
    bannerAd_->requestFreshAd();
  }
}

void rgAdRotorView::showLeaderboardAd(int x, int y) {
  whichAmI_ = "LeaderboardAd";
  doViewTransform_ = false;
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
    // Fires the cover's action once at creation, which only runs coverCatch.
    theCover_->sendTouchUpInside();
  }
  createTheAd(x, y);
  // Offline, the cover is pushed back and hidden at once, because no ad can arrive to justify the
  // frame.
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
  // Online, the cover is raised first and the banner after it, so the banner draws over its frame.
  if (amIConnected_) {
    if (theCover_) {
      bringSubviewToFront(theCover_.get());
      // The frame goes with an ad: none before the first has come (a server
      // that never answers sends no failure), nor after a failed request that
      // left no ad on show; it comes with the next ad.
      theCover_->setHidden(!viewAdded_ || (didFail_ && !(bannerHere && banner->adExists())));
    }
    if (bannerHere) bringSubviewToFront(banner);
  } else {
    if (bannerHere) sendSubviewToBack(banner);
    if (theCover_) {
      sendSubviewToBack(theCover_.get());
      theCover_->setHidden(true);
    }
  }
  // The host itself is raised in its superview in both branches.
  if (superview()) superview()->bringSubviewToFront(this);
}

void rgAdRotorView::hideAd() {
  if (bannerAd_) {
    bannerAd_->setHidden(true);
    // Suppressing the refresh timer stops a hidden banner from fetching. It is turned back on in
    // adRotorDidReceiveAd once a fresh ad arrives while the banner is visible.
    bannerAd_->ignoreAutoRefreshTimer();
  }
  if (theCover_) theCover_->setHidden(true);
  if (useTitleDefault_ && titleDefault_) titleDefault_->setHidden(true);
}

void rgAdRotorView::showTitleScreenAd(int x, int y) { showTitleScreenAd(x, y, true); }

void rgAdRotorView::showTitleScreenAd(int x, int y, bool rotate) {
  whichAmI_ = "TitleAd";
  // In portrait the flag is ignored and doViewTransform_ keeps its previous value;
  // showLeaderboardAd is what clears it.
  if (!isPortrait_) doViewTransform_ = rotate;
  createTheAd(x, y);
  if (!amIConnected_ && useTitleDefault_ && titleDefault_) {
    titleDefault_->setHidden(false);
    bringSubviewToFront(titleDefault_.get());
  }
  bringAdToFront();
}

void rgAdRotorView::setTitleDefault(const std::string& imageName, int x, int y) {
  useTitleDefault_ = true;
  auto image = rotor::bundleImage(imageName, "png");
  std::shared_ptr<const platform::image::Image> picture =
      image ? std::make_shared<const platform::image::Image>(std::move(*image)) : nullptr;
  const float w = picture ? static_cast<float>(picture->width) : 0, h = picture ? static_cast<float>(picture->height) : 0;
  // Replaces any earlier default view; the new one starts hidden and is shown only offline or
  // after a final failure.
  if (titleDefault_) titleDefault_->removeFromSuperview();
  titleDefault_ = std::make_shared<platform::ui::ImageView>(
      platform::ui::makeRect(static_cast<float>(x), static_cast<float>(y), w, h), picture);
  titleDefault_->setHidden(true);
  addSubview(titleDefault_);
}

void rgAdRotorView::repositionAd(int x, int y) {
  adPosX_ = x;
  adPosY_ = y;
  // Coordinates are taken as given, without the swap that createTheAd applies under the view
  // transform; with no banner yet they only apply to the next ad.
  if (!bannerAd_) return;
  platform::ui::Rect f = bannerAd_->frame();
  f.origin = {static_cast<float>(x), static_cast<float>(y)};
  bannerAd_->setFrame(f);
}

void rgAdRotorView::adRotorWillPresentFullScreenModal() {
  // With no main app set, the modal is presented without pausing.
  if (mainApp_) mainApp_->pauseForModal();
}

void rgAdRotorView::updateAdRotorConfig() {
  if (bannerAd_) bannerAd_->updateAdRotorConfig();
}

void rgAdRotorView::coverCatch() { platform::logOut("cover clicked "); }

void rgAdRotorView::adRotorDidReceiveAd(AdRotorView* adRotorView) {
  // Callbacks from any banner but the one owned here are ignored.
  if (!adRotorView || adRotorView != bannerAd_.get()) return;
  didFail_ = false;
  // The first ad is what adds the banner as a subview; bringAdToFront treats the banner as present
  // only from then on.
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
  if (doViewTransform_) {
    // A quarter turn; the inner view is sized to the unturned ad.
    bannerAd_->setTransform(platform::ui::AffineTransform::rotation(1.5707964f));
    if (!bannerAd_->subviews().empty())
      bannerAd_->subviews().front()->setFrame(platform::ui::makeRect(0, 0, size.width, size.height));
  } else {
    bannerAd_->setTransform(platform::ui::AffineTransform::identity());
    bannerAd_->setFrame(platform::ui::makeRect(0, 0, size.width, size.height));
  }
  // Turned, the frame is the box around the banner: only its origin moves.
  platform::ui::Rect placed = bannerAd_->frame();
  placed.origin = {static_cast<float>(adPosX_), static_cast<float>(adPosY_)};
  bannerAd_->setFrame(placed);
  // Bounds are reset after the frame, since under rotation the frame is only the box around the
  // turned banner.
  bannerAd_->setBounds(platform::ui::makeRect(0, 0, size.width, size.height));
  if (!bannerAd_->subviews().empty()) {
    platform::ui::View* first = bannerAd_->subviews().front().get();
    platform::ui::Rect f = first->frame();
    f.size = size;
    first->setFrame(f);
  }
  // Centers on a fixed point right of and below the stored position: a portrait 320×50 banner at
  // (0, 410) centers on (384, 455) and lands at origin (224, 430).
  if (doIpadAdCentering_ && platform::Device::shared().model().rfind("iPad", 0) == 0) {
    const platform::ui::Rect f = bannerAd_->frame();
    const float cx = f.origin.x + (isPortrait_ ? 384.0f : 512.0f), cy = f.origin.y + 45.0f;
    bannerAd_->setFrame(platform::ui::makeRect(cx - f.size.width / 2, cy - f.size.height / 2, f.size.width,
                                               f.size.height));
  }
  // An ad is now on show, so the frame appears and the banner goes over it; the title default is
  // no longer needed.
  if (theCover_) {
    bringSubviewToFront(theCover_.get());
    theCover_->setHidden(false);
  }
  bringSubviewToFront(bannerAd_.get());
  if (useTitleDefault_ && titleDefault_) titleDefault_->setHidden(true);
}

void rgAdRotorView::adRotorDidFailToReceiveAdUsingBackup(AdRotorView*, bool yesOrNo) {
  // Set even during a roll-over, so bringAdToFront keeps the frame hidden until the next ad,
  // unless an ad is still on show.
  didFail_ = true;
  if (yesOrNo) return;  // a roll-over to the next network is under way
  // A failed refresh leaves the ad on show as it was, in its frame: that
  // state belongs to the ad, not to the request.
  if (bannerAd_ && bannerAd_->superview() == this && bannerAd_->adExists()) return;
  if (theCover_) {
    sendSubviewToBack(theCover_.get());
    // Behind the banner the cover is still over the screen: an empty
    // "SPONSORED" frame with no ad to come must not stay.
    theCover_->setHidden(true);
  }
  // The banner goes behind too, so that the title default shown next draws above it.
  if (bannerAd_ && bannerAd_->superview() == this) sendSubviewToBack(bannerAd_.get());
  if (useTitleDefault_ && titleDefault_) {
    titleDefault_->setHidden(false);
    bringSubviewToFront(titleDefault_.get());
  }
}
