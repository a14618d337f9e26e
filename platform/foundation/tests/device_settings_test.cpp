/*
 * Exercises Settings lookup, the Device profile, and the locale and time-zone reads. All of them
 * take their values from process-wide sources: environment variables, the shared Settings, the
 * data folder and /proc/meminfo. Each test that changes one of these sources puts it back so later
 * tests see the defaults. Device::reset rereads its profile from the shared Settings and from the
 * machine, which is why the tests change those sources first and call reset after.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/foundation/device.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/testing/temp_dir.h"

using namespace platform;

// An explicit set or command-line value comes first, then a BOWLING_-prefixed environment
// variable, then the default.
TEST(Settings, CommandLineOverEnvironmentOverDefaults) {
  Settings s;
  s.setDefault("server-url", "http://default");
  s.setDefault("seed", "7");
  EXPECT_EQ("http://default", s.get("server-url"));
  setenv("BOWLING_SERVER_URL", "http://env", 1);
  EXPECT_EQ("http://env", s.get("server-url"));
  // An option splits at its first '=', so the '=' inside the URL stays in the value. A bare
  // --headless reads as true. Non-option arguments, including --=x with its empty name, come back
  // in order.
  const char* argv[] = {"bowling", "--server-url=http://cli:8080/x?a=b", "--headless", "game.dat", "--seed=42", "--=x"};
  EXPECT_EQ((std::vector<std::string>{"game.dat", "--=x"}), s.parseCommandLine(6, argv));
  EXPECT_EQ("http://cli:8080/x?a=b", s.get("server-url"));
  EXPECT_TRUE(s.getBool("headless"));
  EXPECT_EQ(42, s.getInt("seed"));
  s.set("seed", "4x2");
  // getInt needs the whole text to be a number, so "4x2" gives the fallback.
  EXPECT_EQ(-1, s.getInt("seed", -1));
  s.set("rate", "0.25");
  EXPECT_EQ(0.25, s.getDouble("rate"));
  EXPECT_FALSE(s.find("missing").has_value());
  EXPECT_EQ("fallback", s.get("missing", "fallback"));
  // unset drops only the explicit value, so the environment value shows through again.
  s.unset("server-url");
  EXPECT_EQ("http://env", s.get("server-url"));
  unsetenv("BOWLING_SERVER_URL");
  // reset clears the defaults as well.
  s.reset();
  EXPECT_FALSE(s.find("server-url").has_value());
  // The environment name is BOWLING_ followed by the key in capitals, with dashes turned into
  // underscores.
  EXPECT_EQ("BOWLING_DATA_DIR", Settings::environmentName("data-dir"));
}

TEST(Device, DefaultProfileAndSettableVersion) {
  Device d;
  EXPECT_EQ("iPhone", d.model());
  EXPECT_EQ("4.2", d.systemVersion());
  EXPECT_EQ(UserInterfaceIdiom::Phone, d.userInterfaceIdiom());
  EXPECT_EQ(320, d.screenWidth());
  EXPECT_EQ(480, d.screenHeight());
  EXPECT_EQ(1, d.screenScale());
  EXPECT_TRUE(d.isMultitaskingSupported());
  struct Case {
    const char* have;
    const char* want;
    bool atLeast;
  } cases[] = {{"4.2", "4.0", true}, {"4.2", "4.2.0", true}, {"4.2", "4.10", false},
               {"3.2", "4.0", false}, {"5.0", "4.2", true}, {"3.1.3", "3.2", false}};
  // Versions compare part by part as numbers. So 4.2 satisfies 4.2.0, but 4.2 does not satisfy
  // 4.10, because 10 is above 2 as a number.
  for (const auto& c : cases) {
    d.setSystemVersion(c.have);
    EXPECT_EQ(c.atLeast, d.systemVersionAtLeast(c.want)) << c.have << " vs " << c.want;
  }
  // reset reads system-version and idiom ("pad" gives Pad) from the shared Settings. Both are
  // unset afterwards so other Device instances keep the default profile.
  Settings::shared().set("system-version", "3.0");
  Settings::shared().set("idiom", "pad");
  d.reset();
  EXPECT_EQ("3.0", d.systemVersion());
  EXPECT_EQ(UserInterfaceIdiom::Pad, d.userInterfaceIdiom());
  Settings::shared().unset("system-version");
  Settings::shared().unset("idiom");
}

TEST(Device, OrientationIsPostedOnlyWhileNotificationsAreOn) {
  Device d;
  std::vector<const void*> senders;
  auto& center = NotificationCenter::defaultCenter();
  auto token = center.addObserver(kDeviceOrientationDidChangeNotification, nullptr,
                                  [&](const Notification& n) { senders.push_back(n.sender); });
  // The value is stored, but it reads as 0 until notifications are on.
  d.setOrientation(3);
  EXPECT_EQ(0, d.orientation());  // unknown while off
  EXPECT_TRUE(senders.empty());
  d.beginGeneratingDeviceOrientationNotifications();
  d.beginGeneratingDeviceOrientationNotifications();
  EXPECT_EQ(3, d.orientation());
  d.setOrientation(3);  // no change, no notification
  d.setOrientation(1);
  // Only the change to 1 was posted, and the device itself is the sender.
  EXPECT_EQ(std::vector<const void*>{&d}, senders);
  d.endGeneratingDeviceOrientationNotifications();  // still on: begins nest
  d.setOrientation(4);
  EXPECT_EQ(2u, senders.size());
  d.endGeneratingDeviceOrientationNotifications();
  d.endGeneratingDeviceOrientationNotifications();  // one too many is ignored
  EXPECT_FALSE(d.isGeneratingDeviceOrientationNotifications());
  d.setOrientation(2);
  EXPECT_EQ(2u, senders.size());
  center.removeObserver(token);
}

// Memory and clock come from the machine; a test may set others.
TEST(Device, MemoryAndClockAreTheMachines) {
  Device d;
  // The first line of /proc/meminfo gives MemTotal in KiB, and the device reports bytes, hence the
  // factor of 1024.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long kib = 0;
  ASSERT_TRUE(meminfo >> key >> kib);
  ASSERT_EQ("MemTotal:", key);
  EXPECT_EQ(kib * 1024, d.physicalMemory());
  d.setPhysicalMemory(512ull << 20);
  d.setCpuFrequency(800000000);
  EXPECT_EQ(512ull << 20, d.physicalMemory());
  EXPECT_EQ(800000000u, d.cpuFrequency());
  // reset drops both overrides and reads the machine again.
  d.reset();
  EXPECT_EQ(kib * 1024, d.physicalMemory());
}

TEST(Device, InstallIdentifierIsMadeOncePerDataFolder) {
  platform::testutil::TempDir a, b;
  // The identifier is kept per data folder in Library/install-identifier, followed by a newline.
  // Repeated calls return it unchanged, and a new folder gets a new one.
  files::setDataDir(a.path());
  std::string first = Device::installIdentifier();
  EXPECT_EQ(36u, first.size());
  EXPECT_EQ('4', first[14]);
  EXPECT_EQ(first, Device::installIdentifier());
  EXPECT_EQ(first + "\n", files::readText(a.path() / "Library/install-identifier"));
  files::setDataDir(b.path());
  std::string second = Device::installIdentifier();
  EXPECT_NE(first, second);
  // A damaged file is replaced, not handed out.
  platform::testutil::TempDir c;
  // Text that lacks the identifier's length and shape is overwritten with a fresh identifier.
  ASSERT_TRUE(files::writeAtomically(c.path() / "Library/install-identifier", std::string_view("00:11:22:33")));
  files::setDataDir(c.path());
  std::string third = Device::installIdentifier();
  EXPECT_EQ(36u, third.size());
  EXPECT_EQ(third + "\n", files::readText(c.path() / "Library/install-identifier"));
}

TEST(Locale, IdentifierAndTimeZoneComeFromTheEnvironment) {
  // LC_ALL, LANG and TZ are saved here and restored at the end, because the cases overwrite them.
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto lcAll = saved("LC_ALL"), lang = saved("LANG"), tz = saved("TZ");
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", "de_DE"}, {nullptr, "fr_FR@euro", "fr_FR"}, {"pt_BR.UTF-8", "de_DE", "pt_BR"},
      {"", "it_IT", "it_IT"},            {nullptr, "C", "en_US"},          {nullptr, "POSIX", "en_US"},
      {nullptr, nullptr, "en_US"},       {"C.UTF-8", nullptr, "en_US"},
  };
  // LC_ALL wins unless it is empty. The part after '.' or '@' is dropped. C, POSIX, C.UTF-8 and no
  // value at all give en_US.
  for (const Case& c : cases) {
    c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
    c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
    EXPECT_EQ(c.expected, currentLocaleIdentifier()) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
  }
  // A leading ':' in TZ is stripped from the name.
  setenv("TZ", ":Europe/Paris", 1);
  EXPECT_EQ("Europe/Paris", localTimeZoneName());
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ("America/New_York", localTimeZoneName());
  unsetenv("TZ");
  // With TZ unset, a name still comes from the system.
  EXPECT_FALSE(localTimeZoneName().empty());

  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    v ? setenv(name, v->c_str(), 1) : unsetenv(name);
  };
  restore("LC_ALL", lcAll);
  restore("LANG", lang);
  restore("TZ", tz);
}
