// The mediation's AdKite adapter: the request it builds from the application's
// answers, and, against the fake mediation and AdKite servers, the leaderboard
// placement showing an AdKite banner or rolling past a failed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/Reachability.h"
#include "ads/rotor/rgAdRotorView.h"
#include "ads/rotor/tests/support/game_screen.h"
#include "ads/rotor_kite/AdRotorAdapterKiteAds.h"
#include "bundle/bundle_paths.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/controls/compositor.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/rotor_peer.h"

namespace {

using platform::ui::Color;

// A delegate whose answers each test sets by hand. The typed hooks return their fields, where an
// empty outer optional means the field was never set. Every other selector is looked up in values,
// and a missing key answers nullopt.
class OfferingDelegate : public AdRotorDelegate {
 public:
  std::string adRotorApplicationKey() override { return "app-key-1"; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return controller; }
  std::optional<std::optional<Color>> adRotorAdBackgroundColor() override { return background; }
  std::optional<std::optional<Color>> adRotorTextColor() override { return text; }
  std::optional<std::optional<platform::Date>> dateOfBirth() override { return birth; }
  std::optional<AdRotorLocation> locationInfo() override { return where; }
  std::optional<platform::Value> adRotorValueForSelector(const std::string& selector) override {
    auto it = values.find(selector);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }

  // Null by default, so the banner gets no presenting controller unless a test sets one.
  platform::ui::ViewController* controller = nullptr;
  std::optional<std::optional<Color>> background, text;
  std::optional<std::optional<platform::Date>> birth;
  std::optional<AdRotorLocation> where;
  std::map<std::string, platform::Value> values;
};

// A ration of network type 1 carrying the given key, which publisherId falls back to as the
// network's pubId. The parse error is not checked.
std::shared_ptr<AdRotorAdNetworkConfig> kiteRation(const std::string& key) {
  platform::Error error;
  return AdRotorAdNetworkConfig::initWithDictionaryAdNetworkRegistryError(
      platform::Dictionary{{"type", platform::Value(1)}, {"nid", platform::Value("kite-1")},
                           {"nname", platform::Value("adkite")}, {"weight", platform::Value(100)},
                           {"priority", platform::Value(1)}, {"key", platform::Value(key)}},
      AdRotorAdNetworkRegistry::sharedRegistry(), &error);
}

// Exposes the request's private side to read back what the adapter set; null if the request is of
// another type.
std::shared_ptr<KiteRequestPrivate> privateOf(const std::shared_ptr<KiteRequest>& r) {
  return std::dynamic_pointer_cast<KiteRequestPrivate>(r);
}

TEST(KiteAdapterRequestTest, AnsweringNothingGivesABareRequest) {
  platform::testutil::Sandbox sandbox;
  // Registers the AdKite adapter in the shared registry that kiteRation parses against.
  AdRotorAdapterKiteAds::load(AdRotorAdNetworkRegistry::sharedRegistry());
  OfferingDelegate d;
  auto config = std::make_shared<AdRotorConfig>("k", nullptr);
  AdRotorAdapterKiteAds a(&d, nullptr, config, kiteRation("kitekey"));
  auto r = privateOf(a.makeRequest());
  ASSERT_TRUE(r);
  // Without any delegate answer, none of the optional fields is set and gender stays 0.
  EXPECT_FALSE(r->isTesting());
  EXPECT_FALSE(r->additionalParameters());
  EXPECT_FALSE(r->location());
  EXPECT_EQ(0, r->gender());
  EXPECT_FALSE(r->birthday());
  EXPECT_FALSE(r->keywords());
  // The ration's key is the publisher id until the delegate answers adkitePublisherID, and after
  // that the answer wins.
  EXPECT_EQ("kitekey", a.publisherId().value_or(""));
  d.values["adkitePublisherID"] = platform::Value("from-delegate");
  EXPECT_EQ("from-delegate", a.publisherId().value_or(""));
}

TEST(KiteAdapterRequestTest, TheDelegatesAnswersReachTheRequest) {
  platform::testutil::Sandbox sandbox;
  OfferingDelegate d;
  d.values["adRotorTestMode"] = platform::Value(true);
  d.values["gender"] = platform::Value("m");
  // The double space yields an empty keyword between the two words.
  d.values["keywords"] = platform::Value("strike  spare");
  // 0.5 * 255 = 127.5 truncates to 127, which is "7F" for each component.
  d.background = Color{0.5f, 0.5f, 0.5f, 1};
  d.text = Color{1, 0, 0.5f, 1};
  // Only the presence of the birthday is checked below.
  d.birth = platform::Date{6.4e8};
  d.where = AdRotorLocation{48.85, 2.35, 65};
  auto config = std::make_shared<AdRotorConfig>("k", nullptr);
  AdRotorAdapterKiteAds a(&d, nullptr, config, kiteRation("kitekey"));
  auto r = privateOf(a.makeRequest());
  EXPECT_TRUE(r->isTesting());
  EXPECT_EQ(1, r->gender());
  ASSERT_TRUE(r->keywords());
  EXPECT_EQ((std::vector<std::string>{"strike", "", "spare"}), *r->keywords());
  ASSERT_TRUE(r->additionalParameters());
  EXPECT_EQ("7F7F7F", r->additionalParameters()->get("color_bg").asString());
  EXPECT_EQ("FF007F", r->additionalParameters()->get("color_text").asString());
  EXPECT_TRUE(r->birthday());
  // A config made without a parsed body has location on.
  ASSERT_TRUE(config->locationOn());
  ASSERT_TRUE(r->location());
  EXPECT_FLOAT_EQ(48.85f, r->location()->latitude());
  EXPECT_FLOAT_EQ(2.35f, r->location()->longitude());
  EXPECT_FLOAT_EQ(65.f, r->location()->accuracy());

  // The location only where the configuration has it on.
  auto off = std::make_shared<AdRotorConfig>("k", nullptr);
  // A parsed body with location_on at 0 turns location off for this second config.
  const std::string body = R"({"extra": {"location_on": 0}, "rations": []})";
  platform::Error error;
  off->parseConfigError(platform::Data(body.begin(), body.end()), &error);
  ASSERT_FALSE(off->locationOn());
  // "x" names no gender, so the request carries 0.
  d.values["gender"] = platform::Value("x");
  AdRotorAdapterKiteAds b(&d, nullptr, off, kiteRation("kitekey"));
  auto r2 = privateOf(b.makeRequest());
  EXPECT_EQ(0, r2->gender());
  EXPECT_FALSE(r2->location());
  // Only the two lower-case letters name a gender.
  for (const auto& [text, code] : {std::pair<const char*, int>{"m", 1}, {"f", 2}, {"x", 0}, {"F", 0}, {"", 0}}) {
    d.values["gender"] = platform::Value(text);
    EXPECT_EQ(code, privateOf(b.makeRequest())->gender()) << text;
  }

  // A value that is not a dictionary yields no colour.
  EXPECT_FALSE(AdRotorAdapterKiteAds::hexStringFromUIColor(platform::Value("pattern")));
}

// The cases trace the conversion. 0.999 * 255 = 254.7 truncates to FE, 0.004 * 255 = 1.02 gives
// 01, and 0.0039 * 255 = 0.99 gives 00. Out-of-range components are clamped first, so 1.5 and 2
// give FF and -0.2 gives 00.
TEST(KiteAdapterRequestTest, ColoursAreSixHexDigits) {
  struct Case {
    Color color;
    const char* hex;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1}, "7F7F7F"},
      {{1, 0, 0.5f, 1}, "FF007F"},
      {{0.999f, 0.004f, 0.0039f, 1}, "FE0100"},  // truncated, never rounded
      {{1.5f, -0.2f, 2, 1}, "FF00FF"},           // out of range: still two digits each
  };
  platform::testutil::Sandbox sandbox;
  OfferingDelegate d;
  auto config = std::make_shared<AdRotorConfig>("k", nullptr);
  for (const auto& c : cases) {
    d.background = c.color;
    // A fresh adapter per case reads the delegate's current background. Text is never set, so
    // color_text must be absent.
    AdRotorAdapterKiteAds a(&d, nullptr, config, kiteRation("kitekey"));
    auto r = privateOf(a.makeRequest());
    ASSERT_TRUE(r->additionalParameters()) << c.hex;
    EXPECT_EQ(c.hex, r->additionalParameters()->get("color_bg").asString());
    EXPECT_FALSE(r->additionalParameters()->contains("color_text"));
  }
}

