/*
 * Adapts AdKite banners to the mediation. getAd builds a request from the delegate's answers
 * through makeRequest, creates a banner sized to the mediation view, makes itself the banner's
 * delegate and starts the load. The banner's callbacks then hand the received ad, the failure, or
 * modal open and close back to the AdRotorView and its delegate. The adapter keeps the banner as
 * its network view, and banner() recovers it by cast. stopBeingDelegate, which the destructor also
 * runs, clears the banner's raw delegate pointer to this adapter.
 */
#include "ads/rotor_kite/AdRotorAdapterKiteAds.h"

#include <cmath>

#include "ads/kite/request/KiteRequest.h"
#include "ads/rotor/AdRotorView.h"
#include "platform/foundation/strings.h"

AdRotorAdapterKiteAds::~AdRotorAdapterKiteAds() { stopBeingDelegate(); }

AdRotorAdapterClass AdRotorAdapterKiteAds::adapterClass() {
  return AdRotorAdapterClass::of<AdRotorAdapterKiteAds>(networkType(), "AdRotorAdapterKiteAds");
}

void AdRotorAdapterKiteAds::load(AdRotorAdNetworkRegistry& registry) { registry.registerClass(adapterClass()); }

// Null when there is no network view yet or it is not a KiteBannerView.
KiteBannerView* AdRotorAdapterKiteAds::banner() const { return dynamic_cast<KiteBannerView*>(adNetworkView().get()); }

// A string answer from the delegate for adkitePublisherID wins. Otherwise the ration's configured
// pubId is used, and nullopt is returned when there is no network config.
std::optional<std::string> AdRotorAdapterKiteAds::publisherId() {
  const platform::Value v = helperDelegateValueForSelector(delegatePublisherIdSelector());
  if (v.isString()) return v.string();
  return networkConfig() ? networkConfig()->pubId() : std::nullopt;
}

std::optional<std::string> AdRotorAdapterKiteAds::hexStringFromUIColor(const platform::Value& color) {
  if (!color.isDictionary()) return std::nullopt;
  int c[3];
  const char* names[] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    const platform::Value& v = color[names[i]];
    if (!v.isNumber()) return std::nullopt;
    double x = v.asDouble();
    // NaN or infinite components reject the whole colour instead of producing garbage digits.
    if (!std::isfinite(x)) return std::nullopt;
    // A component outside 0..1 would give one or three digits, not two.
    x = std::fmin(1.0, std::fmax(0.0, x));
    // Truncates rather than rounds. For example, 0.5 gives 127.5 and then 127 ("7F"), and 0.999
    // gives 254.745 and then 254 ("FE").
    c[i] = static_cast<int>(std::trunc(x * 255.0));
  }
  // Each clamped component lies in 0..255, so %02X yields exactly two upper-case digits. For
  // example, (1, 0, 0.5) gives "FF007F".
  return platform::format("%02X%02X%02X", c[0], c[1], c[2]);
}

std::shared_ptr<KiteRequest> AdRotorAdapterKiteAds::makeRequest() {
  auto request = KiteRequest::request();
  platform::Dictionary extras;
  // Only an answer that reads as true turns testing on; the request keeps its default otherwise.
  if (helperDelegateValueForSelector("adRotorTestMode").asBool()) request->setTesting(true);
  if (auto hex = hexStringFromUIColor(helperDelegateValueForSelector("adRotorAdBackgroundColor")))
    extras.set("color_bg", platform::Value(*hex));
  if (auto hex = hexStringFromUIColor(helperDelegateValueForSelector("adRotorTextColor")))
    extras.set("color_text", platform::Value(*hex));
  // Additional parameters are attached only if at least one colour converted, so a request with no
  // colour answers carries none at all.
  if (!extras.empty()) request->setAdditionalParameters(extras);

  // The location goes only where the configuration allows it.
  const platform::Value where = helperDelegateValueForSelector("locationInfo");
  // Both conditions are needed: a dictionary answer, and a configuration with locationOn. The
  // doubles are narrowed to float for the request.
  if (where.isDictionary() && adRotorConfig() && adRotorConfig()->locationOn())
    request->setLocationWithLatitudeLongitudeAccuracy(static_cast<float>(where["latitude"].asDouble()),
                                                      static_cast<float>(where["longitude"].asDouble()),
                                                      static_cast<float>(where["accuracy"].asDouble()));

  const platform::Value gender = helperDelegateValueForSelector("gender");
  // Only the exact lower-case strings count: "m" gives 1 and "f" gives 2. Anything else, including
  // "F", an empty string or a non-string, gives 0.
  request->setGender(gender.isString() && gender.string() == "m" ? 1 : gender.isString() && gender.string() == "f" ? 2 : 0);
  const platform::Value birth = helperDelegateValueForSelector("dateOfBirth");
  if (birth.isDate()) request->setBirthday(birth.date());
  const platform::Value words = helperDelegateValueForSelector("keywords");
  // Splits on each single space and keeps empty pieces. "strike  spare" gives {"strike", "",
  // "spare"}, and an empty string gives one empty keyword.
  if (words.isString()) {
    auto list = std::make_shared<std::vector<std::string>>();
    const std::string& text = words.string();
    size_t at = 0;
    while (true) {
      const size_t blank = text.find(' ', at);
      list->push_back(text.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
      if (blank == std::string::npos) break;
      at = blank + 1;
    }
    request->setKeywords(std::move(list));
  }
  return request;
}

void AdRotorAdapterKiteAds::getAd() {
  auto request = makeRequest();
  // Without a mediation view, the banner falls back to 320 x 50.
  const platform::ui::Size size = adRotorView() ? adRotorView()->bounds().size : platform::ui::Size{320, 50};
  auto view = KiteBannerView::initWithAdSize(KiteAdSizeFromCGSize(size));
  // If no banner could be made for that size, the failure goes to the view with no error and
  // nothing is loaded.
  if (!view) {
    if (AdRotorView* v = adRotorView()) v->adapterDidFailAd(this, std::nullopt);
    return;
  }
  // A missing publisher id becomes an empty unit ID rather than stopping the load.
  view->setAdUnitID(publisherId().value_or(""));
  view->setDelegate(this);
  view->setRootViewController(adRotorDelegate() ? adRotorDelegate()->viewControllerForPresentingModalView() : nullptr);
  // The banner is stored before loadRequest so that banner() and adNetworkView() already find it
  // when the load's callbacks arrive.
  setAdNetworkView(view);
  view->loadRequest(request);
}

void AdRotorAdapterKiteAds::stopBeingDelegate() {
  if (auto* b = banner()) b->setDelegate(nullptr);
}

void AdRotorAdapterKiteAds::adViewDidReceiveAd(KiteBannerView*) {
  // Passes the stored network view, not the callback's argument, to the mediation view.
  if (AdRotorView* v = adRotorView()) v->adapterDidReceiveAdView(this, adNetworkView());
}

void AdRotorAdapterKiteAds::adViewDidFailToReceiveAdWithError(KiteBannerView*, const platform::Error& error) {
  if (AdRotorView* v = adRotorView()) v->adapterDidFailAd(this, error);
}

void AdRotorAdapterKiteAds::adViewWillPresentScreen(KiteBannerView*) { helperNotifyDelegateOfFullScreenModal(); }

void AdRotorAdapterKiteAds::adViewDidDismissScreen(KiteBannerView*) {
  helperNotifyDelegateOfFullScreenModalDismissal();
}
