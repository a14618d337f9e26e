/*
 * Implements the shared connector base. The constructor strips the configuration's credentials and
 * creates the adapter through its registered factory. The query methods answer the adapter from
 * the delegate and fall back to empty values when no delegate is set. Location is released only
 * when the network's credentials asked for it. Ad requests reach the adapter through
 * getAdFromAdapterWithType, and the subclasses handle the events.
 */
#include "ads/kite/mediation/KiteMAdNetworkConnectorImpl.h"

#include "ads/kite/core/KiteMacros.h"

KiteMAdNetworkConnectorImpl::KiteMAdNetworkConnectorImpl(std::shared_ptr<KiteMConfig> config,
                                                         std::shared_ptr<KiteMAdNetworkConfig> networkConfig)
    : kitemConfig_(std::move(config)), networkConfig_(std::move(networkConfig)) {
  // Credentials are stripped before the adapter is made, so an adapter that queries the connector
  // from its factory already sees the stripped set and the share flag.
  strippedCredentials_ = stripCredentialsAndExtractShareLocationInto(networkConfig_->credentials(), &shareLocation_);
  if (const auto& adapterClass = networkConfig_->adapterClass(); adapterClass && adapterClass->make)
    adapter_ = adapterClass->make(this);
}

// The manager and delegate are cleared first, so any query or event that reaches this connector
// while the adapter detaches finds no one to report to.
KiteMAdNetworkConnectorImpl::~KiteMAdNetworkConnectorImpl() {
  adManager_ = nullptr;
  kitemDelegate_ = nullptr;
  if (adapter_) adapter_->stopBeingDelegate();
}

platform::Dictionary KiteMAdNetworkConnectorImpl::stripCredentialsAndExtractShareLocationInto(
    const std::optional<platform::Dictionary>& credentials, bool* shareLocation) {
  // Absent credentials act as an empty dictionary. For example,
  // {"gwhirl_share_location":"1","id":"x"} sets the flag and returns {"id":"x"}, while the number
  // 1 or the string "yes" leaves the flag false.
  platform::Dictionary stripped = credentials.value_or(platform::Dictionary{});
  const platform::Value& share = stripped.get("gwhirl_share_location");
  *shareLocation = share.isString() && share.string() == "1";
  stripped.remove("gwhirl_share_location");
  return stripped;
}

void KiteMAdNetworkConnectorImpl::getAdFromAdapterWithType(const std::optional<KiteAdType>& type) {
  if (!type || !adapter_) return;
  if (type->isInterstitial())
    adapter_->getInterstitial();
  else if (KiteAdSizeIsValid(type->adSize()))
    adapter_->getBannerWithSize(type->adSize());
}

void KiteMAdNetworkConnectorImpl::askAdapterToStopBeingDelegate() {
  if (adapter_) adapter_->stopBeingDelegate();
}

bool KiteMAdNetworkConnectorImpl::askAdapterIsBannerAnimationOK(int animationType) {
  return adapter_ && adapter_->isBannerAnimationOK(animationType);
}

std::optional<std::string> KiteMAdNetworkConnectorImpl::publisherId() const { return networkConfig_->pubId(); }

bool KiteMAdNetworkConnectorImpl::testMode() const { return kitemDelegate_ && kitemDelegate_->kitemTestMode(); }

std::shared_ptr<KiteAdNetworkExtras> KiteMAdNetworkConnectorImpl::networkExtras() const {
  const auto& adapterClass = networkConfig_->adapterClass();
  if (!adapterClass || !adapterClass->networkExtrasClass) {
    KiteMacros::pubLog("Adapter class " + (adapterClass ? adapterClass->name : std::string("(null)")) +
                       " does not response to SEL: networkExtrasClass. Unable to retrieve network extras.");
    return nullptr;
  }
  // The delegate looks the extras up by class name. Without a delegate the result is null, even
  // when the adapter class names an extras class.
  return kitemDelegate_ ? kitemDelegate_->networkExtrasFor(*adapterClass->networkExtrasClass) : nullptr;
}

platform::ui::ViewController* KiteMAdNetworkConnectorImpl::viewControllerForPresentingModalView() const {
  return kitemDelegate_ ? kitemDelegate_->viewControllerForPresentingModalView() : nullptr;
}

int KiteMAdNetworkConnectorImpl::userGender() const { return kitemDelegate_ ? kitemDelegate_->userGender() : 0; }

std::optional<platform::Date> KiteMAdNetworkConnectorImpl::userBirthday() const {
  return kitemDelegate_ ? kitemDelegate_->userBirthday() : std::nullopt;
}

std::vector<std::string> KiteMAdNetworkConnectorImpl::userKeywords() const {
  return kitemDelegate_ ? kitemDelegate_->userKeywords() : std::vector<std::string>{};
}

std::optional<KiteLocation> KiteMAdNetworkConnectorImpl::sharedLocation() const {
  // Location is shared only when the network's credentials enabled it and a delegate is present.
  if (!shareLocation_ || !kitemDelegate_) return std::nullopt;
  return kitemDelegate_->userLocation();
}

bool KiteMAdNetworkConnectorImpl::userHasLocation() const {
  auto location = sharedLocation();
  return location && location->isPreciseLocation();
}

// Without a precise shared location, all three coordinate getters return 0; each call asks the
// delegate again.
float KiteMAdNetworkConnectorImpl::userLatitude() const { return userHasLocation() ? sharedLocation()->latitude() : 0; }

float KiteMAdNetworkConnectorImpl::userLongitude() const {
  return userHasLocation() ? sharedLocation()->longitude() : 0;
}

float KiteMAdNetworkConnectorImpl::userLocationAccuracyInMeters() const {
  return userHasLocation() ? sharedLocation()->accuracy() : 0;
}

std::optional<std::string> KiteMAdNetworkConnectorImpl::userLocationDescription() const {
  // Unlike the coordinates, the description is returned for an imprecise location too.
  if (!shareLocation_) return std::nullopt;
  auto location = sharedLocation();
  if (!location) return std::nullopt;
  return location->description();
}
