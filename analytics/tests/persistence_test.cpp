#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "analytics/TallyFileCache.h"
#include "analytics/tests/analytics_fixture.h"
#include "analytics/TallyAnalytics.h"
#include "analytics/TallyEvent.h"
#include "analytics/TallyHTTPEater.h"
#include "analytics/TallySession.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/testing/wait.h"

using analytics_test::AnalyticsFixture;
namespace fs = std::filesystem;

namespace {

class PersistenceTest : public AnalyticsFixture {
 protected:
  void SetUp() override {
    AnalyticsFixture::SetUp();
    transport_->status = 500;  // start-up uploads deliver nothing: saved sessions stay
  }
  std::vector<peers::AnalyticsPeer::Session> saved() {
    std::vector<TallySessionItem> items;
    for (auto& r : TallySession::savedSessions()) items.emplace_back(r);
    return parse(TallySession::dataForSessions(items, false, false, false, false)).sessions;
  }
  // What is left beside a file after it was moved aside.
  static std::vector<std::string> asideOf(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& name : platform::files::list(p.parent_path()))
      if (name.starts_with(p.filename().string() + ".unreadable-")) out.push_back(name);
    return out;
  }
  // A new launch of the program: the process state goes, the files stay.
  void relaunch() {
    waitForUploads();
    TallyAnalytics::resetForTesting();
  }
};

TEST_F(PersistenceTest, ACrashedSessionIsRecoveredAtTheNextLaunch) {
  TallyAnalytics::startSession("K");
  auto before = TallySession::currentSession();
  TallyAnalytics::logEventTimed("PLAY_CLASSIC", true);
  clock_->advance(3);
  TallyAnalytics::logErrorMessageError("E7", "lost", platform::Error{"Domain", 4, {}});  // writes the session
  relaunch();  // no end, no save: the process died

  clock_->advance(60);
  TallyAnalytics::startSession("K");
  auto sessions = saved();
  ASSERT_EQ(1u, sessions.size());
  EXPECT_EQ(static_cast<int64_t>(before->startTime().secondsSince1970 * 1000), sessions[0].startTime);
  ASSERT_EQ(1u, sessions[0].events.size());
  EXPECT_EQ("PLAY_CLASSIC", sessions[0].events[0].name);
  ASSERT_EQ(1u, sessions[0].errors.size());
  EXPECT_EQ("E7", sessions[0].errors[0].errorId);
  // The new session is the archived one now.
  auto archived = TallySession::readArchivedCurrentSession();
  ASSERT_TRUE(archived);
  EXPECT_EQ(TallySession::currentSession()->startTime(), archived->startTime());
}

// A session ending when the saved list cannot be written (here its place is
// held by a folder that cannot be moved aside) is not lost: its archived copy
// stays, as it ended, and the next launch finds it.
TEST_F(PersistenceTest, ASessionTheSavedListCannotTakeIsFoundAtTheNextLaunch) {
  TallyAnalytics::startSession("K");
  waitForUploads();
  const auto first = TallySession::currentSession();
  TallyAnalytics::logEvent("BOWLED");  // in no file until the session is written again
  clock_->advance(5);
  const fs::path sessions = TallySession::sessionsFilePath();
  fs::path aside = sessions;
  aside += ".unreadable-" + std::to_string(static_cast<long long>(clock_->wallSeconds() * 1000.0));
  fs::create_directories(sessions / "in the way");
  fs::create_directories(aside / "in the way");
  post("UIApplicationWillTerminateNotification");
  EXPECT_FALSE(TallySession::currentSession());
  EXPECT_TRUE(platform::files::exists(TallySession::currentSessionFilePath()));

  relaunch();
  fs::remove_all(sessions);
  fs::remove_all(aside);
  clock_->advance(60);
  TallyAnalytics::startSession("K");
  const auto kept = saved();
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ(static_cast<int64_t>(first->startTime().secondsSince1970 * 1000), kept[0].startTime);
  EXPECT_EQ(5000, kept[0].length);
  ASSERT_EQ(1u, kept[0].events.size());
  EXPECT_EQ("BOWLED", kept[0].events[0].name);
}

