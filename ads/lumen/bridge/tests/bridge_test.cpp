// The polled command bridge: the command grammar, the handler tables (the
// only way a page reaches native code), the callback templates, the polling
// cadence, statements held while a page loads, and silence toward pages the
// bridge did not load.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/controller/LMController.h"
#include "platform/foundation/device.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/web/web_view.h"

namespace {

using platform::RunLoop;
using Args = LMCommandHandler::Arguments;

// A handler whose commands note what they were given.
class Recorder final : public LMCommandHandler {
 public:
  Recorder() : LMCommandHandler("BridgeTest") {
    for (const char* selector : {"bridge_note:", "bridge_note:and:", "bridge_ping", "sqlExecute:callback:"})
      registerCommand(selector, [this, selector](const Args& a) { calls.push_back({selector, a}); });
  }
  struct Call {
    std::string selector;
    Args arguments;
  };
  std::vector<Call> calls;
};

std::string describe(const Args& args) {
  std::string out;
  for (const auto& v : args) out += (v.isString() ? "s:" + v.string() : "n:" + LMCommandHandler::numberDescription(v.asDouble())) + "|";
  return out;
}

TEST(LumenCommandGrammar, ReadsCommandsAsATableOfCases) {
  struct Case {
    const char* text;
    const char* selector;  // nullptr: no command
    const char* values;
  };
  const Case cases[] = {
      {"bridge_stopSoundEffects;", "bridge_stopSoundEffects", ""},
      {"resetLogContents", "resetLogContents", ""},
      {"a:\"abc\" b:yes c:NO d:12.5 e:abc;", "a:b:c:d:e:", "s:abc|n:1|n:0|n:12.5|n:0|"},
      {"sqlExecute:\"x\" callback:\"f(%s)\";", "sqlExecute:callback:", "s:x|s:f(%s)|"},
      // Quoted values hold blanks and colons.
      {"a:\"b c: d\";", "a:", "s:b c: d|"},
      // A blank inside a keyword stays in it.
      {"a:\"v\" y b:\"w\"", "a:y b:", "s:v|s:w|"},
      // Leading blanks are skipped; blanks before a colon dropped.
      {"   a :  \"v\"", "a:", "s:v|"},
      {"a:TRUE b:False c:-3 d:+.5 e:1e3", "a:b:c:d:e:", "n:1|n:0|n:-3|n:0.5|n:1000|"},
      // No hexadecimal, no named numbers.
      {"a:0x10 b:inf c:nan", "a:b:c:", "n:0|n:0|n:0|"},
      // The last value may stay open: its first and last characters go.
      {"a:\"abc", "a:", "s:ab|"},
      {"a:\"\"", "a:", "s:|"},
      {"", nullptr, ""},
      {";", nullptr, ""},
      {"   ", nullptr, ""},
      // A lone double quote is no value.
      {"a:\"", nullptr, ""},
      {"a:1 b:\"", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto command = LMJavascriptBridge::parseCommandString(c.text);
    if (!c.selector) {
      EXPECT_FALSE(command);
      continue;
    }
    ASSERT_TRUE(command);
    EXPECT_EQ(command->selector, c.selector);
    EXPECT_EQ(describe(command->arguments), c.values);
  }
}

TEST(LumenCallbackTemplate, FillsOnlyThePlaceholdersOfItsResultAsText) {
  using T = LMCallbackTemplate;
  struct Case {
    const char* tmpl;
    std::vector<T::Value> values;
    const char* filled;  // nullptr: refused
  };
  const Case cases[] = {
      {"f(%d)", {T::intValue(0)}, "f(0)"},
      {"f(%i, 100%%)", {T::intValue(-3)}, "f(-3, 100%)"},
      {"g(%qi)", {T::int64Value(7)}, "g(7)"},
      {"g(%lld)", {T::int64Value(-9000000000LL)}, "g(-9000000000)"},
      {"g(%s)", {T::textValue("\"ab\"")}, "g(\"ab\")"},
      {"g(%@)", {T::textValue("x")}, "g(x)"},
      // Text is not read as a format in turn.
      {"g(%s)", {T::textValue("%s%n%x")}, "g(%s%n%x)"},
      {"b(%f,%f)", {T::doubleValue(320), T::doubleValue(48)}, "b(320.000000,48.000000)"},
      {"b(%.1f,%g)", {T::doubleValue(1.25), T::doubleValue(48)}, "b(1.2,48)"},
      {"no placeholder", {T::intValue(1)}, "no placeholder"},
      // Refused: other conversions, too many placeholders, the wrong kind.
      {"f(%x)", {T::intValue(1)}, nullptr},
      {"f(%n)", {T::intValue(1)}, nullptr},
      {"f(%d %d)", {T::intValue(1)}, nullptr},
      {"f(%s)", {T::intValue(1)}, nullptr},
      {"f(%d)", {T::textValue("x")}, nullptr},
      {"f(%10d)", {T::intValue(1)}, nullptr},
      {"f(%.999f)", {T::doubleValue(1)}, nullptr},
      {"f(%", {T::intValue(1)}, nullptr},
      {"f(%*d)", {T::intValue(1)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    const auto filled = T::fill(c.tmpl, c.values);
    if (!c.filled) {
      EXPECT_FALSE(filled);
    } else {
      ASSERT_TRUE(filled);
      EXPECT_EQ(*filled, c.filled);
    }
  }
}

class LumenBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_shared<platform::web::WebView>();
    bridge = std::make_unique<LMJavascriptBridge>(0, view, recorder);
  }
  void TearDown() override {
    bridge.reset();
    LMController::resetForTesting();
  }
  void settle() {
    ASSERT_TRUE(platform::testutil::settle([] { return true; }));
  }
  // Loads a page with `script` and waits for the load to end.
  void load(const std::string& script, const std::string& onload = "") {
    bridge->loadJavascriptStringExecuteBaseURL(script, onload, kBase);
    settle();
    ASSERT_FALSE(bridge->isLoading());
  }
  // Moves the clock on and lets due timers fire.
  void tick(double seconds) {
    sandbox.clock().advance(seconds);
    settle();
  }
  std::string eval(const std::string& script) { return view->evaluate(script); }

  static constexpr const char* kBase = "file:///lumen/Content//";
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<platform::web::WebView> view;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<LMJavascriptBridge> bridge;
};

TEST_F(LumenBridgeTest, GeneratedPageObjectsSendTheirCommandsToTheirHandler) {
  load("");
  eval("BridgeTest.note('a b: c'); BridgeTest.noteAnd('x', 2); BridgeTest.ping();");
  tick(0.5);
  tick(0.5);
  tick(0.5);
  ASSERT_EQ(recorder->calls.size(), 3u);
  EXPECT_EQ(recorder->calls[0].selector, "bridge_note:");
  EXPECT_EQ(describe(recorder->calls[0].arguments), "s:a b: c|");
  EXPECT_EQ(describe(recorder->calls[1].arguments), "s:x|s:2|");  // generated functions quote every value
  EXPECT_EQ(recorder->calls[2].selector, "bridge_ping");
  // Only "bridge_" commands get page functions.
  EXPECT_EQ(eval("typeof BridgeTest.sqlExecuteCallback"), "undefined");
  EXPECT_EQ(eval("UserInfo.getHostVersion()"), "3.2.1");
  EXPECT_EQ(eval("g_capabilities.join()"), "accel,audio");
}

TEST_F(LumenBridgeTest, OnlyTabledCommandsWithTheirArityRunEverythingElseIsDroppedAndLogged) {
  load("");
  struct Case {
    const char* command;
    bool runs;
  };
  const Case cases[] = {
      {"bridge_note:\"x\";", true},
      {"bridge_note:\"x\" and:\"y\";", true},
      {"bridge_note:\"x\" and:\"y\" more:\"z\";", false},  // no such selector
      {"bridge_note;", false},                             // bare name of a one-value command
      {"halt;", false},                                    // the bridge's own methods are not commands
      {"restartPolling;", false},
      {"dealloc;", false},
      {"resetLogContents;", false},
      {"bridge_ping:\"x\";", false},
      {"a:\";", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const size_t calls = recorder->calls.size();
    const size_t dropped = bridge->droppedCommandCount();
    EXPECT_EQ(bridge->executeCocoaCommand(c.command), c.runs);
    EXPECT_EQ(recorder->calls.size(), calls + (c.runs ? 1 : 0));
    EXPECT_EQ(bridge->droppedCommandCount(), dropped + (c.runs ? 0 : 1));
  }
  EXPECT_TRUE(bridge->isPolling());  // "halt" did nothing
}

TEST_F(LumenBridgeTest, PollsOneCommandATickInBackgroundModeAndAllInForeground) {
  load("");
  EXPECT_DOUBLE_EQ(bridge->pollingTimerInterval(), 0.5);
  eval("sendCommand('bridge_ping;'); sendCommand('bridge_ping;'); sendCommand('bridge_ping;');");
  tick(0.5);
  EXPECT_EQ(recorder->calls.size(), 1u);
  tick(0.5);
  tick(0.5);
  EXPECT_EQ(recorder->calls.size(), 3u);

  // The controller's mode picks how many a tick takes; the bridge's own its interval.
  LMController::sharedController().setExecMode(1);
  bridge->handleExecModeUpdate(1);
  EXPECT_NEAR(bridge->pollingTimerInterval(), 1.0 / 15, 1e-9);
  eval("sendCommand('bridge_note:\"a\";'); sendCommand('bridge_note:\"b\";'); sendCommand('bridge_ping;');");
  tick(1.0 / 15);
  ASSERT_EQ(recorder->calls.size(), 6u);
  EXPECT_EQ(describe(recorder->calls[3].arguments), "s:a|");
  EXPECT_EQ(describe(recorder->calls[4].arguments), "s:b|");
  EXPECT_EQ(bridge->execMode(), 1);

  bridge->handleExecModeUpdate(7);  // no such mode: nothing changes
  EXPECT_EQ(bridge->execMode(), 1);
  EXPECT_NEAR(bridge->pollingTimerInterval(), 1.0 / 15, 1e-9);
}

TEST_F(LumenBridgeTest, DefaultIntervalsByDeviceAndMode) {
  EXPECT_DOUBLE_EQ(LMJavascriptBridge::defaultPollingInterval(0), 0.5);
  EXPECT_DOUBLE_EQ(LMJavascriptBridge::defaultPollingInterval(1), 1.0 / 15);
  platform::Device::shared().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  EXPECT_DOUBLE_EQ(LMJavascriptBridge::defaultPollingInterval(0), 1.0 / 30);
  EXPECT_DOUBLE_EQ(LMJavascriptBridge::defaultPollingInterval(1), 1.0 / 30);
  platform::Device::shared().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
}

TEST_F(LumenBridgeTest, IntervalsFromThePageAndTheOverrideKeepTheirBounds) {
  load("");
  struct Case {
    const char* page;
    double interval;
  };
  for (const auto& c : {Case{"Bridge.setPollingInterval(0.01)", 1.0 / 30}, Case{"Bridge.setPollingInterval(2)", 2.0}}) {
    SCOPED_TRACE(c.page);
    eval(c.page);
    tick(bridge->pollingTimerInterval());
    EXPECT_NEAR(bridge->pollingTimerInterval(), c.interval, 1e-9);
  }
  // The override is taken from 1/30 s to 1 s, both included; outside them
  // the one before stays (there is none at first).
  struct Override {
    double asked;
    std::optional<double> after;
  };
  for (const auto& o : {Override{2.0, std::nullopt}, Override{0.01, std::nullopt}, Override{1.0001, std::nullopt},
                        Override{1.0, 1.0}, Override{1.0 / 30, 1.0 / 30}, Override{1.0 / 30 - 1e-6, 1.0 / 30},
                        Override{1.5, 1.0 / 30}, Override{0.25, 0.25}}) {
    SCOPED_TRACE(o.asked);
    bridge->setPollingIntervalOverride(o.asked);
    EXPECT_EQ(bridge->pollingIntervalOverride(), o.after);
    if (o.after) {
      EXPECT_DOUBLE_EQ(bridge->pollingTimerInterval(), *o.after);
    }
  }
  bridge->handleExecModeUpdate(1);
  EXPECT_DOUBLE_EQ(bridge->pollingTimerInterval(), 0.25);
  EXPECT_EQ(bridge->execMode(), 0);  // kept while an override stands
  load("");                          // a new load keeps it too
  EXPECT_DOUBLE_EQ(bridge->pollingTimerInterval(), 0.25);
}

TEST_F(LumenBridgeTest, StatementsWaitWhileThePageLoadsAndANewLoadDropsThem) {
  bridge->loadJavascriptStringExecuteBaseURL("var seen = [];", "seen.push('onload')", kBase);
  bridge->sendJavascriptCommand("seen.push('first')");
  bridge->sendJavascriptCommand("seen.push('second')");
  bridge->sendJavascriptCommand("throw 1");  // swallowed by the page
  EXPECT_EQ(bridge->pendingCommandCount(), 3u);
  EXPECT_FALSE(bridge->isPolling() && bridge->showsOwnDocument());
  settle();
  EXPECT_EQ(eval("seen.join()"), "onload,first,second");
  EXPECT_EQ(bridge->pendingCommandCount(), 0u);
  EXPECT_TRUE(bridge->isLMJSLoaded());

  bridge->loadJavascriptStringExecuteBaseURL("var seen = [];", "", kBase);
  bridge->sendJavascriptCommand("seen.push('lost')");
  bridge->loadJavascriptStringExecuteBaseURL("var seen = ['again'];", "", kBase);
  settle();
  EXPECT_EQ(eval("seen.join()"), "again");
}

TEST_F(LumenBridgeTest, APageTheBridgeDidNotLoadIsNeitherPolledNorSpokenTo) {
  load("var seen = [];");
  // A link inside the page takes the view elsewhere (the in-ad browser's case).
  view->loadHTMLStringBaseURL(
      "<script>var seen=[]; var g_commandQueue=['bridge_ping;']; function commandList(){return g_commandQueue.shift();}"
      "function isLMJSLoaded(){return true;}</script>",
      "http://elsewhere.example/");
  settle();
  EXPECT_FALSE(bridge->showsOwnDocument());
  EXPECT_FALSE(bridge->isLMJSLoaded());
  tick(0.5);
  tick(0.5);
  EXPECT_TRUE(recorder->calls.empty());
  bridge->sendJavascriptCommand("seen.push('x')");
  EXPECT_EQ(eval("seen.length"), "0");

  load("var seen = [];");
  bridge->sendJavascriptCommand("seen.push('x')");
  EXPECT_EQ(eval("seen.length"), "1");
}

TEST_F(LumenBridgeTest, AFailingCommandEndsItsBatchAndTheNextTickPollsAgain) {
  recorder->calls.clear();
  class Thrower final : public LMCommandHandler {
   public:
    Thrower() : LMCommandHandler("BridgeThrow") {
      registerCommand("bridge_fail", [](const Args&) { throw std::runtime_error("no"); });
    }
  };
  bridge->addCommandHandler(std::make_shared<Thrower>());
  load("");
  LMController::sharedController().setExecMode(1);
  eval("sendCommand('bridge_fail;'); sendCommand('bridge_ping;');");
  tick(0.5);
  EXPECT_TRUE(recorder->calls.empty());
  eval("sendCommand('bridge_ping;');");
  tick(0.5);
  EXPECT_EQ(recorder->calls.size(), 1u);
}

size_t linesWith(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++n;
  return n;
}

TEST_F(LumenBridgeTest, APageFloodIsHeldToItsBoundsInItsQueueEachPollWhatWaitsForItAndItsLog) {
  load("");
  LMController::sharedController().setExecMode(1);
  const size_t cap = LMJavascriptBridge::kMaxPageQueuedCommands;
  const size_t perPoll = LMJavascriptBridge::kMaxCommandsPerPoll;

  // The page's own queue holds its bound and reports what it refused on the next poll.
  eval("for (var i = 0; i < 2000; i++) BridgeTest.ping();");
  EXPECT_EQ(eval("g_commandQueue.length"), std::to_string(cap));
  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge->poll(), static_cast<int>(cap) + 1);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(recorder->calls.size(), cap);
  EXPECT_EQ(linesWith(log, "1500 commands refused"), 1u) << log;

  // A page that answers the poll itself is held to the bound here.
  eval("commandList = function() { var a = []; for (var i = 0; i < 3000; i++) a.push('bridge_ping;');"
       " return a.join('\\n'); };");
  recorder->calls.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge->poll(), static_cast<int>(perPoll));
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(recorder->calls.size(), perPoll);
  EXPECT_EQ(linesWith(log, std::to_string(3000 - perPoll) + " commands of one poll refused"), 1u) << log;

  // What the page gets wrong is logged within its budget, then once that it is silenced.
  eval("commandList = function() { var a = []; for (var i = 0; i < 400; i++) a.push('nothing:\"x\";');"
       " return a.join('\\n'); };");
  testing::internal::CaptureStderr();
  bridge->poll();
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bridge->droppedCommandCount(), 400u);
  EXPECT_LE(linesWith(log, "dropped command"), static_cast<size_t>(lumen::limits::kPageLogBurst));
  EXPECT_EQ(linesWith(log, "used its log budget"), 1u);

  // Statements for a loading page wait up to their bound.
  bridge->loadJavascriptStringExecuteBaseURL("var n = 0;", "", kBase);
  for (size_t i = 0; i < 2 * LMJavascriptBridge::kMaxPendingStatements; ++i) bridge->sendJavascriptCommand("n++");
  EXPECT_EQ(bridge->pendingCommandCount(), LMJavascriptBridge::kMaxPendingStatements);
  settle();
  EXPECT_EQ(eval("n"), std::to_string(LMJavascriptBridge::kMaxPendingStatements));
}

TEST_F(LumenBridgeTest, ASentCallbackIsFilledAsTextOrRefused) {
  load("var got = [];");
  EXPECT_TRUE(bridge->sendCallback("got.push(%d)", {LMCallbackTemplate::intValue(4)}));
  EXPECT_FALSE(bridge->sendCallback("got.push(%d, %d)", {LMCallbackTemplate::intValue(5)}));
  EXPECT_EQ(eval("got.join()"), "4");
}

}  // namespace
