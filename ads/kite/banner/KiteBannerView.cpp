/*
 * Implements the banner's public interface as forwarding calls to its KiteObjectPrivate, which is
 * registered in the private registry under the banner's address. Both ways of making a banner run
 * commonInitializer once and then set a size. Setting a size changes the ad type, which may reload
 * the ad, and can resize the frame. Every accessor looks up the ad object on each call. When the
 * object is missing, getters return empty or zero values and setters do nothing.
 */
#include "ads/kite/banner/KiteBannerView.h"

#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/banner/KitePrivateUtilities.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "ads/kite/views/KiteWebView.h"

std::shared_ptr<KiteBannerView> KiteBannerView::initWithAdSize(KiteAdSize size) {
  // An invalid size makes no banner at all: the caller gets null and only a log line explains why.
  if (!KiteAdSizeIsValid(size)) {
    KiteMacros::pubLog("Unable to set adSize property with " + KiteAdSizeDescription(size) +
                       ". Please use one of the standard ad sizes or create a custom ad size using "
                       "KiteAdSizeFromCGSize.");
    return nullptr;
  }
  // The private constructor does no setup, so commonInitializer runs only here, before setAdSize
  // needs the ad object.
  auto view = std::shared_ptr<KiteBannerView>(new KiteBannerView(Uninitialised{}));
  view->commonInitializer();
  view->setAdSize(size);
  return view;
}

std::shared_ptr<KiteBannerView> KiteBannerView::initWithAdSizeOrigin(KiteAdSize size, platform::ui::Point origin) {
  // The frame's size comes from setAdSize inside initWithAdSize; only the origin is replaced here.
  auto view = initWithAdSize(size);
  if (view) {
    platform::ui::Rect f = view->frame();
    f.origin = origin;
    view->setFrame(f);
  }
  return view;
}

KiteBannerView::KiteBannerView(Uninitialised) : platform::ui::View(platform::ui::Rect{}) {}

KiteBannerView::KiteBannerView(platform::ui::Rect frame) : platform::ui::View(frame) {
  commonInitializer();
  // The ad size is taken from the frame's size.
  setAdSize(KiteAdSizeFromCGSize(frame.size));
}

KiteBannerView::~KiteBannerView() {
  // Future actions are cancelled first, because the registry only schedules the object's release.
  // This way the object, which may live until the end of the turn, does nothing more with this
  // banner.
  if (auto object = privateObject()) object->cancelPendingAndFutureActions();
  KitePrivateUtilities::removePrivateObjectForKey(this);
}

void KiteBannerView::commonInitializer() {
  setBackgroundColor({0, 0, 0, 0});
  setClipsToBounds(true);
  // Each banner gets its own ad object, created with a pointer back to the banner and keyed by the
  // banner's address.
  KitePrivateUtilities::setPrivateObjectForKey(std::make_shared<KiteObjectPrivate>(this), this);
}

std::shared_ptr<KiteObjectPrivate> KiteBannerView::privateObject() const {
  return KitePrivateUtilities::privateObjectForKey(this);
}

std::string KiteBannerView::adUnitID() const {
  auto o = privateObject();
  return o ? o->adUnitID() : std::string();
}
void KiteBannerView::setAdUnitID(std::string id) {
  if (auto o = privateObject()) o->setAdUnitID(std::move(id));
}
platform::ui::ViewController* KiteBannerView::rootViewController() const {
  auto o = privateObject();
  return o ? o->rootViewController() : nullptr;
}
void KiteBannerView::setRootViewController(platform::ui::ViewController* controller) {
  if (auto o = privateObject()) o->setRootViewController(controller);
}
KiteBannerViewDelegate* KiteBannerView::delegate() const {
  auto o = privateObject();
  return o ? o->bannerDelegateManager().bannerDelegate() : nullptr;
}
void KiteBannerView::setDelegate(KiteBannerViewDelegate* delegate) {
  if (auto o = privateObject()) {
    o->bannerDelegateManager().setBannerDelegate(delegate);
    // The banner is recorded along with the delegate, so every callback names the banner it
    // concerns.
    o->bannerDelegateManager().setAdView(this);
  }
}
bool KiteBannerView::hasAutoRefreshed() const {
  auto o = privateObject();
  return o && o->hasAutoRefreshed();
}
std::shared_ptr<platform::ui::View> KiteBannerView::mediatedAdView() const {
  auto o = privateObject();
  return o ? o->mediatedAdView() : nullptr;
}
std::shared_ptr<platform::ui::View> KiteBannerView::webView() const {
  auto o = privateObject();
  return o ? std::static_pointer_cast<platform::ui::View>(o->adWebView()) : nullptr;
}

KiteAdSize KiteBannerView::adSize() const {
  auto o = privateObject();
  // With no ad object, the size is 0 x 0 with no flags.
  return o ? o->adType().adSize() : KiteAdSize{{0, 0}, 0};
}

void KiteBannerView::setAdSizeAndReload(KiteAdSize size, bool reload) {
  auto o = privateObject();
  if (!o) return;
  // The ad type changes first, and that may already reload the request.
  o->setAdTypeAndReloadRequest(KiteAdType::bannerAdTypeForSize(size), reload);
  // Only a custom-flagged or standard size sets the frame. For example, a standard 320x50 size on
  // a 0x0 frame becomes 320x50 and keeps its origin. Any other size, or one with a zero side,
  // leaves the frame as it is.
  const platform::ui::Size onScreen = size.flags & kKiteAdSizeFlagCustom || KiteAdSizeIsStandard(size)
                                          ? size.size
                                          : platform::ui::Size{0, 0};
  platform::ui::Rect f = frame();
  if (onScreen.width > 0 && onScreen.height > 0 && (f.size.width != onScreen.width || f.size.height != onScreen.height)) {
    f.size = onScreen;
    // The base View::setFrame is used directly.
    platform::ui::View::setFrame(f);
  }
}

void KiteBannerView::loadRequest(const std::shared_ptr<KiteRequest>& request) {
  auto o = privateObject();
  if (!o) return;
  // Without a root view controller, no request is made. The delegate hears a failure with code 0,
  // and the ad object's state stays as it was. The cast gives null if the request is not a
  // KiteRequestPrivate.
  if (!o->rootViewController()) {
    KiteMacros::pubLog("Must set the rootViewController property of KiteBannerView before calling loadRequest:");
    o->bannerDelegateManager().didFailToReceiveAdWithError(
        KiteRequestError::errorWithCodeRequest(0, dynamic_cast<KiteRequestPrivate*>(request.get())));
    return;
  }
  o->loadRequest(request);
}
