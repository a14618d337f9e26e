/*
 * Exercises the ad-rotor configuration: building the request address from an app key and an
 * optional base supplied by the delegate, parsing new-format and legacy JSON into per-network
 * rations, the rules for reading "extra" values, parse failure codes, delegate bookkeeping, the
 * loose value readers, the error factory and the log level gate. The ConfigTest fixture registers
 * stub adapter classes for network types 1, 7 and 9 and sends log lines into a vector, so each
 * test can check both the parsed state and what was logged. Each parse goes through parsed(),
 * which leaves the boolean result in lastResult. TearDown undoes the registrations, the sink and
 * the location setting because all three are process-wide.
 */
#include "ads/rotor/AdRotorConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/rotor/AdRotorError.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"

namespace {

using platform::Value;

// Supplies an optional base address and records every callback, so tests can count successful
// parses and inspect the errors each instance received.
class RecordingDelegate : public AdRotorConfigDelegate {
 public:
  // Left empty, the config falls back to AdRotorDefaultConfigServer(), as DefaultsAndRequestURL
  // checks.
  std::optional<std::string> adRotorConfigURL() override { return base; }
  void adRotorConfigDidReceiveConfig(AdRotorConfig*) override { ++received; }
  void adRotorConfigDidFailError(AdRotorConfig*, const platform::Error& e) override { errors.push_back(e); }
  std::optional<std::string> base;
  int received = 0;
  std::vector<platform::Error> errors;
};

// Types 1 and 7 get a stand-in adapter class, as the network adapters would.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only 1, 7 and 9 get an adapter, so a ration of any other type, such as 2, finds none and is
    // dropped with a log line.
    for (int type : {1, 7, 9}) registry().registerClass(AdRotorAdapterClass{type, "Stub", nullptr});
    AdRotorSetLogSink([this](const std::string& line) { log.push_back(line); });
  }
  void TearDown() override {
    // The registry, log sink and settings are shared across tests, so each must be restored here
    // or it would leak into the next test.
    for (int type : {1, 7, 9}) registry().unregisterNetworkType(type);
    AdRotorSetLogSink(nullptr);
    platform::Settings::shared().unset(kAdRotorLocationServicesSetting);
  }
  static AdRotorAdNetworkRegistry& registry() { return AdRotorAdNetworkRegistry::sharedRegistry(); }

  // A fresh config per call means no earlier parse can trigger the "already has config" refusal.
  // The config is returned even when parsing fails, so its state can still be inspected.
  std::unique_ptr<AdRotorConfig> parsed(const std::string& json, platform::Error* error = nullptr) {
    auto c = std::make_unique<AdRotorConfig>("key1", &delegate);
    lastResult = c->parseConfigError(platform::bytesOf(json), error);
    return c;
  }
  bool logged(const std::string& text) const {
    // Substring match, so a test can check a message without knowing any prefix the logger adds.
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  RecordingDelegate delegate;
  std::vector<std::string> log;
  bool lastResult = false;
};

// The key "k y" is percent-encoded to "k%20y", and appver=320 and client=1 are appended. The
// getters return the defaults until a config is parsed.
TEST_F(ConfigTest, DefaultsAndRequestURL) {
  AdRotorConfig c("k y", &delegate);
  EXPECT_EQ(AdRotorDefaultConfigServer() + "/getInfo.php?appid=k%20y&appver=320&client=1", c.configURL());
  EXPECT_FALSE(c.hasConfig());
  EXPECT_EQ(60.0, c.refreshInterval());
  EXPECT_EQ(8, c.bannerAnimationType());
  EXPECT_TRUE(c.locationOn());
  EXPECT_EQ((platform::ui::Color{0.3f, 0.3f, 0.3f, 1.0f}), *c.backgroundColor());
  EXPECT_EQ((platform::ui::Color{1, 1, 1, 1}), *c.textColor());
  EXPECT_EQ(60, c.fullscreenWaitInterval());
  EXPECT_EQ(2, c.fullscreenMaxAds());

  // With a delegate base, the query "?old=1" and the fragment "#frag" are dropped and the path is
  // kept. The appid/appver/client query takes their place.
  delegate.base = "http://127.0.0.1:9/conf/get.php?old=1#frag";
  AdRotorConfig d("abc", &delegate);
  EXPECT_EQ("http://127.0.0.1:9/conf/get.php?appid=abc&appver=320&client=1", d.configURL());
  EXPECT_EQ("127.0.0.1", AdRotorHostOfURL(d.configURL()));
}