TEST_F(PersistenceTest, UnreadableFilesAreMovedAsideAndNothingElseIsLost) {
  TallyAnalytics::startSession("K");
  post("UIApplicationWillResignActiveNotification");
  clock_->advance(11);
  post("UIApplicationDidBecomeActiveNotification");  // the first session is saved
  ASSERT_EQ(1u, saved().size());
  const fs::path sessions = TallySession::sessionsFilePath();
  const fs::path current = TallySession::currentSessionFilePath();
  const std::string garbage = "<plist><dict><key>$archive</key><string>keyed</string>";
  struct Case {
    fs::path file;
    std::string text;
  } cases[] = {
      {sessions, garbage},
      {sessions, "<plist><array/></plist>"},
      {current, garbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " holding " + c.text);
    relaunch();
    for (const auto& name : asideOf(c.file)) fs::remove(c.file.parent_path() / name);
    ASSERT_TRUE(platform::files::writeAtomically(c.file, std::string_view(c.text)));
    clock_->advance(1);
    TallyAnalytics::startSession("K");
    waitForUploads();  // the start-up upload reads the saved sessions
    // The damaged file is kept for a person to look at, not overwritten.
    const auto aside = asideOf(c.file);
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(c.text, *platform::files::readText(c.file.parent_path() / aside[0]));
    // Sessions from here on are kept as before.
    post("UIApplicationWillTerminateNotification");
    EXPECT_FALSE(saved().empty());
    EXPECT_TRUE(platform::files::exists(sessions));
  }
}

TEST_F(PersistenceTest, OnlyTheNewestFilesSetAsideAreKept) {
  TallyAnalytics::startSession("K");  // the file's name follows the key
  const fs::path sessions = TallySession::sessionsFilePath();
  std::vector<std::string> texts;
  for (int launch = 0; launch < 6; ++launch) {
    relaunch();
    texts.push_back("<plist>damaged at launch " + std::to_string(launch));
    ASSERT_TRUE(platform::files::writeAtomically(sessions, std::string_view(texts.back())));
    clock_->advance(1);
    TallyAnalytics::startSession("K");
    waitForUploads();
  }
  auto aside = asideOf(sessions);
  std::sort(aside.begin(), aside.end());
  ASSERT_EQ(3u, aside.size());
  for (size_t i = 0; i < aside.size(); ++i)
    EXPECT_EQ(texts[texts.size() - 3 + i], *platform::files::readText(sessions.parent_path() / aside[i]));
}

TEST_F(PersistenceTest, DamagedRecordsInAValidArchiveAreSetAsideAndTheRestGoOut) {
  TallySession::createActiveTallySession("K");
  auto rich = std::make_shared<TallySession>("K", "rich");
  rich->recordEventWithParametersTimed("PLAY_CLASSIC", platform::Dictionary{{"lane", platform::Value("2")}}, true);
  rich->recordErrorMessageExceptionString(std::string("E1"), std::string("it broke"), std::string("detail"));
  rich->setUserID(std::string("player"));
  rich->setAge(30);
  rich->setGender("f");
  clock_->advance(2);
  rich->setEndTime(tallyNow());
  const platform::Data good1 = *rich->data();
  const platform::Data good2 = *std::make_shared<TallySession>("K", "plain")->data();
  ASSERT_TRUE(TallySession::checkSessionRecord(good1));
  ASSERT_TRUE(TallySession::checkSessionRecord(good2));
  // The plain record with another application version in place of its own ("plain").
  auto withVersion = [&](const std::string& version) {
    platform::Data d(good2.begin(), good2.begin() + 2);
    d.push_back(static_cast<uint8_t>(version.size() >> 8));
    d.push_back(static_cast<uint8_t>(version.size() & 0xFF));
    d.insert(d.end(), version.begin(), version.end());
    d.insert(d.end(), good2.begin() + 2 + 2 + 5, good2.end());
    return d;
  };
  ASSERT_EQ(good2, withVersion("plain"));
  platform::Data truncated(good1.begin(), good1.end() - 1);
  platform::Data trailing = good2;
  trailing.push_back(0);
  const platform::Array list = {platform::Value(good1),
                                platform::Value(truncated),
                                platform::Value(trailing),
                                platform::Value(withVersion(std::string(256, 'v'))),
                                platform::Value(withVersion("\xff\xfe")),
                                platform::Value("not a record"),
                                platform::Value(good2)};
  platform::KeyedArchiver archive("TallySavedSessions");
  archive.encodeObject("sessions", platform::Value(list));
  ASSERT_TRUE(archive.writeToFile(TallySession::sessionsFilePath()));

  ::testing::internal::CaptureStderr();
  const auto loaded = TallySession::savedSessions();
  const std::string diag = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<platform::Data>{good1, good2}), loaded);
  EXPECT_EQ(1, std::count(diag.begin(), diag.end(), '\n')) << diag;
  EXPECT_NE(std::string::npos, diag.find("5 damaged session record(s)")) << diag;
  // Kept for a person to look at; the list itself now holds the good ones only.
  fs::path aside = TallySession::sessionsFilePath();
  aside += ".damaged";
  auto kept = platform::KeyedUnarchiver::fromFile(aside);
  ASSERT_TRUE(kept);
  EXPECT_EQ(5u, kept->decodeObject("records").count());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loaded, TallySession::savedSessions());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // And the report of what is left is one the collector takes.
  const auto sessions = saved();
  ASSERT_EQ(2u, sessions.size());
  EXPECT_EQ("rich", sessions[0].appVersion);
}

