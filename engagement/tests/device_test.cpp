/*
 * Checks the engagement layer against a scripted platform: KDDevice hardware classification,
 * version parsing, cached profile and keyboard tracking; KDKudosUtils digests, Base64 and colour
 * parsing; KDSharedUDID's identifier shared through numbered pasteboard slots and user defaults;
 * and KDReachability's mapping of flags to status plus its change notifier. Fixtures hold a
 * platform::testutil::Sandbox for the whole test. The device test sets the machine before calling
 * resetHardwareForTesting so the classification reads it. The notifier test installs a probe
 * first, drains the main run loop after each change and removes the probe at the end.
 */
#include <gtest/gtest.h>

#include "engagement/KDDevice.h"
#include "engagement/KDKudosUtils.h"
#include "engagement/KDReachability.h"
#include "engagement/KDSharedUDID.h"
#include "platform/foundation/device.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/controls/text_field.h"

namespace {

// Each row gives a machine string and the expected family name, band name and camera flag. An
// unknown generation gives a "?" name, as "iPhone4,1" gives "iPhone ?" with band "Unknown". A bare
// "iPhone" with no digits still reads as an iPhone with a camera but band "None". An empty string
// gives "Unknown" with "None".
TEST(KDDeviceTable, MachineStringsClassify) {
  struct Row {
    const char* machine;
    const char* name;
    const char* band;
    bool camera;
  };
  const Row rows[] = {
      {"iPhone1,1", "iPhone 1", "GSM", true},     {"iPhone1,2", "iPhone 3G", "GSM", true},
      {"iPhone2,1", "iPhone 3LM", "GSM", true},   {"iPhone3,1", "iPhone 4", "GSM", true},
      {"iPhone3,2", "iPhone 4", "Verizon", true}, {"iPhone3,3", "iPhone 4", "CDMA", true},
      {"iPhone3,4", "iPhone 4", "Unknown", true}, {"iPhone4,1", "iPhone ?", "Unknown", true},
      {"iPhone1,3", "iPhone ?", "Unknown", true}, {"iPod1,1", "iPod Touch 1G", "None", false},
      {"iPod2,1", "iPod Touch 2G", "None", false}, {"iPod3,1", "iPod Touch 3G", "None", false},
      {"iPod4,1", "iPod Touch 4G", "None", false}, {"iPod5,1", "iPod Touch ?", "None", false},
      {"iPad1,1", "iPad 1", "None", false},       {"iPad2,1", "iPad 2", "None", true},
      {"iPad2,2", "iPad 2", "GSM", true},         {"iPad2,3", "iPad 2", "CDMA", true},
      {"iPad2,4", "iPad 2", "Unknown", true},     {"iPad3,1", "iPad ?", "Unknown", false},
      {"iPad11,1", "iPad ?", "Unknown", false},   // two-digit majors are read whole
      {"iPhone10,3", "iPhone ?", "Unknown", true}, {"x86_64", "Simulator", "None", false},
      {"i386", "Simulator", "None", false},       {"AppleTV2,1", "Unknown", "Unknown", false},
      {"iPhone", "iPhone ?", "None", true},       {"", "Unknown", "None", false},
  };
  for (const Row& r : rows) {
    const KDDevice::Hardware h = KDDevice::classify(r.machine);
    // The machine string is streamed into each failure message so the failing row can be found.
    EXPECT_EQ(r.name, KDDevice::familyAndGenerationName(h.family, h.generation)) << r.machine;
    EXPECT_EQ(r.band, KDDevice::bandNameFor(h.band)) << r.machine;
    EXPECT_EQ(r.camera, h.hasCamera) << r.machine;
  }
}

// The parts after the first are joined into the fraction: "4.3.2" gives 4.32 and "10.2.1" gives
// 10.21. A non-numeric text gives 0.
TEST(KDDeviceTable, VersionTextsReadPartByPart) {
  const std::pair<const char*, float> rows[] = {{"4.3.2", 4.32f}, {"5.1", 5.1f}, {"10.0", 10.0f},
                                                {"10.2.1", 10.21f}, {"4", 4.0f}, {"x", 0.0f}};
  for (const auto& [text, value] : rows) EXPECT_FLOAT_EQ(value, KDDevice::versionNumber(text)) << text;
  // A positive result shows parts are compared as numbers; a plain text comparison would rank
  // "10.0" below "4.2".
  EXPECT_LT(0, platform::Device::compareVersions("10.0", "4.2"));
}

class KDDeviceTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox_;
};

