#pragma once
// Base of every ad-network adapter: the banner view makes one per request,
// asks it for an ad, and hears back through the view's adapter callbacks.

#include <memory>
#include <optional>
#include <string>

#include "ads/rotor/AdRotorConfig.h"
#include "ads/rotor/AdRotorDelegate.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

class AdRotorView;

class AdRotorAdNetworkAdapter {
 public:
  AdRotorAdNetworkAdapter(AdRotorDelegate* delegate, AdRotorView* view, std::shared_ptr<AdRotorConfig> config,
                          std::shared_ptr<AdRotorAdNetworkConfig> networkConfig);
  // Subclasses detach from their SDK objects in their own destructor (through
  // stopBeingDelegate), while they are still whole.
  virtual ~AdRotorAdNetworkAdapter() = default;
  AdRotorAdNetworkAdapter(const AdRotorAdNetworkAdapter&) = delete;
  AdRotorAdNetworkAdapter& operator=(const AdRotorAdNetworkAdapter&) = delete;

  // Starts the request; it ends in exactly one adapter callback of the view.
  virtual void getAd();
  // Leaves every SDK object that holds this adapter as delegate.
  virtual void stopBeingDelegate();
  virtual bool shouldSendExMetric() { return true; }
  virtual void rotateToOrientation(int orientation);
  virtual bool isBannerAnimationOK(int /*animationType*/) { return true; }

  AdRotorDelegate* adRotorDelegate() const { return adRotorDelegate_; }
  void setAdRotorDelegate(AdRotorDelegate* d) { adRotorDelegate_ = d; }
  AdRotorView* adRotorView() const { return adRotorView_; }
  void setAdRotorView(AdRotorView* v) { adRotorView_ = v; }
  const std::shared_ptr<AdRotorConfig>& adRotorConfig() const { return adRotorConfig_; }
  const std::shared_ptr<AdRotorAdNetworkConfig>& networkConfig() const { return networkConfig_; }
  const std::shared_ptr<platform::ui::View>& adNetworkView() const { return adNetworkView_; }
  void setAdNetworkView(std::shared_ptr<platform::ui::View> v) { adNetworkView_ = std::move(v); }
  // The name of the adapter's class, for log lines.
  virtual std::string className() const { return "AdRotorAdNetworkAdapter"; }

  // For subclasses.
  void helperNotifyDelegateOfFullScreenModal();
  void helperNotifyDelegateOfFullScreenModalDismissal();
  std::optional<platform::ui::Color> helperBackgroundColorToUse();
  std::optional<platform::ui::Color> helperTextColorToUse();
  std::optional<platform::ui::Color> helperSecondaryTextColorToUse();
  // Whole years since the delegate's date of birth; -1 without one.
  int helperCalculateAge();
  // What the delegate answers to the value operation of that name, null when
  // it does not answer (or answers with nothing). Colours come as
  // {"red", "green", "blue", "alpha"}, a location as {"latitude", "longitude"}.
  platform::Value helperDelegateValueForSelector(const std::string& selector);

 private:
  AdRotorDelegate* adRotorDelegate_ = nullptr;
  AdRotorView* adRotorView_ = nullptr;
  std::shared_ptr<AdRotorConfig> adRotorConfig_;
  std::shared_ptr<AdRotorAdNetworkConfig> networkConfig_;
  std::shared_ptr<platform::ui::View> adNetworkView_;
};

// Whole years from `birth` to `now` in the Gregorian calendar (UTC).
int AdRotorWholeYearsBetween(platform::Date birth, platform::Date now);
