// What a request sends: the request's keys, the encoded location, and the
// ad reply's headers as the ad object receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/KiteStringEncoding.h"
#include "ads/kite/request/KiteAdFetcher.h"
#include "ads/kite/request/KiteIdentifierUtilities.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/device.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/testing/sandbox.h"

namespace {

// Zero gender, an empty keyword and a (0, 0) location are set, yet none of the keys the loop lists
// reaches the parameters; the testing flag does.
TEST(KiteRequestParameters, OnlyTheValuesSetAreSent) {
  platform::testutil::Sandbox sandbox;
  KiteRequestPrivate r;
  // The testing flag is what yields "adtest" = "on"; test devices alone do not.
  r.setTesting(true);
  r.setGender(0);
  r.addKeyword("");
  r.setLocationWithLatitudeLongitudeAccuracy(0, 0, 10);  // on both zero lines: no location
  const platform::Dictionary p = r.parameters();
  EXPECT_EQ("on", p.get("adtest").asString());
  EXPECT_EQ("kite-sdk-i-v6.1.4", p.get("js").asString());
  EXPECT_TRUE(p.contains("preqs"));
  EXPECT_TRUE(p.contains("session_id"));
  for (const char* absent : {"cust_gender", "cust_age", "kw", "uule", "extras"})
    EXPECT_FALSE(p.contains(absent)) << absent;
  // Latitude 91 lies outside -90..90, and location() is then empty; the earlier (0, 0) call left
  // none either.
  r.setLocationWithLatitudeLongitudeAccuracy(91, 10, 10);
  EXPECT_FALSE(r.location());

  // Month 3, day 5, year 1990 is sent as "19900305" in cust_age; gender 2 is sent as the text "2".
  r.setBirthdayWithMonthDayYear(3, 5, 1990);
  r.setGender(2);
  // Additional parameters travel as one nested dictionary under "extras", key for key.
  r.setAdditionalParameters(platform::Dictionary{{"color_bg", platform::Value("FFFFFF")}});
  const platform::Dictionary q = r.parameters();
  EXPECT_EQ("19900305", q.get("cust_age").asString());
  EXPECT_EQ("2", q.get("cust_gender").asString());
  EXPECT_EQ("FFFFFF", q.get("extras")["color_bg"].asString());
  // The copy an ad object takes shares the keyword list with the application's request.
  r.addKeyword("strike");
  // copy() returns the base type; the static cast holds because r is a KiteRequestPrivate.
  auto copy = std::static_pointer_cast<KiteRequestPrivate>(r.copy());
  // "late" is added after the copy, yet the copy counts 2, "strike" and "late": the empty keyword
  // from the start was not kept.
  r.addKeyword("late");
  ASSERT_TRUE(copy->keywords());
  EXPECT_EQ(2u, copy->keywords()->size());
  // Pointer equality: both requests hold the same vector, not equal copies.
  EXPECT_EQ(r.keywords(), copy->keywords());
}

// A precise location is encrypted under the location key behind its IV; a
// place text is only encoded.
TEST(KiteRequestParameters, LocationIsEncodedAsTheServerReadsIt) {
  platform::testutil::Sandbox sandbox;
  // The decoder is set not to pad, to match uule values that carry no '=' padding.
  auto websafe = KiteStringEncoding::rfc4648Base64WebsafeStringEncoding();
  websafe->setDoPad(false);

  KiteRequestPrivate place;
  place.setLocationWithDescription("Main \"Street\"");
  const std::string a = place.parameters().get("uule").asString();
  // rfind(x, 0) == 0 is a prefix test: a place text starts "a+", and a precise location "e1+".
  ASSERT_EQ(0u, a.rfind("a+", 0));
  const auto text = websafe->stringByDecoding(a.substr(2));
  ASSERT_TRUE(text);
  // The double quotes in the text come out as single quotes, so the quoted loc field stays whole.
  EXPECT_NE(std::string::npos, text->find("loc: \"Main 'Street'\"")) << *text;

  KiteRequestPrivate precise;
  precise.setLocationWithLatitudeLongitudeAccuracy(48.85f, 2.35f, 30);
  const std::string e = precise.parameters().get("uule").asString();
  ASSERT_EQ(0u, e.rfind("e1+", 0));
  const auto bytes = websafe->decode(e.substr(3));
  ASSERT_TRUE(bytes);
  // More than 32 bytes means the 16-byte IV plus ciphertext of more than one 16-byte block.
  ASSERT_GT(bytes->size(), 32u);
  const platform::Data iv(bytes->begin(), bytes->begin() + 16);
  const platform::Data cipher(bytes->begin() + 16, bytes->end());
  // The IV is the timestamp (seconds) times 1, 2, 3 and 4, little-endian.
  const int32_t t = static_cast<int32_t>(iv[0] | iv[1] << 8 | iv[2] << 16 | static_cast<uint32_t>(iv[3]) << 24);
  // The sandbox clock does not move here, so that value equals the seconds at which the location
  // was set.
  EXPECT_EQ(static_cast<int32_t>(sandbox.clock().wallSeconds()), t);
  const auto key = KiteStringEncoding::hexStringEncoding()->decode(kite::kDefaultLocationKeyHex);
  // Padding::None leaves the pad bytes in the plaintext, so the checks below can see them.
  const auto plain = platform::crypto::aes128CbcDecrypt(*key, iv, cipher, platform::crypto::Padding::None);
  ASSERT_TRUE(plain);
  const std::string clear(plain->begin(), plain->end());
  EXPECT_EQ(0u, clear.rfind("role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: ", 0));
  // The float coordinates, scaled and truncated.
  const std::string latlng = "latlng <latitude_e7: " + std::to_string(static_cast<long>(48.85f * 10000000.0)) +
                             " longitude_e7: " + std::to_string(static_cast<long>(2.35f * 10000000.0)) +
                             "> radius: 30000";
  EXPECT_NE(std::string::npos, clear.find(latlng)) << clear;
  // Padded to whole blocks with bytes that each hold the pad's length.
  EXPECT_EQ(0u, clear.size() % 16);
  // The last byte gives the pad length, 1 to 16, as in PKCS#7 padding.
  const unsigned char pad = static_cast<unsigned char>(clear.back());
  ASSERT_TRUE(pad >= 1 && pad <= 16);
  for (size_t i = clear.size() - pad; i < clear.size(); ++i) EXPECT_EQ(pad, static_cast<unsigned char>(clear[i]));
}

// Coordinates out of range, or within 1.1920928955078125e-7 of 0 in either,
// give no location: none is sent, and the one set before is gone.
TEST(KiteRequestParameters, OnlyAPlaceAwayFromZeroAndInRangeIsSent) {
  platform::testutil::Sandbox sandbox;
  struct Case {
    float latitude, longitude;
    bool sent;
  };
  const Case cases[] = {
      {48.85f, 2.35f, true},    {1.0e-7f, 2.35f, false}, {-1.0e-7f, 2.35f, false}, {48.85f, 1.0e-7f, false},
      {2.5e-7f, 2.35f, true},   {-2.5e-7f, -2.5e-7f, true}, {0, 0, false},         {90.5f, 2.35f, false},
      {48.85f, 180.5f, false}, {-90, -180, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.latitude) + " " + std::to_string(c.longitude));
    KiteRequestPrivate request;
    // A valid location goes in first, so a rejected second call must also clear it for "uule" to
    // be absent.
    request.setLocationWithLatitudeLongitudeAccuracy(10, 10, 5);
    request.setLocationWithLatitudeLongitudeAccuracy(c.latitude, c.longitude, 30);
    EXPECT_EQ(c.sent, request.parameters().contains("uule"));
  }
}

