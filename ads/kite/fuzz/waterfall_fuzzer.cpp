// Sequences of what the SDK's mediation waterfall meets, one a line, played on
// the virtual clock: configurations from the input (any JSON), requests of
// each ad type, and the networks' adapters answering as the input says (an ad,
// no ad, a failure, an interstitial, clicks, full screens, leaving the
// application), late or for a request long gone, on the main thread or
// another; time-outs, cancels, type changes, the glue dropped mid-waterfall.
//
// The bounds hold on every turn: each request tries at most
// kMaxMediatedNetworks networks and ends in at most one failure, the ad
// object hears only on the main thread, the pings wait and run within their
// bounds. When the glue goes, as at quit, nothing of it keeps the loop busy.
// No load reaches the network.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ads/kite/core/KiteErrorDomain.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/mediation/KiteMAdapterClass.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMToKiteGlue.h"
#include "ads/kite/mediation/tests/fake_ad_object.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/input_lines.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/view.h"
#include "platform/web/fuzz/page_pump.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "bound broken: %s\n", what);
  std::abort();
}

// An adapter that does what the input tells it, and nothing by itself.
class PuppetAdapter : public KiteMAdNetworkAdapter {
 public:
  explicit PuppetAdapter(KiteMAdNetworkConnector* connector) : connector_(connector) {}
  void getBannerWithSize(KiteAdSize) override {}
  void getInterstitial() override {}
  void stopBeingDelegate() override { connector_ = nullptr; }
  bool isBannerAnimationOK(int) override { return true; }
  bool answersChangeAdSizeTo() const override { return true; }
  bool answersPresentInterstitialFromRootViewController() const override { return true; }
  KiteMAdNetworkConnector* connector() const { return connector_; }
  // What the adapter holds on to of what it delivered.
  std::shared_ptr<platform::ui::View> view = std::make_shared<platform::ui::View>();
  std::shared_ptr<void> interstitial = std::make_shared<int>(1);

 private:
  KiteMAdNetworkConnector* connector_;
};

// Every adapter made for this input, in order; null once gone.
std::vector<PuppetAdapter*>& made() {
  static std::vector<PuppetAdapter*> list;
  return list;
}

struct Tracked : PuppetAdapter {
  explicit Tracked(KiteMAdNetworkConnector* c) : PuppetAdapter(c), index(made().size()) { made().push_back(this); }
  ~Tracked() override {
    if (index < made().size() && made()[index] == this) made()[index] = nullptr;
  }
  size_t index;
};

void registerPuppets() {
  for (const char* name : {"NetA", "NetB", "NetC"}) {
    KiteMAdapterClass c;
    c.name = name;
    c.make = [](KiteMAdNetworkConnector* connector) { return std::make_unique<Tracked>(connector); };
    c.networkExtrasClass = std::string(name) + "Extras";
    KiteMAdapterClass::registerClass(std::move(c));
  }
  KiteMAdapterClass old;
  old.name = "NetOld";
  old.make = [](KiteMAdNetworkConnector* connector) { return std::make_unique<Tracked>(connector); };
  old.answersGetBannerWithSize = false;
  KiteMAdapterClass::registerClass(std::move(old));
}

KiteAdType typeNamed(const std::string& name) {
  if (name == "interstitial") return KiteAdType::interstitialAdType();
  if (name == "mrec") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeMediumRectangle);
  if (name == "invalid") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeInvalid);
  if (name == "custom") return KiteAdType::bannerAdTypeForSize(KiteAdSizeFromCGSize({310, 48}));
  return KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
}

// One adapter event; nothing once the adapter was told to stop telling.
void send(PuppetAdapter& a, const std::string& event) {
  KiteMAdNetworkConnector* c = a.connector();
  if (!c) return;
  if (event == "fill") c->adapterDidReceiveAdView(&a, a.view);
  else if (event == "noad") c->adapterDidFailAd(&a, platform::Error{kKiteErrorDomain, 1, {}});
  else if (event == "fail") c->adapterDidFailAd(&a, platform::Error{"net.other", -1004, {}});
  else if (event == "interstitial") c->adapterDidReceiveInterstitial(&a, a.interstitial);
  else if (event == "ifail") c->adapterDidFailInterstitial(&a, platform::Error{kKiteErrorDomain, 1, {}});
  else if (event == "click") c->adapterClickDidOccurInBanner(&a, a.view.get());
  else if (event == "present") c->adapterWillPresentFullScreenModal(&a);
  else if (event == "willdismiss") c->adapterWillDismissFullScreenModal(&a);
  else if (event == "dismiss") c->adapterDidDismissFullScreenModal(&a);
  else if (event == "ipresent") c->adapterWillPresentInterstitial(&a);
  else if (event == "iwilldismiss") c->adapterWillDismissInterstitial(&a);
  else if (event == "idismiss") c->adapterDidDismissInterstitial(&a);
  else if (event == "leave") c->adapterWillLeaveApplication(&a);
}