// The device setting "0" outranks the server's location_on 1. Transition 9 is refused, so the
// default 8 stays. The quoted "7" is read as an integer. Of the seven rations, type 2 has no
// adapter. The three type-9 entries each carry a flaw (zero priority, numeric nid, missing nid)
// and none survives. The string is not a dictionary. Only the type-1 and type-7 entries remain.
TEST_F(ConfigTest, NewFormatToRationsAndFlags) {
  platform::Settings::shared().set(kAdRotorLocationServicesSetting, "0");
  auto c = parsed(R"({
    "extra": {"background_color_rgb": {"red": 255, "green": 0, "blue": 0},
              "text_color_rgb": {"red": 0, "green": 0},
              "refresh_interval": 29999, "cycle_time": 5, "location_on": 1, "transition": 9,
              "fullscreen_wait_interval": "7", "fullscreen_max_ads": 3},
    "rations": [
      {"type": 1, "nid": "n1", "nname": "adkite", "weight": 50, "priority": 2, "key": "abc"},
      {"type": "7", "nid": "n7", "nname": "lumen", "weight": "25.5", "priority": 1,
       "key": {"pubid": "p", "secret": "s"}},
      {"type": 2, "nid": "n2", "nname": "hopnet", "weight": 10, "priority": 3},
      {"type": 9, "nid": "n9", "nname": "custom", "weight": 5, "priority": 0},
      {"type": 9, "nid": 9, "nname": "custom", "weight": 5, "priority": 4},
      {"type": 9, "nname": "custom", "weight": 5, "priority": 4},
      "not a ration"
    ]})");
  ASSERT_TRUE(lastResult);
  EXPECT_TRUE(c->hasConfig());
  EXPECT_FALSE(c->isLegacy());
  EXPECT_FALSE(c->adsAreOff());
  EXPECT_EQ(1, delegate.received);
  EXPECT_EQ((platform::ui::Color{1, 0, 0, 1}), *c->backgroundColor());
  EXPECT_FALSE(c->textColor());  // incomplete colour
  EXPECT_EQ(29999.0, c->refreshInterval());
  EXPECT_FALSE(c->locationOn());  // the device has location services off
  EXPECT_EQ(8, c->bannerAnimationType());
  EXPECT_EQ(7, c->fullscreenWaitInterval());
  EXPECT_EQ(3, c->fullscreenMaxAds());

  // The surviving rations keep their input order: adkite first, lumen second.
  ASSERT_EQ(2u, c->adNetworkConfigs().size());
  const auto& kite = *c->adNetworkConfigs()[0];
  EXPECT_EQ(1, kite.networkType());
  EXPECT_EQ("n1", kite.nid());
  EXPECT_EQ("adkite", kite.networkName());
  EXPECT_EQ(50.0, kite.trafficPercentage());
  EXPECT_EQ(2, kite.priority());
  EXPECT_EQ("abc", kite.pubId().value_or(""));
  EXPECT_EQ("Stub", kite.adapterClass().name);
  const auto& lumen = *c->adNetworkConfigs()[1];
  EXPECT_EQ(7, lumen.networkType());
  // The quoted weight "25.5" is read as a double.
  EXPECT_EQ(25.5, lumen.trafficPercentage());
  // A dictionary key is kept whole as credentials instead of becoming a pubId.
  EXPECT_EQ("s", lumen.credentials()->get("secret").asString());

  EXPECT_TRUE(logged("Ad network type 2 not supported, no adapter found"));
  EXPECT_TRUE(logged("Ad network config has invalid network type, network id, network name or priority"));
  EXPECT_TRUE(logged("Ad network config has no network type, network id, network name, or priority"));
  EXPECT_TRUE(logged("Element in rations array is not a dictionary not a ration in ad network config"));
  // A refused ration is shown as it came.
  EXPECT_TRUE(logged(R"(Cannot create ad network config from {"type":2,"nid":"n2","nname":"hopnet")")) << log.size();
}

