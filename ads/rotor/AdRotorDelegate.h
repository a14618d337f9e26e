#pragma once
// What the mediation banner asks of and tells the application. The key and the
// presenting controller are required; everything else is optional.

#include <optional>
#include <string>

namespace platform::ui {
class ViewController;
}
class AdRotorView;

class AdRotorDelegate {
 public:
  virtual ~AdRotorDelegate() = default;

  virtual std::string adRotorApplicationKey() = 0;
  virtual platform::ui::ViewController* viewControllerForPresentingModalView() = 0;

  virtual void adRotorDidReceiveAd(AdRotorView* /*adRotorView*/) {}
  virtual void adRotorDidFailToReceiveAdUsingBackup(AdRotorView* /*adRotorView*/, bool /*yesOrNo*/) {}
  virtual void adRotorWillPresentFullScreenModal() {}
  virtual void adRotorDidDismissFullScreenModal() {}
  // Values the adapters may ask; empty = the delegate does not answer.
  virtual std::optional<int> adRotorCurrentOrientation() { return std::nullopt; }
  virtual std::optional<std::string> kitePublisherCompanyName() { return std::nullopt; }
  virtual std::optional<std::string> kitePublisherAppName() { return std::nullopt; }
  virtual std::optional<std::string> kitePublisherApplicationAppleID() { return std::nullopt; }
};
