// The mediation's waterfall as the game and the servers drive it: the game's
// ad placement over a screen, its configuration and house ads fetched from a
// server that answers from the input, two ad networks whose requests succeed,
// fail, stay silent or answer late as the input says, and the game's own steps
// (showing and hiding the placement, asking for a new configuration, leaving
// and coming back, taps) between stretches of the virtual clock.
//
// The input: the configuration served first, NUL, the one served after a
// change, NUL, the house ad's description (and its picture), NUL, then the
// steps, a byte each (some take the next byte as their argument).
//
// Held at every step: a request cycle tries at most the bounded number of
// networks; the configuration is not asked for more often than its retries
// allow; the refresh never runs faster than the view's minimum; the SPONSORED
// frame never shows without an ad.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/rotor/AdRotorAdNetworkAdapter.h"
#include "ads/rotor/AdRotorAdapterEvent.h"
#include "ads/rotor/AdRotorConfig.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorFetch.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/Reachability.h"
#include "ads/rotor/rgAdRotorView.h"
#include "ads/rotor/rotor_limits.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace {

// What the servers answer to the configuration request.
enum class ConfigAnswer { First, Second, Refused, Silent, Broken };

struct World {
  std::string firstConfig, secondConfig, houseAd;
  ConfigAnswer configAnswer = ConfigAnswer::First;
  bool online = true;
  int configFetches = 0;
  // Requests of the networks the input drives, waiting for their answer.
  std::vector<std::weak_ptr<AdRotorAdNetworkAdapter>> waiting;
  // The request cycle: how many networks it has tried, and how many were
  // still left to try at the last of them.
  size_t triedThisCycle = 0, leftAtLast = SIZE_MAX;
};

World* world = nullptr;

// A network whose answer the input gives later.
class InputDrivenAdapter : public AdRotorAdNetworkAdapter {
 public:
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  void getAd() override {
    if (!world) return;
    // The view drops a network from its list before asking it: the list only
    // shrinks within a cycle, and a new cycle starts it again.
    const size_t left = adRotorView() ? adRotorView()->prioritizedAdNetCfgs().size() : 0;
    world->triedThisCycle = left < world->leftAtLast ? world->triedThisCycle + 1 : 1;
    world->leftAtLast = left;
    if (world->triedThisCycle > rotor::limits::kMaxRations) std::abort();
    world->waiting.push_back(weakSelf);
  }
  void stopBeingDelegate() override {}
  std::string className() const override { return "InputDrivenAdapter"; }
  std::weak_ptr<AdRotorAdNetworkAdapter> weakSelf;
};

AdRotorAdapterClass inputDriven(int type) {
  return {type, "InputDrivenAdapter",
          [](AdRotorDelegate* d, AdRotorView* v, std::shared_ptr<AdRotorConfig> c,
             std::shared_ptr<AdRotorAdNetworkConfig> n) -> std::shared_ptr<AdRotorAdNetworkAdapter> {
            auto a = std::make_shared<InputDrivenAdapter>(d, v, std::move(c), std::move(n));
            a->weakSelf = a;
            return a;
          }};
}

rotor::FetchResponse answer(long status, const std::string& body) {
  rotor::FetchResponse r;
  r.status = status;
  r.body.assign(body.begin(), body.end());
  return r;
}