// Each case puts one extra dict beside an empty rations array, which still parses, and checks
// which refresh and transition values win. A present key stops the fallback key from being read
// even when the present key is unreadable: a null refresh_interval hides cycle_time 45 and leaves
// 60, and transition -1 hides banner_animation_type 2 and leaves 8. A refresh_interval of 30000
// reads as 0.
TEST_F(ConfigTest, ExtraValueRules) {
  struct Case {
    const char* extra;
    double refresh;
    int transition;
  } cases[] = {
      {R"({"refresh_interval": 30000})", 0.0, 8},
      {R"({"cycle_time": 45, "banner_animation_type": 3})", 45.0, 3},
      {R"({"refresh_interval": null, "cycle_time": 45})", 60.0, 8},  // the first key is present
      {R"({"transition": -1, "banner_animation_type": 2})", 60.0, 8},
      {R"({"transition": "0"})", 60.0, 0},
      {R"({"refresh_interval": 1e999})", 60.0, 8},
      // Past what an integer holds: unreadable, the default stands.
      {R"({"refresh_interval": 1e308})", 60.0, 8},
      {R"({"cycle_time": "99999999999999999999", "transition": 1e19})", 60.0, 8},
  };
  for (const auto& c : cases) {
    // The extra dict is spliced in as raw text, so each case must be a complete JSON object.
    auto cfg = parsed(std::string(R"({"rations": [], "extra": )") + c.extra + "}");
    ASSERT_TRUE(lastResult) << c.extra;
    EXPECT_EQ(c.refresh, cfg->refreshInterval()) << c.extra;
    EXPECT_EQ(c.transition, cfg->bannerAnimationType()) << c.extra;
  }
}

// Every input parses and counts as a config, yet none leaves a network to show: an empty rations
// array, one zero-weight ration, and two legacy shapes.
TEST_F(ConfigTest, AdsOffCases) {
  for (const char* json : {R"({"rations": []})",
                           R"({"rations": [{"type": 1, "nid": "a", "nname": "adkite", "weight": 0, "priority": 1}]})",
                           R"([{"empty_ration": 100, "adkite_ration": 50}])",
                           R"([{"adkite_ration": 0.5, "lumen_ration": 0.7, "adkite_priority": 1, "lumen_priority": 2}])"}) {
    auto c = parsed(json);
    EXPECT_TRUE(lastResult) << json;
    EXPECT_TRUE(c->hasConfig()) << json;
    EXPECT_TRUE(c->adsAreOff()) << json;
  }
}

// The first parse fails only because the fifth element is a string. The second parse swaps it for
// a dict and expects five networks. adreel's share of 60 is split evenly across the three
// adrotor_N priority keys, 60 / 3 = 20 each, and each of them inherits adreel's key "R".
TEST_F(ConfigTest, LegacyFormat) {
  auto c = parsed(R"([
    {"adkite_ration": 50, "adkite_key": "K", "adkite_priority": 1, "dontcare_x": 1},
    {"adreel_ration": 60, "adreel_key": "R", "adrotor_10_priority": 3, "adrotor_12_priority": 4,
     "adrotor_13_priority": 5, "mystery_ration": 5},
    {"lumen_ration": "10", "lumen_priority": 2},
    {"cycle_time": 30, "transition": 7},
    "ignored"
  ])");
  // Elements past the fourth must still be dictionaries.
  EXPECT_FALSE(lastResult);

  // The adrotor_10/12/13 shares need adapters for types 10, 12 and 13, which the fixture does not
  // register.
  registry().registerClass(AdRotorAdapterClass{10, "Stub", nullptr});
  registry().registerClass(AdRotorAdapterClass{12, "Stub", nullptr});
  registry().registerClass(AdRotorAdapterClass{13, "Stub", nullptr});
  c = parsed(R"([
    {"adkite_ration": 50, "adkite_key": "K", "adkite_priority": 1, "dontcare_x": 1},
    {"adreel_ration": 60, "adreel_key": "R", "adrotor_10_priority": 3, "adrotor_12_priority": 4,
     "adrotor_13_priority": 5, "mystery_ration": 5},
    {"lumen_ration": "10", "lumen_priority": 2},
    {"cycle_time": 30, "transition": 7},
    {"ignored": 1}
  ])");
  // Unregistered before the assertions, so a failing ASSERT cannot leave these types in the shared
  // registry.
  for (int t : {10, 12, 13}) registry().unregisterNetworkType(t);
  ASSERT_TRUE(lastResult);
  EXPECT_TRUE(c->isLegacy());
  EXPECT_FALSE(c->adsAreOff());
  EXPECT_EQ(30.0, c->refreshInterval());
  EXPECT_EQ(7, c->bannerAnimationType());
  std::map<std::string, const AdRotorAdNetworkConfig*> byName;
  for (const auto& r : c->adNetworkConfigs()) byName[r->networkName()] = r.get();
  ASSERT_EQ(5u, byName.size());
  EXPECT_EQ(50.0, byName["adkite"]->trafficPercentage());
  EXPECT_EQ("K", byName["adkite"]->pubId().value_or(""));
  EXPECT_EQ("1", byName["adkite"]->nid());
  EXPECT_EQ(10.0, byName["lumen"]->trafficPercentage());
  for (const char* share : {"adrotor_10", "adrotor_12", "adrotor_13"}) {
    EXPECT_EQ(20.0, byName[share]->trafficPercentage()) << share;
    EXPECT_EQ("R", byName[share]->pubId().value_or("")) << share;
  }
  // An unknown network name in a legacy key is logged and skipped rather than failing the parse.
  EXPECT_TRUE(logged("Unrecognized ad network 'mystery' in legacy config, ignored"));
  EXPECT_TRUE(logged("Ignoring element at index 4 in legacy config"));
}

