/*
 * Stands in for KiteMAdObject in tests. Its public fields (type, testing, where, extras) steer
 * what it answers, and every call the glue makes is recorded in state, view, errors and events, so
 * a test can compare the exact sequence. Gender, keywords, birthday and the root view controller
 * have fixed answers.
 */
#pragma once
// The ad object as the glue sees it, recording what the glue does to it.

#include <memory>
#include <string>
#include <vector>

#include "ads/kite/mediation/KiteMAdObject.h"
#include "ads/kite/request/KiteAdNetworkExtras.h"

namespace kitetest {

class FakeAdObject : public KiteMAdObject {
 public:
  KiteAdType adType() const override { return type; }
  void changeState(int s) override {
    state = s;
    events.push_back("state " + std::to_string(s));
  }
  void setViewForAdUsingView(std::shared_ptr<platform::ui::View> v) override {
    view = std::move(v);
    events.push_back("view");
  }
  platform::ui::ViewController* rootViewController() const override { return nullptr; }
  // Sets state 7 itself and records "failed" rather than "didFail", so tests can tell the glue's
  // own ad-type refusal apart from a failure passed on by the manager.
  void didFailToReceiveAdWithError(const platform::Error& e) override {
    state = 7;
    errors.push_back(e);
    events.push_back("failed " + std::to_string(e.code));
  }
  void delegateManagerDidReceiveAd() override { events.push_back("didReceiveAd"); }
  void delegateManagerDidFailToReceiveAdWithError(const platform::Error& e) override {
    errors.push_back(e);
    events.push_back("didFail " + std::to_string(e.code));
  }
  void delegateManagerWillPresentScreen() override { events.push_back("willPresent"); }
  void delegateManagerWillDismissScreen() override { events.push_back("willDismiss"); }
  void delegateManagerDidDismissScreen() override { events.push_back("didDismiss"); }
  void delegateManagerWillLeaveApplication() override { events.push_back("willLeave"); }
  bool isTesting() const override { return testing; }
  int gender() const override { return 2; }
  std::optional<platform::Date> birthday() const override { return std::nullopt; }
  std::optional<KiteLocation> location() const override { return where; }
  std::vector<std::string> keywords() const override { return {"bowling"}; }
  // Extras are returned only when their class name matches the one asked for; otherwise the answer
  // is null.
  std::shared_ptr<KiteAdNetworkExtras> adNetworkExtrasFor(const std::string& className) const override {
    return extras && extras->className() == className ? extras : nullptr;
  }

  // Defaults to a standard banner, the type most tests request.
  KiteAdType type = KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
  bool testing = false;
  std::optional<KiteLocation> where;
  std::shared_ptr<KiteAdNetworkExtras> extras;
  int state = 0;
  std::shared_ptr<platform::ui::View> view;
  std::vector<platform::Error> errors;
  std::vector<std::string> events;
};

}  // namespace kitetest
