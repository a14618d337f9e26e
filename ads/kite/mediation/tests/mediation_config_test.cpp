// The mediation's configuration reader, ad sizes and types, ping URLs, the
// glue's ad-type check and what a connector tells its adapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSDKVersion.h"
#include "ads/kite/mediation/KiteMAdNetworkConnectorBanner.h"
#include "ads/kite/mediation/KiteMAdNetworkConnectorInterstitial.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMToKiteGlue.h"
#include "ads/kite/mediation/KiteMUtilities.h"
#include "ads/kite/mediation/tests/fake_ad_object.h"
#include "ads/kite/mediation/tests/standin_adapters.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/request/KiteAdNetworkExtras.h"
#include "platform/foundation/notification_center.h"
#include "platform/testing/sandbox.h"

namespace {

using kitetest::Answer;

class KiteMediationConfigTest : public ::testing::Test {
 protected:
  KiteMediationConfigTest() {
    KiteMacros::setLogChecker([this](const std::string& text) { logged_.push_back(text); });
    kitetest::registerStandIn("KiteMAdapterA", Answer::Fill, log_);
  }

  // Parses with the app key "unit-1". The error is copied out only when the caller asks for it,
  // and a failed parse returns null.
  std::shared_ptr<KiteMConfig> parse(const std::string& json, platform::Error* error = nullptr) {
    platform::Error e;
    auto config =
        KiteMConfig::initWithAppKeyConfigDictErrorReturn("unit-1", KiteMacros::readJsonIntoDictionary(json), &e);
    if (error) *error = e;
    return config;
  }