TEST_F(PersistenceTest, SavedSessionsKeepTheNewestUpToTheLimit) {
  TallySession::createActiveTallySession("K");
  std::vector<int64_t> starts;
  for (int i = 0; i < 51; ++i) {
    clock_->advance(1);
    auto s = std::make_shared<TallySession>("K", std::to_string(i));
    starts.push_back(static_cast<int64_t>(s->startTime().secondsSince1970 * 1000));
    TallySession::addToSavedSessions(s);
  }
  auto kept = saved();
  ASSERT_EQ(50u, kept.size());
  EXPECT_EQ("1", kept.front().appVersion);
  EXPECT_EQ("50", kept.back().appVersion);

  TallyAnalytics::setMaxSessionsSaved(10);
  TallySession::addToSavedSessions(std::make_shared<TallySession>("K", "last"));
  kept = saved();
  ASSERT_EQ(10u, kept.size());
  EXPECT_EQ("42", kept.front().appVersion);
  EXPECT_EQ("last", kept.back().appVersion);
}

TEST_F(PersistenceTest, ArchivedSessionRoundTripsAndNewerVersionsAreRefused) {
  auto s = TallySession::createActiveTallySession("K");
  s->recordEventWithParametersTimed("A", platform::Dictionary{{"p", platform::Value("v")}}, true);
  s->setUserID("u");
  s->setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(-12.34567, 1, 2, 2);
  // No end, pause or age yet: archived without those keys, read back unset.
  auto back = TallySession::readArchivedCurrentSession();
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->endTime());
  EXPECT_FALSE(back->pauseTime());
  EXPECT_FALSE(back->age());
  EXPECT_EQ(1, back->serializationVersion());
  EXPECT_EQ("u", back->userID());
  EXPECT_DOUBLE_EQ(-12.345, back->latitude());
  ASSERT_EQ(1u, back->eventLog().size());
  EXPECT_EQ("v", back->eventLog()[0].parameters()->get("p").asString());
  EXPECT_EQ(s->startTime(), back->startTime());  // to the fraction of a second

  platform::KeyedArchiver newer("TallySession");
  newer.encodeInt32("serializationVersion", 2);
  newer.encodeDate("startTime", platform::Date{1});
  EXPECT_FALSE(TallySession::initWithCoder(*platform::KeyedUnarchiver::fromValue(newer.toValue())));
}