class Waterfall {
 public:
  Waterfall() {
    platform::Settings::shared().set("no-network", "1");
    // The sandbox put the registry back as at launch.
    registerPuppets();
    made().clear();
    makeGlue();
  }
  ~Waterfall() {
    if (glue_) glue_->setKiteObject(nullptr);
  }

  void run(const std::string& op, const std::string& arg) {
    if (op == "config") {
      platform::Error error;
      config_ = KiteMConfig::initWithAppKeyConfigDictErrorReturn("unit", KiteMacros::readJsonIntoDictionary(arg), &error);
    } else if (op == "request") {
      if (!config_ || !glue_) return;
      ++requests_;
      glue_->requestAdWithTypeKitemConfig(typeNamed(arg), config_);
    } else if (op == "type") {
      object_.type = typeNamed(arg);
    } else if (op == "changetype") {
      if (glue_) (void)glue_->changeAdTypeTo(typeNamed(arg));
    } else if (op == "show") {
      if (glue_) glue_->presentInterstitialFromRootViewController(nullptr);
    } else if (op == "cancel") {
      if (glue_) glue_->cancel();
    } else if (op == "drop") {
      makeGlue();
    } else if (op == "wait") {
      const double seconds = std::clamp(std::strtod(arg.c_str(), nullptr), 0.0, 60.0);
      for (double waited = 0; waited < seconds; waited += 0.5) turn(std::min(0.5, seconds - waited));
    } else {
      // "<event> <n>" or "thread <event> <n>": adapter n (counted from the last made) sends it.
      const bool onThread = op == "thread";
      const std::string event = onThread ? arg.substr(0, arg.find(' ')) : op;
      const std::string which = onThread ? (arg.find(' ') == std::string::npos ? "" : arg.substr(arg.find(' ') + 1)) : arg;
      auto& list = made();
      if (list.empty()) return;
      const size_t back = static_cast<size_t>(std::strtoul(which.c_str(), nullptr, 10)) % list.size();
      PuppetAdapter* a = list[list.size() - 1 - back];
      if (!a) return;
      if (onThread) std::thread([a, event] { send(*a, event); }).join();
      else send(*a, event);
    }
  }

  void turn(double seconds) {
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.runOnce();
    check();
    sandbox_.clock().advance(seconds);
  }

  void check() {
    using namespace kite::limits;
    if (object_.offMainThread.load() != 0) broken("the ad object heard off the main thread");
    if (made().size() > (requests_ + 1) * kMaxMediatedNetworks) broken("networks tried");
    size_t failures = 0;
    for (const auto& e : object_.events) failures += e.rfind("failed ", 0) == 0;
    if (failures > requests_) broken("failures");
    auto& pings = KiteClickTrackerCollection::sharedInstance();
    if (pings.outsidePingsWaiting() > kMaxOutsidePingsWaiting || pings.adPingsWaiting() > kMaxAdPingsWaiting)
      broken("pings waiting");
    if (KiteClickTracker::trackingsInFlight() > kMaxAdPingsInFlight + kMaxOutsidePingsInFlight)
      broken("pings running");
  }

  void leave() {
    if (glue_) glue_->setKiteObject(nullptr);
    glue_.reset();
    platform::RunLoop& loop = platform::RunLoop::main();
    if (!page_fuzz::pumpUntilEnded(
            [&] { return platform::net::URLConnection::loadsInProgress() == 0 && !loop.hasPendingWork(); }))
      broken("a gone waterfall's work never ended");
  }

 private:
  void makeGlue() {
    if (glue_) glue_->setKiteObject(nullptr);
    glue_ = std::make_shared<KiteMToKiteGlue>();
    glue_->setKiteObject(&object_);
  }

  platform::testutil::Sandbox sandbox_;
  kitetest::FakeAdObject object_;
  std::shared_ptr<KiteMToKiteGlue> glue_;
  std::shared_ptr<KiteMConfig> config_;
  size_t requests_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    Waterfall w;
    platform::testutil::forEachInputStep(input, 200, [&](const std::string& word, const std::string& rest) {
      w.run(word, rest);
      w.turn(0.02);
    });
    for (int turn = 0; turn < 10; ++turn) w.turn(0.5);
    w.leave();
  }
  made().clear();
  return 0;
}