// Malformed JSON yields AdRotorConfigDataError. Well-formed JSON of the wrong shape yields
// AdRotorConfigBadContent with a message that names the fault, including how a legacy key failed
// to split at its underscore. Even a refused config must report hasConfig() false.
TEST_F(ConfigTest, ParseFailures) {
  struct Case {
    const char* json;
    long code;
    const char* text;
  } cases[] = {
      {"not json at all", AdRotorConfigDataError, "Error parsing config JSON from server"},
      {R"({"rations": [1 2]})", AdRotorConfigDataError, "Error parsing config JSON from server"},
      {"42", AdRotorConfigBadContent, "Expected top-level dictionary in config data"},
      {R"([{"adkite": 1}])", AdRotorConfigBadContent, "Expected underscore delimiter in key 'adkite'"},
      {R"([{"_ration": 1}])", AdRotorConfigBadContent, "Empty ad network name in key '_ration'"},
      {R"([{"adkite_": 1}])", AdRotorConfigBadContent, "Empty value name in key 'adkite_'"},
      {R"([[]])", AdRotorConfigBadContent, "Expected dictionary in config data"},
      // Parsed, but nothing in it can be tried: refused, so it is not kept.
      {R"({"extra": {}})", AdRotorConfigBadContent, "No rations array in ad network config"},
      {R"({"rations": "none"})", AdRotorConfigBadContent, "No rations array in ad network config"},
      {R"({"rations": [{"type": 2, "nid": "a", "nname": "hopnet", "weight": 5, "priority": 1}, 7]})",
       AdRotorConfigBadContent, "No usable ration in ad network config"},
  };
  for (const auto& c : cases) {
    platform::Error error;
    auto cfg = parsed(c.json, &error);
    EXPECT_FALSE(lastResult) << c.json;
    EXPECT_FALSE(cfg->hasConfig()) << c.json;
    EXPECT_EQ(kAdRotorErrorDomain, error.domain) << c.json;
    EXPECT_EQ(c.code, error.code) << c.json;
    EXPECT_EQ(c.text, error.localizedDescription()) << c.json;
  }
  // No case reached the delegate's success callback.
  EXPECT_EQ(0, delegate.received);
  EXPECT_TRUE(logged("No rations array in ad network config"));
  // A missing extra dict is only logged. The error returned for that case names the missing
  // rations.
  EXPECT_TRUE(logged("No extra info dict in ad network config"));

  // A parsed configuration refuses a second parse and keeps its content.
  platform::Error error;
  // After a successful parse, a second parse is refused with BadContent and the first content is
  // kept, so ads stay on and one network remains.
  auto cfg = parsed(R"({"rations": [{"type": 1, "nid": "a", "nname": "adkite", "weight": 1, "priority": 1}]})");
  EXPECT_FALSE(cfg->parseConfigError(platform::bytesOf(R"({"rations": []})"), &error));
  EXPECT_EQ(AdRotorConfigBadContent, error.code);
  EXPECT_EQ("Already has config, will not parse", error.localizedDescription());
  EXPECT_FALSE(cfg->adsAreOff());
  EXPECT_EQ(1u, cfg->adNetworkConfigs().size());
}