// The image cache stored in the file cache comes back at the next start with
// its ids and their order of use; what does not name its own image is left out.
TEST_F(PersistenceTest, StoredImageCacheComesBackWithItsOrderOfUse) {
  TallyFileCache* files = TallyFileCache::createInstanceWithApiKeyAgentVersion("K", "78");
  auto store = [&](const platform::Value& archived) {
    ASSERT_TRUE(files->savePrefix(archived, TallyImageCache::kArchivePrefix, false));
  };
  auto ids = [](TallyImageCache* c) {
    auto v = c->storedIds();
    std::sort(v.begin(), v.end());
    return v;
  };
  files->remove(TallyImageCache::kArchivePrefix, false);
  TallyImageCache* images = TallyImageCache::recreateInstanceWithFileCache(files);
  EXPECT_TRUE(images->storedIds().empty());
  for (int64_t id : {7, 8, 9}) images->saveImageId(platform::Value(platform::Data{1, 2, uint8_t(id)}), id);
  ASSERT_TRUE(images->get(7));  // 8 is now the least recently used
  images->setCacheUpdateTimestamp(1234);
  platform::KeyedArchiver coder("TallyImageCache");
  images->encodeWithCoder(coder);
  store(coder.toValue());

  images = TallyImageCache::recreateInstanceWithFileCache(files);
  EXPECT_EQ((std::vector<int64_t>{7, 8, 9}), ids(images));
  EXPECT_EQ(1234, images->cacheUpdateTimestamp());
  EXPECT_EQ(TallyImageCache::kMaxImageCached, images->maxImageCached());
  EXPECT_EQ(platform::Value(platform::Data{1, 2, 9}), images->get(9).value_or(platform::Value()));

  // A smaller limit is kept and the order of use decides what goes first.
  platform::KeyedArchiver small("TallyImageCache");
  small.encodeObject("index", platform::Value(platform::Dictionary{{"7", "tallyImage7"}, {"8", "tallyImage8"}}));
  small.encodeInt32("maxImageCached", 2);
  small.encodeObject("lru", platform::Value(platform::Array{platform::Value(8), platform::Value(7)}));
  store(small.toValue());
  images = TallyImageCache::recreateInstanceWithFileCache(files);
  images->saveImageId(platform::Value("ten"), 10);
  EXPECT_EQ((std::vector<int64_t>{7, 10}), ids(images));

  // Damaged entries: another file named, an id that is no number, a repeat,
  // and a limit beyond the agent's own.
  platform::KeyedArchiver damaged("TallyImageCache");
  damaged.encodeObject("index", platform::Value(platform::Dictionary{{"3", "tallyImage3"},
                                                                    {"4", "imageCache"},
                                                                    {"x", "tallyImagex"},
                                                                    {"5", platform::Value(5)}}));
  damaged.encodeInt32("maxImageCached", 1000000);
  damaged.encodeObject("lru", platform::Value(platform::Array{platform::Value(4), platform::Value(3),
                                                              platform::Value(3), platform::Value("a")}));
  store(damaged.toValue());
  images = TallyImageCache::recreateInstanceWithFileCache(files);
  EXPECT_EQ((std::vector<int64_t>{3}), ids(images));
  EXPECT_EQ(TallyImageCache::kMaxImageCached, images->maxImageCached());

  // Something that is no archive at all: an empty cache.
  store(platform::Value("not an archive"));
  EXPECT_TRUE(TallyImageCache::recreateInstanceWithFileCache(files)->storedIds().empty());
}

// What a launch leaves for the next is found by name: the key's checksum
// and the agent version, in hidden files.
TEST_F(PersistenceTest, StoredFilesKeepTheirNames) {
  TallySession::createActiveTallySession("K");  // the names follow the key
  EXPECT_EQ("78", TallyAnalytics::getTallyAgentVersion());
  const fs::path dir = TallySession::filePathDirectory();
  const struct {
    fs::path path;
    const char* name;
  } cases[] = {
      {TallySession::sessionsFilePath(), ".tallyStored856455061_78.archive"},
      {TallySession::currentSessionFilePath(), ".tallyCurrent856455061_78.archive"},
      {TallySession::sessionSentFilePath(), ".tallySent856455061_78.archive"},
      {TallySession::initialTimestampFilePath(), ".initialTimestamp856455061.archive"},
      {TallySession::adStateCallbacksFilePath(), ".tallyAdStateCallbacks856455061_78.archive"},
  };
  for (const auto& c : cases) EXPECT_EQ(dir / c.name, c.path);
}

TEST_F(PersistenceTest, FolderFollowsTheSystemVersionAndTheFirstRunTimeStays) {
  struct Case {
    const char* version;
    fs::path folder;
  } cases[] = {{"5.0", platform::files::cachesDir()}, {"5.0.1", platform::files::documentsDir()}};
  for (const auto& c : cases) {
    platform::Device::shared().setSystemVersion(c.version);
    TallyUtil::resetForTesting();
    EXPECT_EQ(c.folder, TallySession::filePathDirectory());
  }
  const platform::Date first = TallySession::initialTimestamp();
  clock_->advance(100);
  relaunch();
  EXPECT_EQ(first, TallySession::initialTimestamp());
}

}  // namespace

