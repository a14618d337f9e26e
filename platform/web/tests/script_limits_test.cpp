// The limits of one run of script hold whatever the script makes the engine
// do: collecting garbage (of deep object graphs too), the program quitting.
// Time is a clock the test drives: each reading of it moves it on by a step.
// (How long collecting a chain a million objects deep takes is bench_web's.)

#include <gtest/gtest.h>

#include <duktape.h>

#include <atomic>
#include <string>

#include "platform/runloop/run_loop.h"
#include "platform/web/limits.h"
#include "platform/web/script_context.h"

namespace {

using platform::web::ScriptContext;
using platform::web::ScriptLimits;
using Outcome = ScriptContext::Outcome;

std::atomic<double> gNow{1000};
std::atomic<double> gStep{0};
std::atomic<int> gReadings{0};

double steppingClock() {
  ++gReadings;
  return gNow.fetch_add(gStep.load()) + gStep.load();
}

class ScriptLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::resetMainForTesting();
    gStep = 0;
    ScriptContext::setClockForTesting(steppingClock);
  }
  void TearDown() override {
    ScriptContext::setClockForTesting(nullptr);
    platform::RunLoop::resetMainForTesting();
  }
  // Readings of the clock from here on move it by `step` seconds each.
  static void stepEachReading(double step) {
    gStep = step;
    gReadings = 0;
  }
};

// A long chain of objects, its head kept: each object is 256 levels past the
// last one the collector reached by recursion.
constexpr const char* kDeepChain =
    "var root = {}, p = root; for (var i = 0; i < 50000; i++) { p.a = {}; p = p.a; } p = null;";
// As many objects side by side, as a page's elements sit in their parent.
constexpr const char* kWideHeap = "var root = []; for (var i = 0; i < 50000; i++) root.push({n: i});";

// A run whose time goes by in the collector ends at its limit as one that
// spends it in script does. Building the heap takes no time on this clock;
// the collections that follow are a handful of instructions of script.
TEST_F(ScriptLimitsTest, TheCollectorsWorkCountsAgainstTheTimeLimit) {
  for (const char* heap : {kDeepChain, kWideHeap}) {
    ScriptContext context({0.1, platform::web::kScriptHeapBytes, 0}, nullptr);
    ASSERT_EQ(context.evaluate(heap).outcome, Outcome::Ok) << heap;
    stepEachReading(0.01);
    const auto r = context.evaluate("for (var k = 0; k < 20; k++) Duktape.gc(); 'collected'");
    EXPECT_EQ(r.outcome, Outcome::TimeLimit) << heap << ": " << r.value;
    // It stopped at its limit, not after every collection asked for.
    EXPECT_LT(gReadings.load(), 20 * 3) << heap;
    stepEachReading(0);
  }
}

// A run past its heap limit is ending: it collects nothing more (ten
// collections of a full heap for each allocation refused would hold the page
// there for seconds). What it left unreachable goes at the next run's collection.
TEST_F(ScriptLimitsTest, ARunPastItsLimitDoesNotCollect) {
  ScriptContext context({5, 8u << 20, 0}, nullptr);
  ASSERT_EQ(context
                .evaluate("var phase = 0, finalizedIn = -1;"
                          "var g = {}; g.self = g; Duktape.fin(g, function () { finalizedIn = phase; });")
                .outcome,
            Outcome::Ok);
  // The cycle is collected only by a full collection, not by reference counts.
  const auto r = context.evaluate("Duktape.gc(); g = null; phase = 1; 'x'.repeat(16 << 20)");
  EXPECT_EQ(r.outcome, Outcome::HeapLimit) << r.message;
  EXPECT_EQ(context.evaluate("phase = 2; Duktape.gc(); finalizedIn").value, "2");
}

// Quitting stops a script that is running and any that starts after, at the
// next check of its time; a page's generous limit does not hold the quit.
TEST_F(ScriptLimitsTest, QuittingStopsPageScripts) {
  stepEachReading(0.001);
  ScriptContext context({10, platform::web::kScriptHeapBytes, 0, 10}, nullptr);
  duk_context* ctx = context.duk();
  duk_push_c_function(
      ctx,
      [](duk_context*) -> duk_ret_t {
        platform::noteQuitRequested();
        return 0;
      },
      0);
  duk_put_global_string(ctx, "quit");
  auto r = context.evaluate("var n = 0; for (;;) { if (++n == 1000) quit(); }");
  EXPECT_EQ(r.outcome, Outcome::TimeLimit);
  EXPECT_NE(r.message.find("quitting"), std::string::npos) << r.message;
  // Stopped within a few readings of the quit, far from its ten seconds.
  EXPECT_LT(gReadings.load(), 100);
  gReadings = 0;
  r = context.evaluate("for (;;) {}");
  EXPECT_NE(r.message.find("quitting"), std::string::npos) << r.message;
  EXPECT_LT(gReadings.load(), 5);
}

}  // namespace