std::optional<rotor::FetchResponse> serve(const std::string& url) {
  if (!world) return std::nullopt;
  if (url.find("/getInfo.php") != std::string::npos) {
    ++world->configFetches;
    switch (world->configAnswer) {
      case ConfigAnswer::First: return answer(200, world->firstConfig);
      case ConfigAnswer::Second: return answer(200, world->secondConfig);
      case ConfigAnswer::Refused: return answer(500, "");
      case ConfigAnswer::Silent: return std::nullopt;
      case ConfigAnswer::Broken: {
        rotor::FetchResponse r;
        r.error = platform::net::urlError(platform::net::kURLErrorNetworkConnectionLost, "lost");
        return r;
      }
    }
  }
  if (url.find("/exmet.php") != std::string::npos || url.find("/exclick.php") != std::string::npos)
    return answer(200, "");
  // A house ad's picture (a small orange one), and its description for the rest.
  if (url.find(".png") != std::string::npos) {
    static const unsigned char kPicture[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xf0, 0xca, 0xea, 0x34, 0x00, 0x00, 0x00, 0x10, 0x49,
        0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xdf, 0xc3, 0x00, 0x47, 0x0c, 0xc8, 0x1c, 0x00, 0xa8, 0x8a, 0x0c, 0x59,
        0x1b, 0xd2, 0xce, 0x26, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return answer(200, std::string(reinterpret_cast<const char*>(kPicture), sizeof kPicture));
  }
  return answer(200, world->houseAd);
}

// Runs what is due now, without moving the clock (bounded: a step never loops).
void settle() {
  for (int i = 0; i < 1000 && platform::RunLoop::main().runOnce(); ++i) {
  }
}

std::shared_ptr<AdRotorAdNetworkAdapter> takeWaiting(size_t pick, bool remove) {
  auto& w = world->waiting;
  for (size_t tries = 0; tries < w.size(); ++tries) {
    const size_t i = (pick + tries) % w.size();
    if (auto a = w[i].lock(); a && a->adRotorView()) {
      if (remove) w.erase(w.begin() + static_cast<long>(i));
      return a;
    }
  }
  w.clear();
  return nullptr;
}

void checkHeld(rgAdRotorView& placement, double started, int callerAsks) {
  AdRotorView* banner = placement.bannerAd().get();
  if (banner) {
    if (banner->prioritizedAdNetCfgs().size() > rotor::limits::kMaxRations) std::abort();
    if (banner->config() && banner->config()->adNetworkConfigs().size() > rotor::limits::kMaxRations) std::abort();
    if (banner->refreshTimer() && banner->refreshTimer()->isValid() &&
        !(banner->refreshTimer()->interval() > AdRotorView::kMinRequestInterval))
      std::abort();
  }
  // Three fetches in a row at most, for the banner's first ask, each ask of
  // the game's and each retry, which come a wait apart.
  const double elapsed = platform::Clock::shared().monotonicSeconds() - started;
  const int rounds = 1 + callerAsks + 1 + static_cast<int>(elapsed / rotor::limits::kConfigRetrySeconds);
  if (world->configFetches > 3 * rounds) std::abort();
  // The frame goes with an ad.
  if (placement.theCover() && !placement.theCover()->isHidden() && !(banner && banner->adExists())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScopedVirtualClock* clock = [] {
    auto* c = new platform::ScopedVirtualClock;
    AdRotorSetLogSink([](const std::string&) {});
    auto& settings = platform::Settings::shared();
    settings.set(kAdRotorConfigServerSetting, "http://config.fuzz");
    settings.set(kAdRotorMetricsServerSetting, "http://metrics.fuzz");
    settings.set(AdRotorView::kRollOverHostSetting, "rollover.fuzz");
    // A house ad's page opened in the browser never reaches the network.
    settings.set("no-network", "1");
    for (int type : {1, 7}) AdRotorAdNetworkRegistry::sharedRegistry().registerClass(inputDriven(type));
    AdRotorEventRegistry::shared().registerEventWithView("fuzzEvent", [](AdRotorView*) {});
    rotor::setFetchServerForTesting(serve);
    Reachability::setProbe([](const Reachability::Target&) -> std::optional<uint32_t> {
      return world && world->online ? Reachability::kFlagReachable : 0u;
    });
    return c;
  }();
  static platform::ui::UrlOpenRecorder* opened = new platform::ui::UrlOpenRecorder;
  platform::RunLoop::resetMainForTesting();
  AdRotorConfigStore::resetStore();

  const std::string input(reinterpret_cast<const char*>(data), size);
  // Three parts up to a NUL each; the steps are the rest, NULs and all.
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < 3 && at <= input.size()) {
    const size_t nul = input.find('\0', at);
    parts.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    at = nul == std::string::npos ? input.size() + 1 : nul + 1;
  }
  parts.resize(3);
  parts.push_back(at < input.size() ? input.substr(at) : std::string());
  World w;
  w.firstConfig = parts[0];
  w.secondConfig = parts[1];
  w.houseAd = parts[2];
  world = &w;
  const std::string& steps = parts[3];
  const double started = platform::Clock::shared().monotonicSeconds();
  int callerAsks = 0;
  bool active = true;
  {
    auto screen = std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, 320, 480));
    platform::ui::ViewController controller;
    auto placement = rgAdRotorView::init("0123456789abcdef0123456789abcdef", true, screen.get(), &controller);
    placement->showLeaderboardAd(0, 410);
    settle();
    checkHeld(*placement, started, callerAsks);
    for (size_t i = 0; i < steps.size() && i < 400; ++i) {
      const unsigned char op = static_cast<unsigned char>(steps[i]);
      const unsigned char arg = i + 1 < steps.size() ? static_cast<unsigned char>(steps[i + 1]) : 0;
      switch (op % 20) {
        case 0: platform::RunLoop::main().pumpUntilIdle(arg * 0.5); break;  // up to two minutes
        case 1:
        case 2:
        case 3: {  // the network asked longest ago (or another) answers
          auto a = takeWaiting(op % 20 == 1 ? 0 : arg, true);
          if (!a) break;
          if (op % 20 == 1) {
            a->setAdNetworkView(std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, 320, 50)));
            a->adRotorView()->adapterDidReceiveAdView(a.get(), a->adNetworkView());
          } else if (op % 20 == 2) {
            a->adRotorView()->adapterDidFailAd(a.get(), std::nullopt);
          } else {
            a->adRotorView()->adapterDidFinishAdRequest(a.get());
          }
          ++i;
          break;
        }
        case 4: placement->showLeaderboardAd(0, 410); break;
        case 5: placement->hideAd(); break;
        case 6: placement->bringAdToFront(); break;
        case 7:
          placement->updateAdRotorConfig();
          ++callerAsks;
          break;
        case 8: {  // leaving the game and coming back (which asks for a new configuration)
          auto& center = platform::NotificationCenter::defaultCenter();
          if (active) {
            center.post(platform::kApplicationWillResignActiveNotification);
          } else {
            center.post(platform::kApplicationDidBecomeActiveNotification);
            placement->updateAdRotorConfig();
            ++callerAsks;
          }
          active = !active;
          break;
        }
        case 9:
          if (placement->bannerAd()) placement->bannerAd()->requestFreshAd();
          break;
        case 10: w.online = !w.online; break;
        case 11: {  // a network shows or closes its full-screen view
          auto a = takeWaiting(arg, false);
          AdRotorView* banner = placement->bannerAd().get();
          if (banner) {
            const bool showing = !banner->showingModalView();
            banner->setShowingModalView(showing);
            if (a && showing) a->helperNotifyDelegateOfFullScreenModal();
            if (a && !showing) a->helperNotifyDelegateOfFullScreenModalDismissal();
          }
          ++i;
          break;
        }
        case 12:
          if (auto& b = placement->bannerAd()) {
            b->isIgnoringNewAdRequests() ? b->doNotIgnoreNewAdRequests() : b->ignoreNewAdRequests();
          }
          break;
        case 13: {  // a tap on the screen's bottom edge
          platform::ui::Event touch;
          const platform::ui::Point at{static_cast<float>(arg % 160) * 2, 400 + static_cast<float>(arg % 80)};
          if (auto& b = placement->bannerAd()) (void)b->pointInside(b->convertPointFromView(at, screen.get()), &touch);
          // What it lands on acts as tapped: a house ad opens its page, the cover prints its line.
          if (auto* control = dynamic_cast<platform::ui::Control*>(screen->hitTest(at, &touch)))
            control->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
          ++i;
          break;
        }
        case 14:
          if (auto& b = placement->bannerAd()) b->rollOver();
          break;
        case 15: w.configAnswer = static_cast<ConfigAnswer>(arg % 5), ++i; break;
        case 16: placement->switchToUpsell(); break;
        case 17:
          if (auto& b = placement->bannerAd()) b->timerRequestFreshAd();
          break;
        case 18: platform::RunLoop::main().pumpUntilIdle(rotor::limits::kConfigRetrySeconds * (1 + arg % 8)); break;
        case 19:
          if (auto& b = placement->bannerAd()) b->ignoreAutoRefreshTimer();
          break;
      }
      settle();
      checkHeld(*placement, started, callerAsks);
    }
    placement->removeFromSuperview();
  }
  platform::RunLoop::resetMainForTesting();
  AdRotorConfigStore::resetStore();
  world = nullptr;
  opened->opened.clear();
  (void)clock;
  return 0;
}