// Records what isKeyboardDisplayed reports inside each callback. "?;" would mean the flag had not
// yet changed, so the expected "shown;hidden;" shows the flag is updated before the delegate is
// called.
class KeyboardWatcher : public KDDeviceDelegate {
 public:
  void keyboardWillShow(KDDevice* d) override { seen += d->isKeyboardDisplayed() ? "shown;" : "?;"; }
  void keyboardDidHide(KDDevice* d) override { seen += d->isKeyboardDisplayed() ? "?;" : "hidden;"; }
  std::string seen;
};

TEST_F(KDDeviceTest, SharedDeviceFollowsTheProfileAndTheKeyboard) {
  platform::Device::shared().setMachine("iPad2,3");
  platform::Device::shared().setSystemVersion("4.3.2");
  platform::Device::shared().setMultitaskingSupported(false);
  KDDevice* device = KDDevice::sharedInstance();
  // Drops any cached classification so the profile set just above is the one read.
  device->resetHardwareForTesting();
  EXPECT_EQ("iPad 2", device->familyAndGeneration());
  EXPECT_EQ("CDMA", device->bandName());
  EXPECT_TRUE(device->hasCamera());
  EXPECT_FALSE(device->hasRetina());
  EXPECT_FALSE(device->multitasking());
  EXPECT_FLOAT_EQ(4.32f, device->systemVersionNumber());
  platform::Device::shared().setMachine("iPhone3,1");
  EXPECT_EQ("iPad 2", device->familyAndGeneration());  // worked out once
  EXPECT_GT(device->totalMemory(), 0);
  EXPECT_TRUE(device->bootTime());
  platform::Device::shared().reset();

  KeyboardWatcher watcher;
  // The delegate is a raw pointer to a stack object, so it is cleared again before the watcher
  // goes out of scope.
  device->setDelegate(&watcher);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Posting on the default center reaches KDDevice's observer at once, since the flag is checked
  // straight after with no run-loop turn.
  center.post(platform::ui::kKeyboardWillShowNotification);
  EXPECT_TRUE(device->isKeyboardDisplayed());
  center.post(platform::ui::kKeyboardDidHideNotification);
  EXPECT_FALSE(device->isKeyboardDisplayed());
  device->setDelegate(nullptr);
  EXPECT_EQ("shown;hidden;", watcher.seen);
}

// md5 and sha1 come back as uppercase hex. sha256 and sha512 give 64 and 128 characters, two per
// byte. "none" returns the input unchanged. Names are case-sensitive, so "SHA1" yields an empty
// string.
TEST(KDKudosUtilsTest, DigestsAndBase64) {
  EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", KDKudosUtils::hashedStringWithAlgorithm("abc", "md5"));
  EXPECT_EQ("A9993E364706816ABA3E25717850C26C9CD0D89D", KDKudosUtils::hashedStringWithAlgorithm("abc", "sha1"));
  EXPECT_EQ(64u, KDKudosUtils::hashedStringWithAlgorithm("abc", "sha256").size());
  EXPECT_EQ(128u, KDKudosUtils::hashedStringWithAlgorithm("abc", "sha512").size());
  EXPECT_EQ("abc", KDKudosUtils::hashedStringWithAlgorithm("abc", "none"));
  EXPECT_EQ("", KDKudosUtils::hashedStringWithAlgorithm("abc", "SHA1"));

  const platform::Data bytes = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
  EXPECT_EQ("aGVsbG8gd29ybGQh", KDKudosUtils::base64Encoding(bytes));
  // The line length counts input bytes: each line holds 6 bytes encoded as 8 characters, and every
  // line ends in a newline, the last one included.
  EXPECT_EQ("aGVsbG8g\nd29ybGQh\n", KDKudosUtils::base64EncodingWithDataWithLineLength(bytes, 6));
  // Newline, '-' and '_' are skipped rather than decoded, since the result still equals the twelve
  // bytes.
  EXPECT_EQ(bytes, KDKudosUtils::dataWithBase64EncodedString("aGVs\nbG8g-d29y_bGQh"));
  // Decoding stops at the first '=', so the group after the padding is dropped.
  EXPECT_EQ((platform::Data{'h', 'e'}), KDKudosUtils::dataWithBase64EncodedString("aGU=bG8g"));
  // A trailing two-character group without padding still yields one byte.
  EXPECT_EQ((platform::Data{'h'}), KDKudosUtils::dataWithBase64EncodedString("aA"));

  EXPECT_FALSE(KDKudosUtils::macAddressAsString());  // no hardware address goes out
  EXPECT_EQ("", KDKudosUtils::advertisingIdentifierString());
  // Channels may be numbers or numeric strings and are divided by 255: 255 gives 1.0 and "51"
  // gives 0.2. A missing "b" gives 0. Alpha is taken as given, not divided.
  const auto c = KDKudosUtils::getUIColorFromParams(platform::Dictionary{{"r", 255}, {"g", "51"}, {"a", 0.5}});
  EXPECT_FLOAT_EQ(1.0f, c.red);
  EXPECT_FLOAT_EQ(0.2f, c.green);
  EXPECT_FLOAT_EQ(0.0f, c.blue);
  EXPECT_FLOAT_EQ(0.5f, c.alpha);
}

