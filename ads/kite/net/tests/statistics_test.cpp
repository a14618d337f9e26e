// Named timings and usage statistics: measuring, the request parameters, and
// what survives a relaunch (a reboot, too) or a kill in the background.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/KiteTimingManager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::Value;

class KiteStatisticsTest : public ::testing::Test {
 protected:
  platform::VirtualClock& clock() { return *clock_; }
  void advance(double s) { clock_->advance(s); }

  // The process ends (everything it had saved stays on disk) and a new one
  // starts; with `reboot` the monotonic clock starts again from zero.
  void relaunch(bool reboot, double gone = 30) {
    // The shared statistics object is released first so the next sharedStatistics() call builds a
    // new one, which loads from disk.
    KiteStatistics::releaseSharedStatistics();
    // Dropping the in-memory store makes the next access read the file, as a new process would.
    platform::UserDefaults::resetShared();
    // The wall time always moves on by `gone`. With a reboot the monotonic reading restarts at 0;
    // otherwise it also moves on by `gone`. For example, wall 1000, mono 200, gone 30 gives 1030
    // and 230, or 1030 and 0 after a reboot.
    const double wall = clock_->wallSeconds() + gone;
    const double mono = reboot ? 0 : clock_->monotonicSeconds() + gone;
    // The new clock is built from the wall-minus-monotonic offset and then given its monotonic
    // reading, so its wall time comes out at `wall`.
    clock_ = std::make_shared<platform::VirtualClock>(wall - mono);
    clock_->setMonotonic(mono);
    // Installing the clock makes the code under test read it from now on.
    platform::Clock::install(clock_);
  }
  // The process is killed: nothing runs on the way out.
  void kill() {
    // What the store holds in memory is lost; only the file remains.
    platform::UserDefaults::resetShared();
  }

  platform::testutil::Sandbox sandbox_;
  // sandbox_ is declared first, so it already exists when clock_ is initialized from it; members
  // initialize in declaration order.
  std::shared_ptr<platform::VirtualClock> clock_ = sandbox_.sharedClock();
};

TEST_F(KiteStatisticsTest, TimingMeasuresOnlyBetweenStartAndEnd) {
  auto t = KiteTiming::initWithCategory(std::string("prl"));
  // A category is required; without one there is no timing.
  EXPECT_FALSE(KiteTiming::initWithCategory(std::nullopt));
  // Ending a timing that never started changes nothing.
  t->end();  // before start: nothing
  EXPECT_FALSE(t->isActive());
  EXPECT_EQ(t->elapsedMilliseconds(), 0u);
  t->start();
  advance(1.25);
  EXPECT_TRUE(t->isActive());
  // While a timing runs, elapsed time is read live from the clock: 1.25 s gives 1250.
  EXPECT_EQ(t->elapsedMilliseconds(), 1250u);
  advance(0.5);
  t->end();
  advance(10);
  // end() freezes the total at 1.25 + 0.5 s = 1750 ms, so the 10 s after it are not counted.
  EXPECT_EQ(t->elapsedMillisecondsString(), "1750");
  t->reset();
  EXPECT_EQ(t->elapsedMilliseconds(), 0u);

  EXPECT_FALSE(t->dictionaryRepresentation().contains("userData"));
  EXPECT_TRUE(t->keysAndValues().empty());
  t->setValueForKey(Value("x"), "pai");
  // An empty Value stores nothing, so only "pai" is counted.
  t->setValueForKey(Value(), "pit");
  EXPECT_EQ(t->keysAndValues().size(), 1u);
  EXPECT_EQ(t->valueForKey("pai").string(), "x");
}

// Timings are kept as elapsed time: a reboot between launches (the clock
// starts again from zero) leaves them whole, never negative.
TEST_F(KiteStatisticsTest, TimingsSurviveARelaunchAndAReboot) {
  {
    // The manager's name picks its stored key; "shared" is saved as "kite_timing_shared", as
    // written below.
    KiteTimingManager m("shared");
    auto ended = m.addTimingWithCategory("prl");
    ended->start();
    advance(2);
    ended->end();
    m.addTimingWithCategory("plpd")->start();
    m.addTimingWithCategory("ptime")->start();
    advance(3);  // plpd has run 3 s
  }
  relaunch(true, 30);
  {
    KiteTimingManager m("shared");
    EXPECT_FALSE(m.timingForCategory("ptime"));  // session only
    ASSERT_TRUE(m.timingForCategory("prl"));
    // A timing that had ended comes back ended, with its 2 s intact.
    EXPECT_EQ(m.timingForCategory("prl")->elapsedMilliseconds(), 2000u);
    EXPECT_FALSE(m.timingForCategory("prl")->isActive());
    auto dwell = m.timingForCategory("plpd");
    ASSERT_TRUE(dwell);
    // A timing that was running comes back still running.
    EXPECT_TRUE(dwell->isActive());
    EXPECT_EQ(dwell->elapsedMilliseconds(), 33000u);  // 3 s, then 30 s while gone
    advance(1);
    EXPECT_EQ(dwell->elapsedMilliseconds(), 34000u);
  }
  // Stored values that make no sense come back as zero, never negative.
  platform::UserDefaults::shared().setObject(
      "kite_timing_shared",
      Value(platform::Dictionary{{"prl", Value(platform::Dictionary{{"category", Value("prl")},
                                                                  {"state", Value(2)},
                                                                  {"elapsed", Value(-50.0)}})},
                                 {"bad", Value("not a timing")}}));
  // A new manager reads whatever the store holds at construction.
  KiteTimingManager m("shared");
  ASSERT_TRUE(m.timingForCategory("prl"));
  EXPECT_EQ(m.timingForCategory("prl")->elapsedMilliseconds(), 0u);
  // An entry that is not a dictionary is skipped.
  EXPECT_FALSE(m.timingForCategory("bad"));
}

