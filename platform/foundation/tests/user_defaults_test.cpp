/*
 * Tests for UserDefaults that open a store on a plist file in a fresh temporary folder, set
 * values, synchronize, then open a second store on the same path to check what reached the disk.
 * Writes go to a writer off the caller: synchronize hands pending changes over and returns the
 * outcome of the previous write, and waitUntilWritten blocks until the handed-over write ends. The
 * tests also cover registered defaults, typed conversions, values refused for having no
 * property-list form, damaged or oversized files moved aside, the shared store's location, and
 * setters on several threads.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/property_list.h"
#include "platform/testing/temp_dir.h"

using namespace platform;

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  // Path of the store file inside this test's temporary folder; passing another name gives a
  // separate store.
  std::string file(const std::string& name = "com.test.plist") { return (dir.path() / name).string(); }
  platform::testutil::TempDir dir;
};

}  // namespace

TEST_F(UserDefaultsTest, ValuesPersistAcrossAReopenedStore) {
  // 365 integers: 81492, then 1 to 364 with every multiple of 7 negated (7 becomes -7, 14 becomes
  // -14), so a long array of mixed signs must round-trip.
  Array save{Value(81492)};
  for (int i = 1; i < 365; ++i) save.push_back(Value(i % 7 == 0 ? -i : i));
  {
    UserDefaults d(file());
    d.setInteger("level", -3);
    d.setDouble("speed", 0.1);
    d.setFloat("f", 1.5f);
    d.setBool("sound", true);
    d.setString("userName", "Zo\xC3\xAB");
    d.setObject("Bowling3Dgamesave", Value(save));
    // Set and then removed before synchronize, so the key must not appear after the reopen.
    d.setObject("removed", Value(1));
    d.removeObject("removed");
    EXPECT_TRUE(d.synchronize());
  }
  UserDefaults d(file());
  EXPECT_EQ(-3, d.integerForKey("level"));
  // Exact equality: 0.1 must come back with no rounding lost on the way through the file.
  EXPECT_EQ(0.1, d.doubleForKey("speed"));
  EXPECT_EQ(1.5f, d.floatForKey("f"));
  EXPECT_TRUE(d.boolForKey("sound"));
  EXPECT_EQ("Zo\xC3\xAB", d.stringForKey("userName"));
  EXPECT_EQ(save, d.arrayForKey("Bowling3Dgamesave"));
  EXPECT_TRUE(d.objectForKey("removed").isNull());
  EXPECT_FALSE(d.stringForKey("missing").has_value());
  EXPECT_EQ(0, d.integerForKey("missing"));
}

// Each synchronize reports the previous write, not its own. The first returns true because nothing
// has failed yet; the second reports that failure and queues another write, which also fails;
// after the blocker is removed the third still reports the second failure while its own write
// succeeds; the fourth returns true. A failed write leaves its changes pending, so k=1 reaches the
// file in the end.
TEST_F(UserDefaultsTest, AFailedWriteIsReportedByTheNextSynchronizeAndItsChangesStayPending) {
  // A file where the store's folder should be: nothing can be written under it.
  const auto blocker = dir.path() / "blocker";
  // A regular file here makes the store's parent folder a file, so creating blocker/x.plist cannot
  // succeed.
  ASSERT_TRUE(files::writeAtomically(blocker, std::string_view("in the way")));
  const std::string path = (blocker / "x.plist").string();
  UserDefaults d(path);
  d.setInteger("k", 1);
  EXPECT_TRUE(d.synchronize()) << "handed to the writer";
  d.waitUntilWritten();
  EXPECT_FALSE(d.synchronize()) << "the write failed, and this one will too";
  d.waitUntilWritten();
  ASSERT_TRUE(files::removeRecursively(blocker));
  EXPECT_FALSE(d.synchronize()) << "still the last write's failure, but this one goes through";
  d.waitUntilWritten();
  EXPECT_TRUE(d.synchronize());
  // A fresh store on the same path reads the file, showing the retried write landed.
  EXPECT_EQ(1, UserDefaults(path).integerForKey("k"));
}

TEST_F(UserDefaultsTest, UnsavedChangesAreWrittenWhenTheStoreCloses) {
  { UserDefaults(file()).setInteger("x", 7); }
  EXPECT_EQ(7, UserDefaults(file()).integerForKey("x"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerButAreNeverWritten) {
  {
    UserDefaults d(file());
    // The registered values are counted by dictionaryRepresentation (2: volume and name) but go
    // only to readers of this store.
    d.registerDefaults({{"volume", Value(0.5)}, {"name", Value("Player")}});
    EXPECT_EQ(0.5, d.doubleForKey("volume"));
    d.setString("name", "Ann");
    EXPECT_EQ("Ann", d.stringForKey("name"));
    EXPECT_EQ(2u, d.dictionaryRepresentation().size());
    EXPECT_TRUE(d.synchronize());
  }
  auto stored = plist::readFile(file());
  ASSERT_TRUE(stored.has_value());
  // Only the key that was explicitly set is in the file; the registered volume is absent.
  EXPECT_EQ(Value(Dictionary{{"name", Value("Ann")}}), *stored);
  UserDefaults d(file());
  // A new store without the registration falls back to the type's zero.
  EXPECT_EQ(0.0, d.doubleForKey("volume"));
}

// "42abc" reads as 42 from its leading digits, "YES" is true, "0" is false, 3.75 truncates to 3
// and prints as "3.75", and UINT64_MAX prints in full as an unsigned decimal. Reading a number as
// an array gives nullopt.
TEST_F(UserDefaultsTest, TypedReadsConvertLikeThePlatform) {
  UserDefaults d(file());
  d.setString("n", "42abc");
  d.setString("yes", "YES");
  d.setString("zero", "0");
  d.setDouble("pi", 3.75);
  d.setObject("big", Value(static_cast<unsigned long long>(UINT64_MAX)));
  EXPECT_EQ(42, d.integerForKey("n"));
  EXPECT_TRUE(d.boolForKey("yes"));
  EXPECT_FALSE(d.boolForKey("zero"));
  EXPECT_EQ(3, d.integerForKey("pi"));
  EXPECT_EQ("3.75", d.stringForKey("pi"));
  EXPECT_EQ("18446744073709551615", d.stringForKey("big"));
  EXPECT_FALSE(d.arrayForKey("pi").has_value());
}

// An array holding a null and a string with a control byte cannot be written, so setting them
// stores nothing. The later synchronize still succeeds and the valid key reaches the file.
TEST_F(UserDefaultsTest, ValuesWithoutAPropertyListFormAreRefused) {
  UserDefaults d(file());
  d.setInteger("ok", 1);
  d.setObject("bad", Value(Array{Value(1), Value()}));
  d.setString("ctrl", "a\x01");
  EXPECT_TRUE(d.objectForKey("bad").isNull());
  EXPECT_TRUE(d.objectForKey("ctrl").isNull());
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(1, UserDefaults(file()).integerForKey("ok"));
}

// Each damaged file yields exactly one stderr line, an empty store, and a rename to the path plus
// ".corrupt-" and a number. Earlier loops leave .corrupt-1 and so on in place, so the store picks
// the next free number: the third case lands in .corrupt-3, matching n.
TEST_F(UserDefaultsTest, ADamagedFileIsMovedAsideNotOverwritten) {
  const std::string cases[] = {
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>score</key><integer>30",  // truncated
      "garbage \x01\x02",
      "<plist version=\"1.0\"><array/></plist>",  // not a dictionary
      // A date past what can be written back: taken in, it would make every later save fail.
      "<plist version=\"1.0\"><dict><key>when</key><date>350000000-01-01T00:00:00Z</date></dict></plist>",
  };
  int n = 0;
  for (const auto& bad : cases) {
    ++n;
    ASSERT_TRUE(files::writeAtomically(file(), bad));
    {
      ::testing::internal::CaptureStderr();
      UserDefaults d(file());
      std::string diag = ::testing::internal::GetCapturedStderr();
      // One newline means one diagnostic line for the whole open.
      EXPECT_EQ(1, std::count(diag.begin(), diag.end(), '\n')) << diag;
      EXPECT_TRUE(d.dictionaryRepresentation().empty());
      d.setInteger("fresh", n);
      EXPECT_TRUE(d.synchronize());
    }
    auto aside = file() + ".corrupt-" + std::to_string(n);
    EXPECT_EQ(bad, files::readText(aside)) << "earlier damaged copies are kept too";
    EXPECT_EQ(n, UserDefaults(file()).integerForKey("fresh"));
  }
  // A missing file is simply empty, with nothing to report.
  ::testing::internal::CaptureStderr();
  // A missing file must print nothing, unlike a damaged one.
  UserDefaults fresh(file("other.plist"));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(fresh.dictionaryRepresentation().empty());
}

// The first case is 300 << 20 = 314572800 bytes against the default cap. The second is the
// well-formed file's exact size against a cap one byte smaller, so a file even a single byte over
// the limit is refused.
TEST_F(UserDefaultsTest, AFileTooLargeToReadIsMovedAsideUnread) {
  // A well-formed store padded to 300 MB (sparse: no disk is used), and one
  // just over a small cap: neither is read, both are kept aside, with a message.
  const std::string good = "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer></dict></plist>";
  const struct {
    uintmax_t size;
    size_t cap;
  } cases[] = {{uintmax_t{300} << 20, UserDefaults::kMaxFileBytes}, {good.size(), good.size() - 1}};
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    ASSERT_TRUE(files::writeAtomically(file(), good));
    // resize_file pads with zero bytes; in the second case the size is unchanged.
    std::filesystem::resize_file(file(), c.size);
    ::testing::internal::CaptureStderr();
    {
      // The second argument overrides the size cap for this store only.
      UserDefaults d(file(), c.cap);
      EXPECT_TRUE(d.dictionaryRepresentation().empty());
      // No synchronize: closing the store writes "fresh" to a new file at the original path.
      d.setInteger("fresh", n);
    }
    const std::string diag = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, diag.find("too large")) << diag;
    const auto aside = file() + ".corrupt-" + std::to_string(n);
    // The aside copy keeps the full size, so the file was moved, not read and rewritten.
    EXPECT_EQ(std::filesystem::file_size(aside), c.size);
    EXPECT_EQ(n, UserDefaults(file()).integerForKey("fresh"));
  }
}

// The shared store lives at the data folder plus Library/Preferences/<CFBundleIdentifier>.plist,
// with the identifier read from the main bundle's Info.plist. resetShared is called after each
// change of data folder so that shared() builds a store on the new path.
TEST_F(UserDefaultsTest, StandardStoreLivesInTheDataFolderUnderTheBundleIdentifier) {
  platform::testutil::TempDir first, second, resources;
  ASSERT_TRUE(files::writeAtomically(resources.path() / "Info.plist",
                                     "<plist><dict><key>CFBundleIdentifier</key><string>com.test.bowl</string>"
                                     "</dict></plist>"));
  Bundle::setMainResourceDir(resources.path());
  files::setDataDir(first.path());
  UserDefaults::resetShared();
  UserDefaults::shared().setInteger("high", 300);
  EXPECT_TRUE(UserDefaults::shared().synchronize());
  EXPECT_EQ((first.path() / "Library/Preferences/com.test.bowl.plist").string(), UserDefaults::shared().path());
  UserDefaults::shared().waitUntilWritten();
  EXPECT_TRUE(files::exists(first.path() / "Library/Preferences/com.test.bowl.plist"));

  // Entering the background saves without an explicit synchronize.
  UserDefaults::shared().setInteger("games", 3);
  // The read on the next line has no waitUntilWritten, so posting this notification must finish
  // the write before it returns.
  NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification);
  EXPECT_EQ(3, UserDefaults(UserDefaults::shared().path()).integerForKey("games"));

  files::setDataDir(second.path());
  UserDefaults::resetShared();
  EXPECT_EQ(0, UserDefaults::shared().integerForKey("high"));  // another data folder, another store

  files::setDataDir(first.path());
  UserDefaults::resetShared();
  EXPECT_EQ(300, UserDefaults::shared().integerForKey("high"));
  UserDefaults::resetShared();
  // Drops the shared store and points the bundle back at the fixture's folder so later tests do
  // not see com.test.bowl.
  Bundle::setMainResourceDir(dir.path());
}

// Four threads each set 200 distinct keys, 800 in all, and synchronize at i = 0, 50, 100 and 150
// while the others keep setting. The final count shows no key was lost between hand-overs to the
// writer.
TEST_F(UserDefaultsTest, ConcurrentWritersDoNotLoseKeys) {
  UserDefaults d(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 200; ++i) {
        d.setInteger("k" + std::to_string(t) + "-" + std::to_string(i), i);
        if (i % 50 == 0) d.synchronize();
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(800u, UserDefaults(file()).dictionaryRepresentation().size());
}
