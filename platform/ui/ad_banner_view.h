#pragma once
// The system's own banner ad view, where the system has one. This machine has
// none: the class exists only once something installs it (tests install a
// fake), and code that uses it asks first whether it exists.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/error.h"
#include "platform/ui/view.h"

namespace platform::ui {

inline constexpr const char* kAdBannerContentSizeIdentifierPortrait = "ADBannerContentSize320x50";
inline constexpr const char* kAdBannerContentSizeIdentifierLandscape = "ADBannerContentSize480x32";

class AdBannerView;

class AdBannerViewDelegate {
 public:
  virtual ~AdBannerViewDelegate() = default;
  virtual void bannerViewDidLoadAd(AdBannerView*) {}
  virtual void bannerViewDidFailToReceiveAdWithError(AdBannerView*, const Error&) {}
  // Whether the banner's action (its full-screen ad) may begin.
  virtual bool bannerViewActionShouldBeginWillLeaveApplication(AdBannerView*, bool /*willLeave*/) { return true; }
  virtual void bannerViewActionDidFinish(AdBannerView*) {}
};

class AdBannerView : public View {
 public:
  using View::View;
  AdBannerViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AdBannerViewDelegate* d) { delegate_ = d; }
  const std::set<std::string>& requiredContentSizeIdentifiers() const { return required_; }
  void setRequiredContentSizeIdentifiers(std::set<std::string> ids) { required_ = std::move(ids); }
  const std::string& currentContentSizeIdentifier() const { return current_; }
  void setCurrentContentSizeIdentifier(std::string id) { current_ = std::move(id); }

 private:
  AdBannerViewDelegate* delegate_ = nullptr;
  std::set<std::string> required_;
  std::string current_;
};

// Makes a banner of the installed class.
using AdBannerClass = std::function<std::shared_ptr<AdBannerView>(Rect frame)>;
// Installs the banner class (an empty one removes it).
void setAdBannerClass(AdBannerClass adBannerClass);
// Whether the system has a banner class ("ADBannerView").
bool adBannerClassExists();
// A banner of the installed class; null when there is none.
std::shared_ptr<AdBannerView> makeAdBannerView(Rect frame);

}  // namespace platform::ui