TEST_F(KiteStatisticsTest, StoreKeepsTypedValuesAndLeavesSessionNamesOut) {
  // A core named "shared" saves under "kite_stats_shared".
  KiteStatisticsCore core("shared");
  // setStringForKey ignores a value that is not a string, and setNumberForKey ignores a string
  // even when it looks like a number.
  core.setStringForKey(Value(3), "s");
  EXPECT_FALSE(core.contains("s"));
  core.setStringForKey(Value("v"), "s");
  core.setNumberForKey(Value("7"), "n");
  EXPECT_FALSE(core.contains("n"));
  // Adding to a missing key starts from 0 and returns the new total: 0+2=2, then 2+3=5.
  EXPECT_EQ(core.addValueNumberForKey(2, "n"), 2);
  EXPECT_EQ(core.addValueNumberForKey(3, "n"), 5);
  // An empty value is not appended, so the key is never created.
  core.appendValueArrayForKey(Value(), "a");
  EXPECT_FALSE(core.contains("a"));
  core.appendValueArrayForKey(Value("1"), "a");
  core.appendValueArrayForKey(Value("2"), "a");
  EXPECT_EQ(core.arrayForKey("a").count(), 2u);
  core.appendValueArrayForKey(Value("x"), "n");  // a number blocks it
  EXPECT_EQ(core.numberForKey("n").asInt(), 5);
  core.setNumberForKey(Value(4), "preqs");
  // synchronize() writes the core to user defaults. "preqs" is kept out of that file, while "s" is
  // saved.
  core.synchronize();
  const auto saved = platform::UserDefaults::shared().dictionaryForKey("kite_stats_shared");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->contains("preqs"));
  EXPECT_EQ(saved->get("s").string(), "v");
}

TEST_F(KiteStatisticsTest, ParametersReportTimingsOnceAndCountersWhileNotZero) {
  KiteStatistics& stats = KiteStatistics::sharedStatistics();
  // The ad-request count starts at -1, so the first increment returns 0. At 0 it is still left out
  // of the parameters; it only shows after a second increment.
  EXPECT_EQ(stats.incrementAdRequestCount(), 0);
  stats.startTimingNamed("ptime");
  stats.startTimingNamed("prl");
  advance(0.25);
  stats.endTimingNamed("prl");
  stats.incrementPageNavigationCount();
  stats.setBreakOutToSafari();

  const platform::Dictionary first = stats.parameters();
  EXPECT_EQ(first.get("session_id").string(), std::to_string(stats.sessionId()));
  // A timing that has ended is reported in milliseconds as text: 0.25 s gives "250".
  EXPECT_EQ(first.get("prl").string(), "250");
  EXPECT_TRUE(first.contains("ptime"));
  EXPECT_FALSE(first.contains("preqs"));  // 0 is left out
  // toar is reported even at 0, unlike preqs.
  EXPECT_EQ(first.get("toar").asInt(), 0);
  EXPECT_EQ(first.get("plpnc").asInt(), 1);
  EXPECT_EQ(first.get("pcbo").asInt(), 1);

  stats.incrementAdRequestCount();
  stats.incrementOfflineAdRequestCount();
  const platform::Dictionary second = stats.parameters();
  // The exact key list shows that prl, plpnc and pcbo are reported only once. ptime, still
  // running, stays, toar is now 1, and preqs appears at 1.
  EXPECT_EQ(second.keys(), (std::vector<std::string>{"session_id", "ptime", "toar", "preqs"}));
  EXPECT_EQ(second.get("preqs").asInt(), 1);
  EXPECT_EQ(second.get("toar").asInt(), 1);
}