// --- The shared identifier ------------------------------------------------------

class SharedUDIDTest : public ::testing::Test {
 protected:
  // Slot names are kSlotPrefix followed by the index. isHex40 accepts only lowercase hex digits.
  static std::string slot(int i) { return KDSharedUDID::kSlotPrefix + std::to_string(i); }
  static bool isHex40(const std::string& s) {
    return s.size() == 40 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
  }
  platform::testutil::Sandbox sandbox_;
};

// With no slots present, the first call creates the identifier and writes it to slot 0 with that
// slot's name. It also keeps a local copy with a creation date in user defaults.
TEST_F(SharedUDIDTest, FirstApplicationMakesOneAndKeepsItInASlot) {
  platform::Error error;
  const std::string id = KDSharedUDID::valueWithError(&error);
  EXPECT_TRUE(isHex40(id)) << id;
  EXPECT_EQ(0, error.code);
  EXPECT_EQ("SharedUDID succesfully retrieved", error.userInfo["description"].asString());
  const platform::Dictionary onSlot = KDSharedUDID::_getDictFromPasteboard(slot(0));
  EXPECT_EQ(id, onSlot.find("SharedUDID")->asString());
  EXPECT_EQ(slot(0), onSlot.find("SharedUDID_slot")->asString());
  auto local = platform::UserDefaults::shared().dictionaryForKey("SharedUDID");
  ASSERT_TRUE(local);
  EXPECT_EQ(id, local->find("SharedUDID")->asString());
  EXPECT_TRUE(local->find("SharedUDID_createdTS")->isDate());

  // A second call in the same process is answered from the cache, as the description shows.
  EXPECT_EQ(id, KDSharedUDID::valueWithError(&error));
  EXPECT_EQ("SharedUDID in cache from first call", error.userInfo["description"].asString());

  // A later launch finds its own slot again instead of taking another.
  KDSharedUDID::resetForTesting();
  // After the cache is cleared the identifier is found again. Slot 1 must still not exist, since
  // withName with false does not create it.
  EXPECT_EQ(id, KDSharedUDID::value());
  EXPECT_FALSE(platform::Pasteboard::withName(slot(1), false));
}

// Slot values a, b, b give a majority of two for b.
TEST_F(SharedUDIDTest, MajorityOfTheSlotsWinsAndDisagreementIsReported) {
  const std::string a(40, 'a'), b(40, 'b');
  KDSharedUDID::_setDictForPasteboard(platform::Dictionary{{"SharedUDID", a}, {"SharedUDID_guuid", "app-1"}}, slot(0));
  KDSharedUDID::_setDictForPasteboard(platform::Dictionary{{"SharedUDID", b}, {"SharedUDID_guuid", "app-2"}}, slot(1));
  KDSharedUDID::_setDictForPasteboard(platform::Dictionary{{"SharedUDID", b}, {"SharedUDID_guuid", "app-3"}}, slot(2));
  // Anyone can write a pasteboard: garbage reads as an empty slot.
  platform::Pasteboard::withName(slot(3), true)->setDataForType(platform::Data{'{', 0, 1}, KDSharedUDID::kItemType);
  platform::Error error;
  EXPECT_EQ(b, KDSharedUDID::valueWithError(&error));
  EXPECT_EQ(0, error.code);
  EXPECT_EQ(b, KDSharedUDID::_getDictFromPasteboard(slot(3)).find("SharedUDID")->asString());  // the free slot

  // An application with its own stored value keeps it and reports the discrepancy.
  KDSharedUDID::resetForTesting();
  // The locally stored a disagrees with the slot majority b. It is still returned, with error code
  // 2.
  platform::UserDefaults::shared().setObject("SharedUDID", platform::Dictionary{{"SharedUDID", a}});
  EXPECT_EQ(a, KDSharedUDID::valueWithError(&error));
  EXPECT_EQ(2, error.code);
}

// A slot entry carrying this application's "app_guuid" and an opt-out date makes every read return
// forty zeros with code 1. The description must start with the given text, so find returns 0.
TEST_F(SharedUDIDTest, OptedOutApplicationGetsZeros) {
  platform::UserDefaults::shared().setString("app_guuid", "me");
  KDSharedUDID::_setDictForPasteboard(
      platform::Dictionary{{"SharedUDID", std::string(40, 'c')}, {"SharedUDID_guuid", "me"},
                           {"SharedUDID_optOutTS", platform::Date{1.3e9}}},
      slot(0));
  platform::Error error;
  EXPECT_EQ(std::string(40, '0'), KDSharedUDID::valueWithError(&error));
  EXPECT_EQ(1, error.code);
  EXPECT_EQ(0u, error.userInfo["description"].asString().find("Application with GUUID me is opted-out"));
  EXPECT_EQ(std::string(40, '0'), KDSharedUDID::value());
}

