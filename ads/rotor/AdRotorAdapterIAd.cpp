/*
 * Adapts the platform's ad banner view to the rotor's adapter interface. getAd builds the banner,
 * sizes it for the delegate's orientation, makes this adapter its delegate and stores it as the
 * network view. The banner's delegate callbacks then report a load or a failure to the
 * AdRotorView, and full-screen actions to the delegate. Later calls reach the banner again through
 * banner(), a cast of that stored view, so stopBeingDelegate and rotation do nothing before getAd
 * has stored one.
 */
#include "ads/rotor/AdRotorAdapterIAd.h"

#include "ads/rotor/AdRotorView.h"

namespace {

// Orientation values 3 and 4 count as landscape; any other value, including the fallback 1 used in
// getAd, selects the portrait size.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

// Keeps the frame's size and resets only its origin to (0,0); this runs both after a load and
// after a size change on rotation.
void moveToOrigin(platform::ui::View* view) {
  platform::ui::Rect f = view->frame();
  f.origin = {0, 0};
  view->setFrame(f);
}

}  // namespace

// Clears the banner's delegate pointer, which getAd set to this adapter.
AdRotorAdapterIAd::~AdRotorAdapterIAd() { stopBeingDelegate(); }

AdRotorAdapterClass AdRotorAdapterIAd::adapterClass() {
  return AdRotorAdapterClass{
      networkType(), "AdRotorAdapterIAd",
      [](AdRotorDelegate* d, AdRotorView* v, std::shared_ptr<AdRotorConfig> c,
         std::shared_ptr<AdRotorAdNetworkConfig> n) -> std::shared_ptr<AdRotorAdNetworkAdapter> {
        return std::make_shared<AdRotorAdapterIAd>(d, v, std::move(c), std::move(n));
      }};
}

void AdRotorAdapterIAd::load(AdRotorAdNetworkRegistry& registry) {
  // Without the banner class, type 19 gets no registry entry, so the ration parser in
  // AdRotorConfig.cpp refuses any ration naming it as unsupported.
  if (platform::ui::adBannerClassExists()) registry.registerClass(adapterClass());
}

platform::ui::AdBannerView* AdRotorAdapterIAd::banner() const {
  // Null when no view is stored yet or when the stored view is not a banner; every caller checks
  // for that.
  return dynamic_cast<platform::ui::AdBannerView*>(adNetworkView().get());
}

void AdRotorAdapterIAd::getAd() {
  auto banner = platform::ui::makeAdBannerView(platform::ui::Rect{});
  // Kept in members so that rotateToOrientation later chooses between the same two identifiers
  // that are declared here.
  kADBannerContentSizeIdentifierPortrait_ = platform::ui::kAdBannerContentSizeIdentifierPortrait;
  kADBannerContentSizeIdentifierLandscape_ = platform::ui::kAdBannerContentSizeIdentifierLandscape;
  if (!banner) {
    // The class went away after registration: nothing to show.
    if (AdRotorView* view = adRotorView()) view->adapterDidFailAd(this, std::nullopt);
    return;
  }
  banner->setRequiredContentSizeIdentifiers(
      {kADBannerContentSizeIdentifierPortrait_, kADBannerContentSizeIdentifierLandscape_});
  AdRotorDelegate* delegate = adRotorDelegate();
  // The device itself is held upright.
  const int orientation = (delegate ? delegate->adRotorCurrentOrientation() : std::nullopt).value_or(1);
  banner->setCurrentContentSizeIdentifier(isLandscape(orientation) ? kADBannerContentSizeIdentifierLandscape_
                                                                   : kADBannerContentSizeIdentifierPortrait_);
  banner->setDelegate(this);
  // Storing the banner as the network view is what lets banner() find it in later calls.
  setAdNetworkView(banner);
}

void AdRotorAdapterIAd::stopBeingDelegate() {
  if (auto* b = banner()) b->setDelegate(nullptr);
}

void AdRotorAdapterIAd::rotateToOrientation(int orientation) {
  auto* b = banner();
  if (!b) return;
  b->setCurrentContentSizeIdentifier(isLandscape(orientation) ? kADBannerContentSizeIdentifierLandscape_
                                                              : kADBannerContentSizeIdentifierPortrait_);
  moveToOrigin(b);
}

void AdRotorAdapterIAd::bannerViewDidLoadAd(platform::ui::AdBannerView* b) {
  if (!b) return;
  moveToOrigin(b);
  // Hands over the stored network view rather than `b`; the two are the same banner when it came
  // from getAd.
  if (AdRotorView* view = adRotorView()) view->adapterDidReceiveAdView(this, adNetworkView());
}

void AdRotorAdapterIAd::bannerViewDidFailToReceiveAdWithError(platform::ui::AdBannerView*,
                                                              const platform::Error& error) {
  if (AdRotorView* view = adRotorView()) view->adapterDidFailAd(this, error);
}

bool AdRotorAdapterIAd::bannerViewActionShouldBeginWillLeaveApplication(platform::ui::AdBannerView*, bool) {
  // Tells the delegate that a full-screen modal begins, then returns true, so the action always
  // goes ahead whether or not it leaves the application.
  helperNotifyDelegateOfFullScreenModal();
  return true;
}

void AdRotorAdapterIAd::bannerViewActionDidFinish(platform::ui::AdBannerView*) {
  helperNotifyDelegateOfFullScreenModalDismissal();
}