TEST_F(ConfigTest, DelegatesAreKeptOnceAndToldInOrder) {
  // The constructor already registers the delegate, so adding it again returns false.
  AdRotorConfig c("k", &delegate);
  RecordingDelegate second;
  EXPECT_FALSE(c.addDelegate(&delegate));
  EXPECT_TRUE(c.addDelegate(&second));
  c.notifyDelegatesOfFailure(AdRotorError::errorWithCodeDescription(10, "x"));
  EXPECT_EQ(1u, delegate.errors.size());
  EXPECT_EQ(1u, second.errors.size());
  // Removal reports whether the delegate was present. After it, only the second delegate hears
  // failures.
  EXPECT_TRUE(c.removeDelegate(&delegate));
  EXPECT_FALSE(c.removeDelegate(&delegate));
  c.notifyDelegatesOfFailure(AdRotorError::errorWithCodeDescription(10, "x"));
  EXPECT_EQ(1u, delegate.errors.size());
  EXPECT_EQ(2u, second.errors.size());
}

// A failed read leaves the output unchanged, as -7 shows. A leading-digits string " 12abc" reads
// 12, a double 3.9 truncates to 3, and true reads 1. Values outside a long's range fail both as
// numbers and as digit strings, and the previous 1 stays.
TEST_F(ConfigTest, ValueReaders) {
  long i = -7;
  EXPECT_FALSE(AdRotorReadInteger(nullptr, i));
  Value null;
  EXPECT_FALSE(AdRotorReadInteger(&null, i));
  Value arr{platform::Array{}};
  EXPECT_FALSE(AdRotorReadInteger(&arr, i));
  EXPECT_EQ(-7, i);
  Value s(" 12abc");
  EXPECT_TRUE(AdRotorReadInteger(&s, i));
  EXPECT_EQ(12, i);
  Value d(3.9);
  EXPECT_TRUE(AdRotorReadInteger(&d, i));
  EXPECT_EQ(3, i);
  Value t(true);
  EXPECT_TRUE(AdRotorReadInteger(&t, i));
  EXPECT_EQ(1, i);
  // Past what a long holds, as a number or as digits: unreadable.
  for (Value big : {Value(1e19), Value(-1e19), Value("99999999999999999999"), Value("-99999999999999999999")}) {
    EXPECT_FALSE(AdRotorReadInteger(&big, i));
    EXPECT_EQ(1, i);
  }
  double x = 0;
  Value ds("2.5e1x");
  EXPECT_TRUE(AdRotorReadDouble(&ds, x));
  EXPECT_EQ(25.0, x);
  // A string with no number still succeeds and yields 0.0.
  Value junk("abc");
  EXPECT_TRUE(AdRotorReadDouble(&junk, x));
  EXPECT_EQ(0.0, x);
  float f = 0;
  Value alpha(0.5);
  EXPECT_TRUE(AdRotorReadFloat(&alpha, f));
  EXPECT_EQ(0.5f, f);
}

// The underlying error is nested in userInfo under "NSUnderlyingError", and its fields can be
// reached by key.
TEST(AdRotorErrorTest, DomainCodeAndDescription) {
  auto e = AdRotorError::errorWithCodeDescription(120, "No more ad networks to roll over");
  EXPECT_EQ(kAdRotorErrorDomain, e.domain);
  EXPECT_EQ(120, e.code);
  EXPECT_EQ("No more ad networks to roll over", e.localizedDescription());
  auto u = AdRotorError::errorWithCodeDescriptionUnderlyingError(10, "Error connecting to config server",
                                                                   platform::Error{"NSURLErrorDomain", -1004, {}});
  EXPECT_EQ(-1004, u.userInfo["NSUnderlyingError"]["code"].asInt());
}

// With the level at 40, debug lines are dropped while warn, error and crit pass to the sink. With
// no sink, lines go to stderr.
TEST(AdRotorLogTest, LevelGate) {
  std::vector<std::string> lines;
  AdRotorSetLogSink([&](const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(40u, AdRotorLogLevelCurrent());
  AdRotorLogDebug("debug %d", 1);
  AdRotorLogWarn("warning %d", 2);
  AdRotorLogError("error");
  AdRotorLogCrit("critical");
  AdRotorSetLogSink(nullptr);
  EXPECT_EQ((std::vector<std::string>{"warning 2", "error", "critical"}), lines);
  // The system log gets each line as worded, with no tag before it.
  ::testing::internal::CaptureStderr();
  AdRotorLogWarn("Another fetch is in progress, wait until finished.");
  AdRotorLogDebug("not written");
  EXPECT_EQ("Another fetch is in progress, wait until finished.\n", ::testing::internal::GetCapturedStderr());
}

}  // namespace