// --- Reachability ------------------------------------------------------------------

TEST(KDReachabilityTable, StatusFromFlags) {
  using namespace platform::net;
  // Keys are fixed names for the two shared targets and the dotted form for an address. An empty
  // host name gives null, and two objects for the same host compare equal.
  auto internet = KDReachability::reachabilityForInternetConnection();
  auto wifi = KDReachability::reachabilityForLocalWiFi();
  EXPECT_EQ("InternetConnection", internet->key());
  EXPECT_EQ("LocalWiFiConnection", wifi->key());
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x0A000102u);
  EXPECT_EQ("10.0.1.2", KDReachability::reachabilityWithAddress(a)->key());
  EXPECT_EQ(nullptr, KDReachability::reachabilityWithHostName(""));
  EXPECT_TRUE(KDReachability::reachabilityWithHostName("api.example.com")->isEqual(
      *KDReachability::reachabilityWithHostName("api.example.com")));

  // One-letter aliases keep the table rows short.
  const uint32_t R = kReachabilityReachable, T = kReachabilityTransientConnection, C = kReachabilityConnectionRequired,
                 D = kReachabilityIsDirect, L = kReachabilityIsLocalAddress, W = kReachabilityIsWWAN,
                 O = kReachabilityConnectionOnTraffic;
  struct Row {
    uint32_t flags;
    int32_t internet, wifi;
  };
  // Each row is flags, internet status, WiFi status; 2 and 1 match the via-WiFi and via-WWAN
  // queries in the notifier test. WiFi status needs the direct flag: R alone gives 2 for internet
  // but 0 for WiFi. R|O gives 0 while R|O|C gives 2.
  const Row rows[] = {
      {0, 0, 0},         {C, 0, 0},         {R, 2, 0},         {R | D, 2, 2},     {R | L | D, 2, 2},
      {R | W, 1, 0},     {R | W | D, 1, 2}, {R | T, 2, 0},     {R | T | C, 0, 0}, {R | C, 2, 0},
      {R | O, 0, 0},     {R | O | C, 2, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.internet, internet->networkStatusForFlags(r.flags)) << r.flags;
    EXPECT_EQ(r.wifi, wifi->networkStatusForFlags(r.flags)) << r.flags;
  }
}

TEST(KDReachabilityNotifier, PostsTheChangeOnTheStartingLoop) {
  using namespace platform::net;
  platform::testutil::Sandbox sandbox;
  uint32_t flags = kReachabilityReachable;
  // The probe reads flags by reference, so changing the variable changes what reachability
  // reports.
  setReachabilityProbe([&](const ReachabilityTarget&) { return std::optional<uint32_t>(flags); });
  auto probe = KDReachability::reachabilityForInternetConnection();
  // Reachable with no WWAN flag reads as WiFi.
  EXPECT_TRUE(probe->isReachableViaWiFi());
  const void* sender = nullptr;
  int posts = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      KDReachability::kReachabilityChangedNotification, nullptr, [&](const platform::Notification& n) {
        sender = n.sender;
        ++posts;
      });
  ASSERT_TRUE(probe->startNotifier());
  flags = kReachabilityReachable | kReachabilityIsWWAN | kReachabilityConnectionRequired |
          kReachabilityInterventionRequired;
  // The change is posted through the main run loop, which is drained until runOnce finds nothing
  // left to do.
  notifyReachabilityChanged();
  while (platform::RunLoop::main().runOnce()) {
  }
  EXPECT_EQ(1, posts);
  // The notification's sender is the probe object itself.
  EXPECT_EQ(probe.get(), sender);
  EXPECT_TRUE(probe->isReachableViaWWAN());
  EXPECT_TRUE(probe->isConnectionRequired());
  EXPECT_TRUE(probe->isInterventionRequired());
  EXPECT_FALSE(probe->isConnectionOnDemand());

  // After stopping, a change posts nothing, yet the queries below still read the probe's current
  // flags.
  probe->stopNotifier();
  flags = 0;
  notifyReachabilityChanged();
  while (platform::RunLoop::main().runOnce()) {
  }
  EXPECT_EQ(1, posts);
  EXPECT_FALSE(probe->isReachable());
  EXPECT_EQ(0u, probe->reachabilityFlags());
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  // The probe captures local variables by reference, so it must be removed before they go out of
  // scope.
  setReachabilityProbe(nullptr);
}

}  // namespace