// SetUp points the settings at the two local peer hosts, makes reachability always answer
// reachable, registers the adapter and silences the mediation log. TearDown drops the placement
// and waits for loads to finish before resetting the config store, the probe, the registry and the
// log sink.
class KiteAdapterPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox.useBundle(bundle::kBuiltResourceDir);
    AdRotorConfigStore::resetStore();
    auto& settings = platform::Settings::shared();
    // Each peer supplies the settings that redirect its service to its host's base URL.
    for (const auto& [k, v] : rotor.settings(rotorHost.baseURL())) settings.set(k, v);
    for (const auto& [k, v] : kite.settings(kiteHost.baseURL())) settings.set(k, v);
    Reachability::setProbe(
        [](const Reachability::Target&) { return std::optional<uint32_t>(Reachability::kFlagReachable); });
    AdRotorAdapterKiteAds::load(AdRotorAdNetworkRegistry::sharedRegistry());
    AdRotorSetLogSink([](const std::string&) {});
  }
  void TearDown() override {
    // The placement goes first, so that settle waits out any connection it started before the
    // shared state is reset.
    ad.reset();
    settle();
    AdRotorConfigStore::resetStore();
    Reachability::setProbe(nullptr);
    AdRotorAdNetworkRegistry::sharedRegistry().unregisterNetworkType(AdRotorAdNetworkTypeAdKite);
    AdRotorSetLogSink(nullptr);
  }
  // Returns whether no URL connection was loading before the wait gave up.
  static bool settle() {
    return platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; });
  }
  void showPlacement() { ad = game.showLeaderboardAd("app-key-1"); }
  // Null unless the placement's current adapter is an AdKite one.
  AdRotorAdapterKiteAds* adapter() const { return rotor_testing::currentAdapter<AdRotorAdapterKiteAds>(ad); }

  // Declared first, so the sandbox is built before and destroyed after the peers, the hosts and
  // the game screen. Each host is declared after the peer it serves.
  platform::testutil::Sandbox sandbox;
  peers::RotorPeer rotor;
  peers::PeerHost rotorHost{rotor};
  peers::KitePeer kite;
  peers::PeerHost kiteHost{kite};
  rotor_testing::GameScreen game;
  std::shared_ptr<rgAdRotorView> ad;
};

TEST_F(KiteAdapterPeerTest, TheLeaderboardPlacementShowsAnAdKiteBanner) {
  // A single AdKite ration at full weight, with refresh, location and transition all at 0.
  rotor.setConfigBody(R"({"extra": {"refresh_interval": 0, "location_on": 0, "transition": 0},
    "rations": [{"type": 1, "nid": "kite-1", "nname": "adkite", "weight": 100, "priority": 1, "key": "kitekey"}]})");
  showPlacement();
  // Both the view being added and an ad existing are required before the adapter is inspected.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return ad->viewAdded() && ad->bannerAd()->adExists(); }));
  ASSERT_TRUE(settle());
  auto* a = adapter();
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, a->banner());
  EXPECT_EQ(kKiteStateShown, a->banner()->privateObject()->state());

  const auto ads = kite.adRequests();
  // Exactly one ad request, with no problem recorded by the peer and no uule parameter.
  ASSERT_EQ(1u, ads.size());
  EXPECT_EQ("", ads[0].problem);
  EXPECT_EQ(0u, ads[0].params.count("uule"));
  // One impression ping to the AdKite peer and one /exmet.php request to the mediation peer.
  EXPECT_EQ(1u, kite.pingCount("/track/imp/1?answer=empty"));
  EXPECT_EQ(1u, rotor.requests("/exmet.php").size());

  // Drawn where the placement puts its banner.
  auto pixels = platform::ui::renderViewTree(*game.window, 320, 480);
  ASSERT_TRUE(pixels);
  // The rendering is row-major RGBA, four bytes a pixel, so (450 * 320 + 300) * 4 is the pixel at
  // x 300, y 450, which is below the banner's top at 410.
  const uint8_t* px = &(*pixels)[(static_cast<size_t>(450) * 320 + 300) * 4];
  EXPECT_EQ(0x1f, px[0]);
  EXPECT_EQ(0x5f, px[1]);
  EXPECT_EQ(0xbf, px[2]);

  // The adapter leaves its banner when it goes.
  a->stopBeingDelegate();
  EXPECT_EQ(nullptr, a->banner()->delegate());
}

TEST_F(KiteAdapterPeerTest, AFailedAdKiteLoadReachesTheMediationView) {
  rotor.setConfigBody(R"({"extra": {"refresh_interval": 0, "location_on": 0, "transition": 0},
    "rations": [{"type": 1, "nid": "kite-1", "nname": "adkite", "weight": 100, "priority": 1, "key": "kite-404"}]})");
  showPlacement();
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return ad->didFail(); }));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(ad->viewAdded());
  EXPECT_EQ(1u, kite.adRequests().size());
  EXPECT_EQ(0u, kite.pings().size());
}

}  // namespace