namespace {

class AdStateTest : public AnalyticsFixture {};

TEST_F(AdStateTest, ATransportThatThrowsFailsItsRequestOnEveryThreadAndNothingIsLost) {
  struct Throwing : TallyTransport {
    std::atomic<int> calls{0};
    TallyHTTPResponse send(const TallyHTTPRequest&) override {
      ++calls;
      throw std::runtime_error("the socket went away");
    }
  };
  auto throwing = std::make_shared<Throwing>();
  TallyHTTPEater::setTransport(throwing);
  using platform::testutil::waitUntil;
  // The ad state notification's own thread: kept to be tried again.
  TallySession::asyncNotifyAdStateCompleted("http://ads.test/shown");
  ASSERT_TRUE(waitUntil([] { return TallySession::savedAdStateCallbacks().size() == 1; }));
  EXPECT_EQ(1, TallySession::savedAdStateCallbacks()[0].get("attempts").asInt());
  // The fire-and-forget form's thread.
  TallyHTTPEater::sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView("GET", "http://ads.test/x", {}, {}, 5, true);
  ASSERT_TRUE(waitUntil([&] { return throwing->calls >= 2; }));
  // An upload thread: the saved sessions wait for the next upload.
  TallySession::createActiveTallySession("K");
  TallySession::addToSavedSessions(std::make_shared<TallySession>("K", "one"));
  const size_t saved = TallySession::savedSessions().size();
  TallyAnalytics::startSession("K");
  ASSERT_TRUE(waitUntil([&] { return throwing->calls >= 3 && TallyAnalytics::uploadsInFlight() == 0; }));
  EXPECT_GE(TallySession::savedSessions().size(), saved);
  TallyHTTPEater::setTransport(transport_);
}

TEST_F(AdStateTest, SavedCallbacksAreTriedFiveAtATimeAndDroppedAfterFiveFailures) {
  transport_->status = 503;
  std::vector<platform::Dictionary> seven;
  for (int i = 0; i < 7; ++i)
    seven.push_back(platform::Dictionary{{"url", platform::Value("http://ads.test/" + std::to_string(i))},
                                         {"attempts", platform::Value(i == 0 ? 4 : 0)}});
  TallySession::setSavedAdStateCallbacks(seven);
  TallySession::resetAdStateCallbacksForTesting();  // read back from the file

  TallySession::sendSavedAdStateCallbacks();
  const auto sent = transport_->taken();
  ASSERT_EQ(5u, sent.size());
  EXPECT_EQ("GET", sent[0].method);
  EXPECT_EQ("http://ads.test/0", sent[0].url);
  const auto left = TallySession::savedAdStateCallbacks();
  // The two not tried yet, then the failed ones with one more attempt; the
  // one with four failed attempts failed a fifth time and is gone.
  ASSERT_EQ(6u, left.size());
  EXPECT_EQ("http://ads.test/5", left[0].get("url").asString());
  EXPECT_EQ("http://ads.test/1", left[2].get("url").asString());
  EXPECT_EQ(1, left[2].get("attempts").asInt());
  TallySession::resetAdStateCallbacksForTesting();
  EXPECT_EQ(6u, TallySession::savedAdStateCallbacks().size());  // and so does the file

  transport_->status = 200;
  TallySession::sendSavedAdStateCallbacks();
  EXPECT_EQ(1u, TallySession::savedAdStateCallbacks().size());

  // At most 100 are kept, the oldest going first.
  for (int i = 0; i < 100; ++i)
    TallySession::addToSavedAdStateCallbacks(
        platform::Dictionary{{"url", platform::Value("http://ads.test/n" + std::to_string(i))}, {"attempts", platform::Value(0)}});
  const auto kept = TallySession::savedAdStateCallbacks();
  ASSERT_EQ(100u, kept.size());
  EXPECT_EQ("http://ads.test/n0", kept.front().get("url").asString());
  EXPECT_EQ("http://ads.test/n99", kept.back().get("url").asString());
}

}  // namespace