// A location is sent with the time it was taken, however much later the
// request goes; a copy keeps that time.
TEST(KiteRequestParameters, ALocationKeepsTheTimeItWasTaken) {
  platform::testutil::Sandbox sandbox;
  auto websafe = KiteStringEncoding::rfc4648Base64WebsafeStringEncoding();
  KiteRequestPrivate r;
  r.setLocationWithLatitudeLongitudeAccuracy(48.85f, 2.35f, 30);
  // The time is read right after the location is set; the clock then moves 500 s before the copy
  // and 500 s more before sending.
  const double taken = sandbox.clock().wallSeconds();
  sandbox.clock().advance(500);
  auto copy = std::static_pointer_cast<KiteRequestPrivate>(r.copy());
  sandbox.clock().advance(500);
  // Both the original and the copy must give the seconds of setting in the IV, not the send time
  // 1000 s later.
  for (const KiteRequestPrivate* request : {&r, copy.get()}) {
    const auto bytes = websafe->decode(request->parameters().get("uule").asString().substr(3));
    ASSERT_TRUE(bytes);
    const int32_t t = static_cast<int32_t>((*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 |
                                           static_cast<uint32_t>((*bytes)[3]) << 24);
    EXPECT_EQ(static_cast<int32_t>(taken), t);
  }
  KiteRequestPrivate place;
  place.setLocationWithDescription("Lane 7");
  const auto text = websafe->stringByDecoding(place.parameters().get("uule").asString().substr(2));
  ASSERT_TRUE(text);
  // The place text carries its timestamp in microseconds: seconds times 1e6, printed without
  // decimals and followed by a space.
  EXPECT_NE(std::string::npos, text->find(platform::format("timestamp: %.0f ", sandbox.clock().wallSeconds() * 1e6)));

  // Equal: precise ones within the float epsilon, others by their text.
  const auto a = KiteLocation::initWithLatitudeLongitudeAccuracy(10, 20, 5);
  const auto b = KiteLocation::initWithLatitudeLongitudeAccuracy(10, 20, 5);
  // 20.001f is far more than the float epsilon from 20, so c differs from a.
  const auto c = KiteLocation::initWithLatitudeLongitudeAccuracy(10, 20.001f, 5);
  const auto d = KiteLocation::initWithDescription("10.000000,20.000000");
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_FALSE(a->isEqual(*c));
  EXPECT_FALSE(a->isEqual(*d));  // same text, but one is precise
  EXPECT_TRUE(d->isEqual(*KiteLocation::initWithDescription("10.000000,20.000000")));
}

// The device's and the application's keys, each read where the platform keeps
// it: the language only when one is set, the status bar's orientation, the
// store's record beside the documents, the SDK the application was built with,
// the book readers that can be opened, a tablet running a phone application.
TEST(KiteRequestParameters, DeviceAndApplicationKeys) {
  {
    // Before anything is written in the sandbox: no hl, u_so "p", an empty ios_metadata
    // dictionary, none of the three keys listed, u_w "320" and u_sd "1".
    platform::testutil::Sandbox sandbox;
    const platform::Dictionary p = KiteIdentifierUtilities::sharedInstance().parameters();
    EXPECT_FALSE(p.contains("hl"));
    EXPECT_EQ("p", p.get("u_so").asString());
    ASSERT_TRUE(p.get("ios_metadata").isDictionary());
    EXPECT_TRUE(p.get("ios_metadata").dictionary().empty());
    for (const char* absent : {"ios_base_sdk", "cap_bs", "ios_ipadc"}) EXPECT_FALSE(p.contains(absent)) << absent;
    EXPECT_EQ("320", p.get("u_w").asString());
    EXPECT_EQ("1", p.get("u_sd").asString());
  }
  platform::testutil::Sandbox sandbox;
  // DTSDKName "iphoneos6.0" is expected to give ios_base_sdk "6.0", and with bundle identifier "B"
  // app_name is "iphone.B".
  ASSERT_TRUE(platform::plist::writeFile(
      sandbox.bundleDir() / "Info.plist",
      platform::Value(platform::Dictionary{{"DTSDKName", platform::Value("iphoneos6.0")},
                                           {"DTPlatformName", platform::Value("iphoneos")},
                                           {"CFBundleIdentifier", platform::Value("B")}})));
  // The store record sits in the parent of the documents directory; its dictionary passes through
  // as ios_metadata, so itemId 42 comes back as an integer.
  ASSERT_TRUE(platform::plist::writeFile(platform::files::documentsDir().parent_path() / "iTunesMetadata.plist",
                                         platform::Value(platform::Dictionary{{"itemId", platform::Value(42)}})));
  // The first preferred language, "FR", is sent lowercased as hl "fr".
  platform::UserDefaults::shared().setObject("AppleLanguages",
                                             platform::Value(platform::Array{platform::Value("FR"), platform::Value("en")}));
  // Orientation 3 is sent as landscape, u_so "l".
  platform::ui::Application::shared().setStatusBarOrientation(3);
  auto& device = platform::Device::shared();
  device.setModel("iPad");
  auto& opener = platform::ui::UrlOpener::shared();
  // The opener and the device are process-wide, so the schemes are saved and restored, and the
  // device reset, right after the parameters are read and before any expectation runs.
  const auto schemes = opener.allowedSchemes();
  opener.setAllowedSchemes({"itms-books", "kindle"});
  const platform::Dictionary p = KiteIdentifierUtilities::sharedInstance().parameters();
  opener.setAllowedSchemes(schemes);
  device.reset();
  EXPECT_EQ("fr", p.get("hl").asString());
  EXPECT_EQ("l", p.get("u_so").asString());
  EXPECT_EQ(42, p.get("ios_metadata")["itemId"].asInt());
  EXPECT_EQ("6.0", p.get("ios_base_sdk").asString());
  EXPECT_EQ("iphone.B", p.get("app_name").asString());
  // With both book schemes allowed, cap_bs is 3.
  EXPECT_EQ(3, p.get("cap_bs").asInt());
  EXPECT_EQ("1", p.get("ios_ipadc").asString());
}

// Test devices are not supported: setting them logs why and asks for nothing.
TEST(KiteRequestParameters, TestDevicesAreNotSupported) {
  platform::testutil::Sandbox sandbox;
  std::vector<std::string> log;
  // The checker captures log by reference and is cleared again while log still exists.
  KiteMacros::setLogChecker([&](const std::string& line) { log.push_back(line); });
  KiteRequestPrivate r;
  // Reading isATestDevice logs nothing; only setting test devices logs, once.
  EXPECT_FALSE(r.isATestDevice());
  EXPECT_TRUE(log.empty());
  r.setTestDevices(std::vector<std::string>{"device-1"});
  EXPECT_FALSE(r.parameters().contains("adtest"));
  ASSERT_EQ(1u, log.size());
  EXPECT_NE(std::string::npos, log[0].find("\"testDevices\" property is not supported")) << log[0];
  KiteMacros::setLogChecker(nullptr);
  r.setGender(2);
  r.addKeyword("strike");
  // The description starts "KiteRequest<" with one line per set field: gender 2 as "Female",
  // keywords in parentheses, and the unset birthday not at all.
  const std::string text = r.description();
  EXPECT_EQ(0u, text.rfind("KiteRequest<", 0));
  EXPECT_NE(std::string::npos, text.find("\ngender:Female"));
  EXPECT_NE(std::string::npos, text.find("\nkeywords:(strike)"));
  EXPECT_EQ(std::string::npos, text.find("birthday"));
}

// HeaderSink records each call the fetcher makes on its delegate, so the test reads what an ad
// object would get; refresh starts at 99 so any call that sets it shows, and failures keeps only
// error codes.
struct HeaderSink : KiteAdFetcherDelegate {
  void addTrackingURLs(const std::vector<std::string>& u) override { tracking.insert(tracking.end(), u.begin(), u.end()); }
  void addClickTrackingURLs(const std::vector<std::string>& u) override { clicks.insert(clicks.end(), u.begin(), u.end()); }
  void setRefreshRate(double s) override { refresh = s; }
  void setRequestedOrientation(int o) override { orientation = o; }
  void setIsMediating(bool m) override { mediating = m; }
  bool isMediating() const override { return mediating; }
  void setAdDebugDialog(const std::optional<std::string>& t) override { dialog = t; }
  void setNewAdSize(platform::ui::Size s) override { size = s; }
  void handleResponseWithBaseURL(const std::string&, const std::string&) override {}
  void didFailToReceiveAdWithError(const platform::Error& e) override { failures.push_back(e.code); }
  std::vector<std::string> tracking, clicks;
  double refresh = 99;
  int orientation = 0;
  bool mediating = false;
  std::optional<std::string> dialog;
  platform::ui::Size size{0, 0};
  std::vector<long> failures;
};

TEST(KiteAdReplyHeaders, EachHeaderReachesTheAdObject) {
  platform::testutil::Sandbox sandbox;
  HeaderSink sink;
  KiteAdFetcher fetcher(&sink);
  const platform::net::HTTPHeaders h{{"X-Kite-Tracking-Urls", "http://a.example/1 http://a.example/2"},
                                     {"X-Kite-Click-Tracking-Urls", "http://a.example/c"},
                                     {"X-Kite-Refresh-Rate", "30"},
                                     {"X-Kite-Orientation", "landscape"},
                                     {"X-Kite-Ad-Size", "320x50"},
                                     {"X-Kite-Debug-Dialog", "creative 7"},
                                     {"X-Kite-Interstitial-Timeout", "7.5"},
                                     {"X-Kite-Mediation", "true"},
                                     {"Content-Type", "application/json; charset=utf-8"}};
  // The interstitial timeout goes to user defaults as "applicationTimeout", not to the delegate.
  fetcher.processHTTPHeaders(&h);
  EXPECT_EQ(7.5f, platform::UserDefaults::shared().floatForKey("applicationTimeout"));
  // One header holding two space-separated URLs gives two tracking URLs.
  EXPECT_EQ(2u, sink.tracking.size());
  EXPECT_EQ(1u, sink.clicks.size());
  EXPECT_EQ(30, sink.refresh);
  // "landscape" arrives as 3 and "portrait" as 2, the same values as the status bar orientation
  // above.
  EXPECT_EQ(3, sink.orientation);
  EXPECT_EQ(320, sink.size.width);
  EXPECT_EQ(50, sink.size.height);
  EXPECT_EQ("creative 7", sink.dialog.value_or(""));
  EXPECT_TRUE(sink.mediating);
  // A mediation answer whose content type is JSON raises no error.
  EXPECT_TRUE(sink.failures.empty());

  struct Case {
    const char* refresh;
    double expected;
  } cases[] = {{"-5", 30}, {"0", 0}, {"", 0}, {"abc", 0}, {"12.5", 12.5}};
  for (const auto& c : cases) {
    const platform::net::HTTPHeaders r{{"X-Kite-Refresh-Rate", c.refresh}};
    fetcher.processHTTPHeaders(&r);
    EXPECT_EQ(c.expected, sink.refresh) << c.refresh;
    // Each case carries only the refresh header, so mediating turns false again.
    EXPECT_FALSE(sink.mediating);
    // Single-valued headers of the last answer win, an absent one included.
    EXPECT_FALSE(sink.dialog) << c.refresh;
    // An answer without the timeout header leaves the stored timeout as it was.
    EXPECT_EQ(7.5f, platform::UserDefaults::shared().floatForKey("applicationTimeout")) << c.refresh;
  }
  // An orientation word the SDK does not know asks for nothing.
  for (const char* word : {"sideways", "", "Portrait"}) {
    const platform::net::HTTPHeaders o{{"X-Kite-Orientation", word}};
    fetcher.processHTTPHeaders(&o);
    EXPECT_EQ(3, sink.orientation) << word;
  }
  const platform::net::HTTPHeaders portrait{{"X-Kite-Orientation", "portrait"}};
  fetcher.processHTTPHeaders(&portrait);
  EXPECT_EQ(2, sink.orientation);

  // A mediation answer that is not JSON is a server error.
  const platform::net::HTTPHeaders wrong{{"X-Kite-Mediation", "true"}, {"Content-Type", "text/html"}};
  fetcher.processHTTPHeaders(&wrong);
  // Error code 3 is the only failure; the earlier answers added none.
  EXPECT_EQ((std::vector<long>{3}), sink.failures);
  // "1e400" overflows a double and "wide" holds no number; both give width 0.
  EXPECT_EQ(0, KiteAdFetcher::parseSizeFromResponseHeader("1e400x50").width);
  EXPECT_EQ(0, KiteAdFetcher::parseSizeFromResponseHeader("wide").width);
}

}  // namespace