TEST_F(KiteStatisticsTest, ClickUrlsAreCountedAndDecorated) {
  // Only hosts under this click domain get the click signal appended.
  platform::Settings::shared().set(kKiteClickDomainSetting, ".click.test");
  KiteStatistics& stats = KiteStatistics::sharedStatistics();
  stats.setClickSignal("sig");
  // Non-http schemes come back unchanged and are not counted as clicks.
  for (const char* unchanged : {"about:blank", "kmsg://close", "adkite:open?x=1"}) {
    EXPECT_EQ(stats.urlForClick(std::string(unchanged)), unchanged);
  }
  EXPECT_FALSE(stats.core().contains("pcc"));
  EXPECT_FALSE(stats.isTimingClick());

  // A host under the click domain gets "&sig" appended and counts as a click.
  EXPECT_EQ(stats.urlForClick(std::string("http://ads.click.test/c?ai=AB12&x=1")),
            "http://ads.click.test/c?ai=AB12&x=1&sig");
  // Another host is left unchanged but still counted, so the count reaches 2.
  EXPECT_EQ(stats.urlForClick(std::string("http://elsewhere.test/c?ai=9")), "http://elsewhere.test/c?ai=9");
  EXPECT_EQ(stats.core().numberForKey("pcc").asInt(), 2);
  EXPECT_TRUE(stats.isTimingClick());

  // A third click replaces the ad id, so "pai" becomes CD34.
  stats.urlForClick(std::string("http://ads.click.test/c?ai=CD34"));
  // The ticket comes from the third and fourth pieces of the tracking URL's path: "imp/T-77".
  stats.addClickTrackingURL(std::string("http://t.test/track/imp/T-77/x"));
  stats.setClickBackgroundedApp();
  advance(4);
  const platform::Dictionary p = stats.parameters();
  EXPECT_EQ(p.get("pai").string(), "CD34");
  EXPECT_EQ(p.get("pit").string(), "imp/T-77");
  // pcl is measured from the last click: 4 s after it gives 4000.
  EXPECT_EQ(p.get("pcl").asInt(), 4000);  // time since the click, as a number
  EXPECT_EQ(p.get("pcc").asInt(), 3);
  EXPECT_FALSE(stats.core().contains("pclb"));
}

TEST_F(KiteStatisticsTest, MediationAttemptTimings) {
  KiteStatistics& stats = KiteStatistics::sharedStatistics();
  // With no adapter timed there is no parameter at all.
  EXPECT_FALSE(stats.adapterExitCodesParameter());
  stats.startTimingAdapter();
  advance(0.3);
  stats.endTimingAdapterWithExitCode(1);
  stats.startTimingAdapter();
  advance(0.05);
  stats.endTimingAdapterWithExitCode(2);
  // Each start/end pair appends its exit code and its duration in ms, joined by commas in order:
  // 0.3 s gives 300 and 0.05 s gives 50.
  EXPECT_EQ(stats.adapterExitCodesParameter(), "1,2");
  EXPECT_EQ(stats.adapterDurationsParameter(), "300,50");
  stats.resetTimingAdapters();
  EXPECT_FALSE(stats.adapterDurationsParameter());
}

// Counters and timings come back at the next launch; the session ones start
// over. Entering the background saves them, so a process killed there keeps them.
TEST_F(KiteStatisticsTest, StatisticsSurviveARelaunchAndAKillInTheBackground) {
  {
    KiteStatistics& stats = KiteStatistics::sharedStatistics();
    stats.incrementAdRequestCount();
    stats.incrementAdRequestCount();
    stats.incrementClickCount();
    stats.startTimingNamed("plpd");
    stats.startTimingNamed("ptime");
    advance(2);
  }
  // The session id is read before the relaunch; the new process must get a different one.
  const uint64_t firstSession = KiteStatistics::sharedStatistics().sessionId();
  relaunch(true);
  {
    KiteStatistics& stats = KiteStatistics::sharedStatistics();
    EXPECT_NE(stats.sessionId(), firstSession);
    // The ad-request count is session-only, so it is back at -1 despite the two increments.
    EXPECT_EQ(stats.adRequestCount(), -1);
    // The click count, by contrast, was kept on disk.
    EXPECT_EQ(stats.core().numberForKey("pcc").asInt(), 1);
    EXPECT_FALSE(stats.timingNamed("ptime"));
    ASSERT_TRUE(stats.timingNamed("plpd"));
    // plpd had run 2 s and relaunch() defaults to 30 s gone, which gives 32000 even across a
    // reboot.
    EXPECT_EQ(stats.timingNamed("plpd")->elapsedMilliseconds(), 32000u);

    stats.incrementClickCount();
    stats.endTimingNamed("plpd");
    // Entering the background saves both the counters and the timings to the file.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidEnterBackgroundNotification);
    stats.incrementClickCount();  // after the save: lost with the process
  }
  // Killing the process keeps only the file, so the reads below show what the background save
  // wrote: 2 clicks, not 3.
  kill();
  const auto saved = platform::UserDefaults::shared().dictionaryForKey("kite_stats_shared");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get("pcc").asInt(), 2);
  const auto timings = platform::UserDefaults::shared().dictionaryForKey("kite_timing_shared");
  ASSERT_TRUE(timings);
  EXPECT_TRUE(timings->contains("plpd"));
}

}  // namespace