  platform::testutil::Sandbox sandbox_;
  std::shared_ptr<kitetest::AdapterLog> log_ = std::make_shared<kitetest::AdapterLog>();
  std::vector<std::string> logged_;
};

// Each row wraps its settings object in a config with an empty network list. Worked cases: refresh
// 29999 is kept but 30000 reads as 0; the string "45" reads as 45, true as 1, an array as 0, and "
// -7x" as -7. Timeout millis of 2500 become 2.5 seconds, with 10 as the default. Animation 3 is
// kept, while 9 and -1 fall back to 8.
TEST_F(KiteMediationConfigTest, ReadsSettingsWithTheirLimits) {
  struct Case {
    const char* settings;
    double refresh;
    double timeout;
    int animation;
  };
  const Case cases[] = {
      {R"({})", 0, 10.0, 8},
      {R"({"refresh":29999})", 29999, 10.0, 8},
      {R"({"refresh":30000})", 0, 10.0, 8},
      {R"({"refresh":"45"})", 45, 10.0, 8},
      {R"({"refresh":true,"ad_network_timeout_millis":"2500"})", 1, 2.5, 8},
      {R"({"refresh":[1],"ad_network_timeout_millis":2500,"ad_transition_anim":3})", 0, 2.5, 3},
      {R"({"ad_transition_anim":9})", 0, 10.0, 8},
      {R"({"ad_transition_anim":-1})", 0, 10.0, 8},
      {R"({"refresh":"  -7x"})", -7, 10.0, 8},
      {R"({"refresh":1e300})", 0, 10.0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    auto config = parse(std::string(R"({"settings":)") + c.settings + R"(,"ad_networks":[]})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->refreshInterval(), c.refresh);
    EXPECT_DOUBLE_EQ(config->adNetworkTimeout(), c.timeout);
    EXPECT_EQ(config->bannerAnimationType(), c.animation);
  }
  // URL lists are kept only as arrays: a string click_urls is dropped, and an absent nofill_urls
  // stays absent.
  auto urls = parse(R"({"settings":{"imp_urls":["a"],"click_urls":"b"},"ad_networks":[]})");
  ASSERT_TRUE(urls);
  EXPECT_EQ(urls->impressionUrls(), (platform::Array{"a"}));
  EXPECT_FALSE(urls->clickUrls());
  EXPECT_FALSE(urls->noFillUrls());
}

// Server names are matched case-sensitively, so "BANNER" gives the invalid size while still
// counting as a banner.
TEST_F(KiteMediationConfigTest, ServerAdTypes) {
  const std::pair<const char*, KiteAdSize> sizes[] = {
      {"banner", kKiteAdSizeBanner},         {"mrec", kKiteAdSizeMediumRectangle},
      {"fullbanner", kKiteAdSizeFullBanner}, {"leaderboard", kKiteAdSizeLeaderboard},
      {"skyscraper", kKiteAdSizeSkyscraper}, {"BANNER", kKiteAdSizeInvalid},
  };
  for (const auto& [name, size] : sizes) {
    auto config = parse(std::string(R"({"ad_type":")") + name + R"(","ad_networks":[]})");
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->adType().isInterstitial()) << name;
    EXPECT_TRUE(KiteAdSizeIsEqual(config->adType().adSize(), size)) << name;
  }
  EXPECT_TRUE(parse(R"({"ad_type":"interstitial","ad_networks":[]})")->adType().isInterstitial());
  // A non-string ad_type also gives the invalid size.
  EXPECT_TRUE(KiteAdSizeIsEqual(parse(R"({"ad_type":5,"ad_networks":[]})")->adType().adSize(), kKiteAdSizeInvalid));
}

// Registers an adapter whose answersGetBannerWithSize is false, to show that its network ends up
// with no adapter class.
TEST_F(KiteMediationConfigTest, NetworkEntries) {
  KiteMAdapterClass old;
  old.name = "KiteMAdapterOld";
  old.answersGetBannerWithSize = false;
  old.make = [](KiteMAdNetworkConnector*) { return std::unique_ptr<KiteMAdNetworkAdapter>(); };
  KiteMAdapterClass::registerClass(old);

  // Of four entries, three are kept, because the plain string entry is dropped. The first entry's
  // numeric id becomes the text "123" and its string data becomes the publisher id. Of its adapter
  // names the first linked one wins, so "Missing" logs nothing.
  auto config = parse(R"({"qdata":"q1","ad_networks":[
      {"id":123,"data":"abc","adapters":["Missing","KiteMAdapterA"],"allocation_id":"al","imp_urls":[]},
      "not an object",
      {"id":"n2","data":{"pubid":"p","k":[1]},"adapters":["Nowhere","Gone"]},
      {"id":"n3","data":7,"adapters":["KiteMAdapterOld"]}]})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->qdata(), "q1");
  const auto& n = config->adNetworkConfigs();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0]->nid(), "123");
  EXPECT_EQ(n[0]->pubId(), "abc");
  ASSERT_TRUE(n[0]->adapterClass());
  EXPECT_EQ(n[0]->adapterClass()->name, "KiteMAdapterA");
  EXPECT_EQ(n[0]->allocationId(), platform::Value("al"));
  EXPECT_EQ(n[0]->impressionURLs(), platform::Array{});
  EXPECT_EQ(n[1]->pubId(), "p");
  EXPECT_FALSE(n[1]->adapterClass());
  EXPECT_FALSE(n[1]->impressionURLs());
  // The third network names only the old-API adapter, so it gets no adapter class, and its numeric
  // data gives no credentials.
  EXPECT_FALSE(n[2]->adapterClass());
  EXPECT_FALSE(n[2]->credentials());
  // Exactly two log lines: one for the network whose adapter names are all unlinked, listing them
  // in order, and one for the old-API adapter.
  ASSERT_EQ(logged_.size(), 2u);
  EXPECT_EQ(logged_[0],
            "Cannot find an ad network adapter with the name(s): (Nowhere, Gone). Remember to link all required ad "
            "network adapters and SDKs, and set -ObjC -all_load in the 'Other Linker Flags' setting of your build "
            "target.");
  EXPECT_EQ(logged_[1],
            "Ad Network adapter (KiteMAdapterOld) implements an old API. Please update to the latest version. "
            "Requests to this ad network will not be made until you update.");
}

// Every rejection has code 7 in the AdKite domain. Shape errors in the whole response (networks
// not a list, no networks, top level not an object, not JSON) share one text. A missing id, or an
// id that is neither text nor a number, gets its own text, even when an earlier entry was fine.
TEST_F(KiteMediationConfigTest, InvalidConfigurationsFailWithCodeSeven) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {R"({"ad_networks":{}})", "Request Error: The AdKite Mediation reponse was invalid."},
      {R"({"settings":{}})", "Request Error: The AdKite Mediation reponse was invalid."},
      {R"([1,2])", "Request Error: The AdKite Mediation reponse was invalid."},
      {R"(not json)", "Request Error: The AdKite Mediation reponse was invalid."},
      {R"({"ad_networks":[{"adapters":["KiteMAdapterA"]}]})",
       "The AdKite Mediation response was invalid: An ad network config has no network id."},
      {R"({"ad_networks":[{"id":"ok","adapters":["KiteMAdapterA"]},{"id":true}]})",
       "The AdKite Mediation response was invalid: An ad network config has an invalid network id."},
      {R"({"ad_networks":[{"id":{"x":1}}]})",
       "The AdKite Mediation response was invalid: An ad network config has an invalid network id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    platform::Error error;
    EXPECT_FALSE(parse(c.body, &error));
    EXPECT_EQ(error.domain, kKiteErrorDomain);
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.localizedDescription(), c.message);
  }
}

// One template holds every placeholder, with qdata twice. Worked through: "net/1" becomes net%2F1
// and "unit 1" becomes unit%201. Both qdata spots get the same escaped text, the refresh flag true
// gives 1, and the device id comes out empty. @gw_allocid@ (no value) and @gw_other@ (unknown)
// stay as written.
TEST_F(KiteMediationConfigTest, PingURLsFillPlaceholdersEscaped) {
  const std::string t =
      "http://h.example/p/@gw_adnetid@?l=@gw_adlocid@&q=@gw_qdata@&q2=@gw_qdata@&v=@gw_sdkver@&s=@gw_sessid@"
      "&n=@gw_seqnum@&d=@gw_devid@&r=@gw_adnetrefresh@&a=@gw_allocid@&e=@gw_aec@&t=@gw_adt@&x=@gw_other@";
  auto url = KiteMUtilities::mediationUrlFrom(t, "unit 1", true, std::nullopt, "net/1", "a=b&c d#e?%", "42", "7", "1,0",
                                              "12,3");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "http://h.example/p/net%2F1?l=unit%201&q=a%3Db%26c%20d%23e%3F%25&q2=a%3Db%26c%20d%23e%3F%25&v=" +
                      kite::sdkVersion() + "&s=42&n=7&d=&r=1&a=@gw_allocid@&e=1%2C0&t=12%2C3&x=@gw_other@");
  // The server reads back exactly what went in.
  EXPECT_EQ(
      KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(url->substr(url->find('?') + 1), false).get("q"),
      platform::Value("a=b&c d#e?%"));
  // Pins the version text the template above was filled with.
  EXPECT_EQ(kite::sdkVersion(), "kite-sdk-i-v6.1.4");
  // A value holding a placeholder is not filled again.
  EXPECT_EQ(KiteMUtilities::mediationUrlFrom("http://h.example/?q=@gw_qdata@&a=@gw_adlocid@", "x", false, std::nullopt,
                                             std::nullopt, "@gw_adlocid@", "", "", "", ""),
            "http://h.example/?q=%40gw_adlocid%40&a=x");
  // The template is filled but does not parse as a URL, so no value comes back.
  EXPECT_FALSE(KiteMUtilities::mediationUrlFrom("not a url @gw_qdata@", "x", false, {}, {}, "q", "", "", "", ""));
}

// A 320x50 size maps to the standard banner and a negative one to the invalid size. 310x40 is a
// custom size with flags 1, while zero width with flags 0 is invalid.
TEST_F(KiteMediationConfigTest, AdSizesAndTypes) {
  EXPECT_TRUE(KiteAdSizeIsEqual(KiteAdSizeFromCGSize({320, 50}), kKiteAdSizeBanner));
  EXPECT_TRUE(KiteAdSizeIsEqual(KiteAdSizeFromCGSize({-1, -1}), kKiteAdSizeInvalid));
  EXPECT_FALSE(KiteAdSizeIsValid(kKiteAdSizeInvalid));
  const KiteAdSize custom = KiteAdSizeFromCGSize({310, 40});
  EXPECT_EQ(custom.flags, 1u);
  EXPECT_TRUE(KiteAdSizeIsValid(custom));
  EXPECT_FALSE(KiteAdSizeIsValid(KiteAdSize{{0, 0}, 0}));
  EXPECT_TRUE(KiteAdSizeIsValid(kKiteAdSizeSmartBannerSkinnyLandscape));
  EXPECT_FALSE(KiteAdSizeIsStandard(kKiteAdSizeSmartBannerPortrait));
  EXPECT_EQ(KiteAdSizeDescription(kKiteAdSizeMediumRectangle), "kKiteAdSizeMediumRectangle");
  EXPECT_EQ(KiteAdSizeDescription(custom), "Custom KiteAdSize: {310, 40}");
  // Descriptions name standard sizes, give custom ones their dimensions, show flags 2 as full
  // width with a height, and print unknown flags in hex after the size.
  EXPECT_EQ(KiteAdSizeDescription(KiteAdSize{{0, 60}, 2}), "Full width KiteAdSize with height: 60.000000");
  EXPECT_EQ(KiteAdSizeDescription(KiteAdSize{{5, 6}, 0x40}), "KiteAdSize: {5, 6}, 40");
  EXPECT_TRUE(KiteAdType::interstitialAdType().isEqual(KiteAdType::interstitialAdType()));
  EXPECT_FALSE(KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner).isEqual(KiteAdType::interstitialAdType()));
  // Error code 11 gets the same text as code 0.
  EXPECT_EQ(KiteRequestError::localizedStringForErrorCode(11), KiteRequestError::localizedStringForErrorCode(0));
  EXPECT_EQ(KiteRequestError::localizedStringForErrorCode(9),
            "Request Error: No ad to show from all configured ad networks.");
}

// Each row gives the asked and server types, whether the check passes, and the expected text: the
// refusal's description on failure, or the single warning logged on success (empty for none).
TEST_F(KiteMediationConfigTest, GlueChecksTheAskedTypeAgainstTheServers) {
  const auto banner = KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
  const auto mrec = KiteAdType::bannerAdTypeForSize(kKiteAdSizeMediumRectangle);
  const auto custom = KiteAdType::bannerAdTypeForSize(KiteAdSizeFromCGSize({300, 100}));
  const auto invalid = KiteAdType::bannerAdTypeForSize(kKiteAdSizeInvalid);
  const auto inter = KiteAdType::interstitialAdType();
  struct Case {
    KiteAdType requested, server;
    bool ok;
    const char* message;  // the refusal, or the warning logged
  };
  const Case cases[] = {
      {inter, banner, false, "Unable to request an interstitial when server configuration was for kKiteAdSizeBanner."},
      {banner, inter, false, "Unable to request kKiteAdSizeBanner when server configuration was for an interstitial."},
      {inter, inter, true, ""},
      {invalid, banner, false, "Unable to request invalid ad type: kKiteAdSizeInvalid."},
      {banner, mrec, true,
       "Warning (banner size mismatch): Attempting to request kKiteAdSizeBanner but server configuration was for "
       "kKiteAdSizeMediumRectangle."},
      {mrec, custom, true, ""},
      {custom, invalid, true, ""},
      {banner, banner, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh ad object and glue are made for each row, and logged_ is cleared after the glue is
    // made, so only the check's own output is compared.
    kitetest::FakeAdObject object;
    KiteMToKiteGlue glue;
    glue.setKiteObject(&object);
    logged_.clear();
    EXPECT_EQ(glue.checkConfiguredAdTypeWithServerSetting(c.requested, c.server), c.ok);
    if (c.ok) {
      EXPECT_TRUE(object.errors.empty());
      EXPECT_EQ(logged_, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    } else {
      ASSERT_EQ(object.errors.size(), 1u);
      // Refusals reach the ad object directly, with code 10.
      EXPECT_EQ(object.errors[0].code, 10);
      EXPECT_EQ(object.errors[0].localizedDescription(), c.message);
    }
  }
}

// Its class name matches the networkExtrasClass registered below, so the connector can hand it on.
struct Extras : KiteAdNetworkExtras {
  std::string className() const override { return "NetExtras"; }
};

// Registers an adapter that declares an extras class and never answers, so the connector can be
// queried without a fill.
TEST_F(KiteMediationConfigTest, ConnectorAnswersFromTheRequest) {
  KiteMAdapterClass withExtras;
  withExtras.name = "KiteMAdapterX";
  withExtras.networkExtrasClass = "NetExtras";
  withExtras.make = [this](KiteMAdNetworkConnector* c) {
    return std::make_unique<kitetest::StandInAdapter>(c, "X", Answer::Never, false, log_);
  };
  KiteMAdapterClass::registerClass(withExtras);

  struct Case {
    const char* data;
    bool sharing;
  };
  // The share flag "1" exposes the ad object's location; "0" or no flag hides it.
  const Case cases[] = {
      {R"({"pubid":"p1","gwhirl_share_location":"1"})", true},
      {R"({"pubid":"p1","gwhirl_share_location":"0"})", false},
      {R"({"pubid":"p1"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto config =
        parse(std::string(R"({"ad_networks":[{"id":"1","adapters":["KiteMAdapterX"],"data":)") + c.data + "}]}");
    ASSERT_TRUE(config);
    kitetest::FakeAdObject object;
    object.where = KiteLocation::initWithLatitudeLongitudeAccuracy(47.5f, 8.25f, 30);
    object.testing = true;
    object.extras = std::make_shared<Extras>();
    KiteMToKiteGlue glue;
    glue.setKiteObject(&object);
    // The connector answers through the glue, which reads from the fake ad object.
    KiteMAdNetworkConnectorBanner connector(config, config->adNetworkConfigs()[0]);
    connector.setGadmDelegate(&glue);
    // Credentials hold only pubid, because the location flag is not passed on.
    EXPECT_EQ(connector.credentials(), (platform::Dictionary{{"pubid", "p1"}}));
    EXPECT_EQ(connector.publisherId(), "p1");
    EXPECT_TRUE(connector.testMode());
    EXPECT_EQ(connector.userGender(), 2);
    EXPECT_EQ(connector.userKeywords(), std::vector<std::string>{"bowling"});
    EXPECT_EQ(connector.networkExtras(), object.extras);
    EXPECT_EQ(connector.userHasLocation(), c.sharing);
    EXPECT_FLOAT_EQ(connector.userLatitude(), c.sharing ? 47.5f : 0);
    EXPECT_FLOAT_EQ(connector.userLocationAccuracyInMeters(), c.sharing ? 30 : 0);
    // With sharing on, the description is the latitude and longitude printed with six decimals,
    // and the accuracy is the third constructor argument.
    EXPECT_EQ(connector.userLocationDescription(),
              c.sharing ? std::optional<std::string>("47.500000,8.250000") : std::nullopt);
  }

  // An adapter without an extras class gets none, and the publisher is told.
  auto config = parse(R"({"ad_networks":[{"id":"1","adapters":["KiteMAdapterA"]}]})");
  // KiteMAdapterA was registered without an extras class.
  KiteMAdNetworkConnectorBanner plain(config, config->adNetworkConfigs()[0]);
  logged_.clear();
  EXPECT_FALSE(plain.networkExtras());
  EXPECT_EQ(logged_, std::vector<std::string>{"Adapter class KiteMAdapterA does not response to SEL: "
                                              "networkExtrasClass. Unable to retrieve network extras."});
}

// The adapter reports will-present, did-dismiss and will-leave, but no will-dismiss. The ad object
// still hears willDismiss before didDismiss, and only present and did-dismiss post notifications.
TEST_F(KiteMediationConfigTest, InterstitialDismissAlwaysWillBeforeDid) {
  auto config = parse(R"({"ad_type":"interstitial","ad_networks":[{"id":"1","adapters":["KiteMAdapterA"]}]})");
  kitetest::FakeAdObject object;
  object.type = KiteAdType::interstitialAdType();
  KiteMToKiteGlue glue;
  glue.setKiteObject(&object);
  // The observers capture posted by reference and are removed at the end, so none outlives it.
  std::vector<std::string> posted;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(kAdModalViewControllerWillPresentFullScreen, nullptr,
                               [&](const platform::Notification&) { posted.push_back("will"); });
  auto t2 = center.addObserver(kAdModalViewControllerDidDismissFullScreen, nullptr,
                               [&](const platform::Notification&) { posted.push_back("did"); });
  KiteMAdNetworkConnectorInterstitial connector(config, config->adNetworkConfigs()[0]);
  connector.setGadmDelegate(&glue);
  connector.adapterWillPresentInterstitial(connector.adapter());
  connector.adapterDidDismissInterstitial(connector.adapter());
  connector.adapterWillLeaveApplication(connector.adapter());
  EXPECT_EQ(object.events, (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss", "willLeave"}));
  EXPECT_EQ(posted, (std::vector<std::string>{"will", "did"}));
  center.removeObserver(t1);
  center.removeObserver(t2);
}

}  // namespace
