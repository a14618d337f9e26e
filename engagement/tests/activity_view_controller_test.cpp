/*
 * Tests KDActivityViewController as it loads a page into its web view, presents it over a
 * presenting controller or view, and runs the commands the page sends through the JS bridge. The
 * fixture resets the shared KDSession, points its server URL at a local HttpPeer and gives it a
 * StandInBackend in ToServer mode, so pages under the peer's address count as the service's own.
 * kPage records every dispatched event and every callback answer in script variables. Tests issue
 * commands with send() and read the results back with pageValue(). Controller states are compared
 * as the numbers the delegate receives.
 */
#include "engagement/KDActivityViewController.h"

#include <gtest/gtest.h>


#include "engagement/Config.h"
#include "engagement/KDContentCache.h"
#include "engagement/KDSession.h"
#include "engagement/KDSharedUDID.h"
#include "engagement/tests/stand_in_backend.h"
#include "http/GH_HTTPRequest.h"
#include "http/KDJSONHelper.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/controls/button.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/url_opener.h"
#include "tests/peers/http_peer.h"
#include "webhost/limits.h"

using platform::Dictionary;
using platform::RunLoop;
using platform::Value;


namespace {

// An activity page: records the events it is told of and the answers to its
// commands, and sends commands the way the service's pages do.
const char* kPage = R"(<html><head><script>
var events = [], answers = [], notes = {}, next = 0;
var GreyhoundEventDispatcher = { dispatch: function (name, data) { events.push({name: name, data: data}); } };
function answer(a) { answers.push(a); }
function send(command) {
  command.callback = {name: 'answer', _id: 'c' + next};
  var id = ++next;
  notes[id] = JSON.stringify({message: {type: 'string', value: JSON.stringify(command)}});
  location.href = 'JSBridge://ReadNotificationWithId=' + id;
}
function JSBridge_getJsonStringForObjectWithId(id) { return notes[id]; }
</script></head><body><h1>Rewards</h1><p>You earned 50 points.</p></body></html>)";

// Keeps the state each transition goes to and counts taps, media starts and media finishes. It
// also holds the controller a replacing open hands over, which keeps that controller alive for the
// test to drive.
struct Recorder : KDActivityViewControllerDelegate {
  std::vector<int32_t> states;
  int taps = 0, mediaStarted = 0, mediaFinished = 0, replaced = 0;
  std::shared_ptr<KDActivityViewController> replacement;
  void activityControllerDidTransitionFromStateToState(KDActivityViewController*, int32_t, int32_t to) override {
    states.push_back(to);
  }
  void activityControllerReceivedTap(KDActivityViewController*) override { ++taps; }
  void activityControllerWillStartMedia(KDActivityViewController*) override { ++mediaStarted; }
  void activityControllerDidFinishMedia(KDActivityViewController*) override { ++mediaFinished; }
  void activityControllerDidReplaceSelfWithActivtyController(KDActivityViewController*,
                                                              std::shared_ptr<KDActivityViewController> c) override {
    ++replaced;
    replacement = std::move(c);
  }
};

class ActivityViewControllerTest : public ::testing::Test {
 protected:
  // The server URL set here makes the peer's pages the service's own, which the bridge requires
  // before it answers. points.json replies with Set-Cookie and X-Kind headers so makeRequest's
  // header filtering can be seen; /v5/plain returns text that is not JSON.
  void SetUp() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(RunLoop::currentShared());
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    session_->setBackend(backend_);
    session_->config().setServerUrl(peer_.baseURL());
    peer_.setReply("/page.html", {200, kPage, false, {}, "text/html"});
    peer_.setReply("/child.html", {200, kPage, false, {}, "text/html"});
    peer_.setReply("/v5/points.json", {200, R"({"points": 50, "player": {"point_balance": 50}})", false,
                                       {{"Set-Cookie", "s=1"}, {"X-Kind", "points"}}, "application/json"});
    peer_.setReply("/v5/plain", {200, "plain words", false, {}, "text/plain"});
    // presenter_ is 320 by 480; the load-event sizes and frame arithmetic below come from it.
    presenter_ = std::make_shared<platform::ui::ViewController>();
    presenter_->view()->setFrame(platform::ui::makeRect(0, 0, 320, 480));
  }
  // The controller is dismissed, released and its main-loop work run before the session is reset
  // and the backend and test network loop are removed.
  void TearDown() override {
    if (controller_) controller_->dismissView();
    controller_.reset();
    RunLoop::main().pumpUntilIdle(1);
    session_->resetForTesting();
    session_->setBackend(nullptr);
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
  }

  // openURL builds a fresh controller with the recorder as delegate, presents it over presenter_
  // and returns once the state is 3 or more. By that point the tests below find state 5 already
  // recorded.
  std::shared_ptr<KDActivityViewController> open(const std::string& path) { return openURL(peer_.baseURL() + path); }
  std::shared_ptr<KDActivityViewController> openURL(const std::string& url) {
    controller_ = std::make_shared<KDActivityViewController>();
    controller_->setDelegate(&recorder_);
    controller_->setActivityType(KDActivityViewController::kTypeAchievement);
    controller_->setContentURL(url);
    controller_->setPresentingController(presenter_);
    controller_->setPresentingView(presenter_->viewShared());
    controller_->presentInCurrentContext();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return controller_->controllerState() >= 3; }));
    return controller_;
  }
  // kPage's send gives the command the callback answer with ids c0, c1 and so on, stores it as
  // note 1, 2 and so on, and navigates to the bridge URL for that note.
  void send(const std::string& commandJSON) {
    controller_->webView()->evaluate("send(" + commandJSON + ")");
    // Runs what the command left (no clock movement: requests stay in flight).
    while (RunLoop::main().runOnce()) {
    }
  }
  Value pageValue(const std::string& expr) {
    // Wrapped: the parser takes objects and arrays only at the top.
    auto v = KDJSONHelper::JSONValue(controller_->webView()->evaluate("JSON.stringify({v: " + expr + "})"));
    return v ? (*v)["v"] : Value();
  }
  // Reads events twice, once to check that it is an array; a page without events gives no names.
  std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (const Value& e : pageValue("events").isArray() ? pageValue("events").array() : platform::Array{}) names.push_back(e["name"].asString());
    return names;
  }

  platform::testutil::Sandbox sandbox_;
  peers::HttpPeer peer_;
  KDSession* session_ = nullptr;
  std::shared_ptr<enggtest::StandInBackend> backend_ =
      std::make_shared<enggtest::StandInBackend>(nullptr, enggtest::StandInBackend::Mode::ToServer);
  std::shared_ptr<platform::ui::ViewController> presenter_;
  Recorder recorder_;
  std::shared_ptr<KDActivityViewController> controller_;
};

// Presenting a loaded page records states 2, 3 and 5 and puts the view inside the presenter's
// view; the load event gives the page its width as a string. Close adds states 6 and 0, removes
// the view and gives the presenter back its touches.
TEST_F(ActivityViewControllerTest, APageLoadsPresentsOverTheGameAndClosesThroughTheBridge) {
  open("/page.html");
  EXPECT_EQ(recorder_.states, (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(controller_->view()->superview(), presenter_->view());
  EXPECT_EQ(controller_->loadingView(), nullptr);
  EXPECT_EQ(eventNames(), std::vector<std::string>{"load"});
  const Value load = pageValue("events[0].data");
  EXPECT_EQ(load["width"].asString(), "320");
  EXPECT_FALSE(load["z"].asString().empty());

  send(R"({handler: 'Close'})");
  EXPECT_EQ(recorder_.states, (std::vector<int32_t>{2, 3, 5, 6, 0}));
  EXPECT_EQ(controller_->view()->superview(), nullptr);
  EXPECT_TRUE(presenter_->view()->isUserInteractionEnabled());
}

// The held reply keeps the page from loading, so the loading view stays up for inspection. Its
// third subview is the close button, whose glyph is 24 by 24.
TEST_F(ActivityViewControllerTest, TheLoadingViewHasTheCloseGlyphAndFollowsItsPresentersSize) {
  peer_.setReply("/held.html", {200, "", true});
  controller_ = std::make_shared<KDActivityViewController>();
  controller_->setDelegate(&recorder_);
  controller_->setActivityType(KDActivityViewController::kTypeAchievement);
  controller_->setContentURL(peer_.baseURL() + "/held.html");
  controller_->setPresentingView(presenter_->viewShared());
  controller_->presentInCurrentContext();
  platform::ui::View* cover = controller_->loadingView();
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(18u, cover->autoresizingMask());
  ASSERT_EQ(3u, cover->subviews().size());
  for (const auto& piece : cover->subviews()) EXPECT_EQ(45u, piece->autoresizingMask());
  auto* close = dynamic_cast<platform::ui::Button*>(cover->subviews()[2].get());
  ASSERT_TRUE(close);
  auto glyph = close->backgroundImageForState(platform::ui::kControlStateNormal);
  ASSERT_TRUE(glyph);
  EXPECT_EQ(24, glyph->width);
  EXPECT_EQ(24, glyph->height);
  EXPECT_EQ(0, glyph->pixel(0, 0)[3]);  // round: the corners are clear
  const uint8_t* middle = glyph->pixel(12, 12);
  EXPECT_EQ(255, middle[3]);
  EXPECT_GT(middle[0], 200);  // the white cross

  // Widening the presenter from 320 to 480 widens the cover by the same 160, through its
  // autoresizing.
  const float width = cover->frame().size.width;
  presenter_->view()->setFrame(platform::ui::makeRect(0, 0, 480, 320));
  EXPECT_FLOAT_EQ(width + 160, cover->frame().size.width);

  // Tapping close takes the loading view away even though the page never arrived.
  close->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  EXPECT_EQ(controller_->loadingView(), nullptr);
}

// Port 1 on the local host refuses connections, so the load fails. The states go 2 then 4, and
// both the loading view and the controller's view are gone from the presenter.
TEST_F(ActivityViewControllerTest, AFailedLoadEndsUnavailableAndReportsIt) {
  controller_ = std::make_shared<KDActivityViewController>();
  controller_->setDelegate(&recorder_);
  controller_->setActivityType(KDActivityViewController::kTypeAchievement);
  controller_->setContentURL("http://127.0.0.1:1/page.html");
  controller_->setPresentingView(presenter_->viewShared());
  controller_->presentInCurrentContext();
  EXPECT_NE(controller_->loadingView(), nullptr);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller_->controllerState() == 4; }));
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(recorder_.states, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(controller_->loadingView(), nullptr);
  EXPECT_TRUE(presenter_->view()->subviews().empty());
}

// The content-source callbacks are called directly, with a null source. Will-load gives state 1; a
// delivered page then moves through 2, 3 and 5, and its entry reaches the page as
// events[0].data.data.
TEST_F(ActivityViewControllerTest, ContentSourceReportsDriveTheStatesAndLateOnesChangeNothing) {
  controller_ = std::make_shared<KDActivityViewController>();
  controller_->setDelegate(&recorder_);
  controller_->setPresentingView(presenter_->viewShared());
  controller_->activityContentSourceWillLoadContent(nullptr);
  RunLoop::main().pumpUntilIdle(1);
  controller_->activityContentSourceDidLoadContentWithURLForActivityData(nullptr, kPage, peer_.baseURL() + "/a",
                                                                          Dictionary{{"name", "bowl3"}});
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller_->controllerState() == 5; }));
  EXPECT_EQ(recorder_.states, (std::vector<int32_t>{1, 2, 3, 5}));
  EXPECT_EQ(pageValue("events[0].data.data.name").asString(), "bowl3");

  // Unavailable after the page came: ignored.
  controller_->activityContentSourceContentUnavailalbe(nullptr);
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(controller_->controllerState(), 5);

  // The reverse order: unavailable first ends at state 4, and a page delivered after that is
  // ignored.
  auto second = std::make_shared<KDActivityViewController>();
  Recorder other;
  second->setDelegate(&other);
  second->activityContentSourceWillLoadContent(nullptr);
  RunLoop::main().pumpUntilIdle(1);
  second->activityContentSourceContentUnavailalbe(nullptr);
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(other.states, (std::vector<int32_t>{1, 4}));
  second->activityContentSourceDidLoadContentWithURLForActivityData(nullptr, kPage, "http://x.test/", std::nullopt);
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(other.states, (std::vector<int32_t>{1, 4}));
}

// With the presenter at 480 by 320, a 300 by 100 frame centred at the bottom lands at x = (480 -
// 300) / 2 = 90 and y = 320 - 100 = 220. The page gets a show event and one answer carrying the
// callback id c0, and the answered command leaves the waiting list.
TEST_F(ActivityViewControllerTest, DisplayFrameSizesByTheParametersAndTellsThePage) {
  open("/page.html");
  presenter_->view()->setFrame(platform::ui::makeRect(0, 0, 480, 320));
  send(R"({handler: 'display', display_type: 'frame', width: 300, height: 100,
           horizontal_alignment: 'center', vertical_alignment: 'bottom'})");
  EXPECT_EQ(controller_->view()->frame(), platform::ui::makeRect(90, 220, 300, 100));
  EXPECT_EQ(controller_->autoresizingMask(), 8);
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"load", "show"}));
  const Value answers = pageValue("answers");
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers[0]["_id"].asString(), "c0");
  EXPECT_TRUE(controller_->currentJSMessages().empty());

  // With no alignment and a horizontal_offset that is not a number, the 480 by 50 frame sits at
  // the origin.
  send(R"({handler: 'display', display_type: 'frame', width: 480, height: 50, horizontal_offset: 'x'})");
  EXPECT_EQ(controller_->view()->frame(), platform::ui::makeRect(0, 0, 480, 50));
  EXPECT_EQ(controller_->autoresizingMask(), 4 | 32 | 2);
}

// mft counts as a tap. Media start and both spellings of media finish are each answered, but the
// delegate hears of the finish only once. Together with log and updateForecast, that makes six
// answers.
TEST_F(ActivityViewControllerTest, SimpleCommandsRunTheirEffectsAndAnswer) {
  open("/page.html");
  send(R"({handler: 'mft'})");
  send(R"({handler: 'mediaStarted'})");
  EXPECT_TRUE(controller_->isMediaPlaying());
  send(R"({handler: 'MediaFinished'})");
  send(R"({handler: 'mediaFinished'})");  // only once
  send(R"({handler: 'log', message: 'hello'})");
  send(R"({handler: 'updateForecast', player: {unclaimed_achievement_count: 3}})");
  EXPECT_EQ(recorder_.taps, 1);
  EXPECT_EQ(recorder_.mediaStarted, 1);
  EXPECT_EQ(recorder_.mediaFinished, 1);
  EXPECT_EQ(pageValue("answers").count(), 6u);

  // Answered as an event rather than a callback: advertiserIdEnabledCallback, with enabled set to
  // false here.
  send(R"({handler: 'getAdvertiserIdEnabled'})");
  ASSERT_FALSE(eventNames().empty());
  EXPECT_EQ(eventNames().back(), "advertiserIdEnabledCallback");
  EXPECT_EQ(pageValue("events[events.length-1].data.enabled").asBool(), false);

  // showStore cannot run here and answers with this error text.
  send(R"({handler: 'showStore', identifier: '42'})");
  EXPECT_EQ(pageValue("answers[answers.length-1].error").asString(), "Store already being shown or store unavailable.");
}

// Each name is sent once through send(). The state staying at 5 shows that no close ran, and the
// five waiting entries are those five commands.
TEST_F(ActivityViewControllerTest, HandlerNamesGoThroughTheCommandTableOnly) {
  open("/page.html");
  // Neither an all-capitals name, an inherited operation nor an unknown one runs anything.
  for (const char* name : {"CLOSE", "dismissView", "handleCloseMessage", "presentInCurrentContext", "nothing"}) {
    send(std::string("{handler: '") + name + "'}");
    EXPECT_EQ(controller_->controllerState(), 5) << name;
  }
  EXPECT_EQ(pageValue("answers").count(), 0u);
  // Unknown commands stay unanswered and are reported.
  EXPECT_EQ(controller_->currentJSMessages().size(), 5u);
}

// Unanswered commands wait up to the bridge's bound; past it a page's command
// is not run at all, and the waiting list does not grow.
TEST_F(ActivityViewControllerTest, CommandsPastTheWaitingBoundAreNotRun) {
  open("/page.html");
  // Every unknown command waits; the list stops growing at kMaxPendingCommands.
  for (size_t i = 0; i < webhost::kMaxPendingCommands + 20; ++i) send("{handler: 'nothing'}");
  EXPECT_EQ(controller_->currentJSMessages().size(), webhost::kMaxPendingCommands);
  // Past the bound, mft is neither run, since no tap is counted, nor answered.
  send(R"({handler: 'mft'})");
  EXPECT_EQ(recorder_.taps, 0);
  EXPECT_EQ(pageValue("answers").count(), 0u);
  EXPECT_EQ(controller_->currentJSMessages().size(), webhost::kMaxPendingCommands);
}

// With algorithm NONE, the identifier is KDSharedUDID's value as it stands. sha1 gives 40
// characters, the hex length of a SHA-1 digest. An unknown type gives an empty string.
TEST_F(ActivityViewControllerTest, DeviceIdentifierAnswersAreJSONEvenForHostileText) {
  open("/page.html");
  send(R"({handler: 'getSystemIdentifier', type: 'sharedUID', algorithm: 'NONE'})");
  const Value event = pageValue("events[events.length-1]");
  EXPECT_EQ(event["name"].asString(), "deviceIdentifierCallback");
  EXPECT_EQ(event["data"]["identifier"].asString(), KDSharedUDID::value());
  send(R"({handler: 'getSystemIdentifier', type: 'sharedUID', algorithm: 'sha1'})");
  EXPECT_EQ(pageValue("events[events.length-1].data.identifier").asString().size(), 40u);
  send(R"({handler: 'getSystemIdentifier', type: 'odd'})");
  EXPECT_EQ(pageValue("events[events.length-1].data.identifier").asString(), "");
}

TEST_F(ActivityViewControllerTest, CallbackNamesThatAreNotPlainFunctionsAreNotRun) {
  open("/page.html");
  // Each name would run `hit` if pasted into script as it stands; the last,
  // plain one shows the same command does get its callback.
  const char* names[] = {"hit=1;answer", "answer;hit=1;answer", "(hit=1,answer)", "answer(hit=1);answer",
                         "window[\\'answer\\']", "answer"};
  // Ids 91 to 96 are written into notes directly, with a number as _id instead of send()'s
  // c-prefixed text, so the single answer can be traced to the last name.
  int id = 90;
  // hit starts at 0 and must still be 0 after every name has been tried.
  controller_->webView()->evaluate("var hit = 0;");
  for (const char* name : names) {
    ++id;
    // The doubled backslash reaches the script as \' inside the single-quoted name, so that case
    // reads window['answer'].
    controller_->webView()->evaluate("notes[" + std::to_string(id) +
                                     "] = JSON.stringify({message: {type: 'string', value: JSON.stringify("
                                     "{handler: 'log', callback: {name: '" + name + "', _id: " +
                                     std::to_string(id) + "}})}});"
                                     "location.href = 'JSBridge://ReadNotificationWithId=" + std::to_string(id) + "';");
    while (RunLoop::main().runOnce()) {
    }
  }
  EXPECT_EQ(controller_->webView()->evaluate("hit"), "0");
  ASSERT_EQ(pageValue("answers").count(), 1u);
  EXPECT_EQ(pageValue("answers[0]._id").asInt(), id);
}

// The answer is the parsed JSON reply plus _id, _status and _headers. Set-Cookie is left out of
// the headers, and _response is null because the body parsed. The request goes through the backend
// as reliable, with the page's method, and is marked makeRequest in its callback data.
TEST_F(ActivityViewControllerTest, MakeRequestAnswersWithTheParsedReplyHeadersAndStatus) {
  open("/page.html");
  send("{handler: 'makeRequest', url: '" + peer_.baseURL() + "/v5/points.json', method: 'POST', params: {a: '1'}}");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return pageValue("answers").count() == 1; }));
  const Value a = pageValue("answers[0]");
  EXPECT_EQ(a["_id"].asString(), "c0");
  EXPECT_EQ(a["points"].asInt(), 50);
  EXPECT_EQ(a["_status"].asInt(), 200);
  EXPECT_EQ(a["_headers"]["X-Kind"].asString(), "points");
  EXPECT_TRUE(a["_headers"]["Set-Cookie"].isNull());
  EXPECT_TRUE(a["_response"].isNull());
  ASSERT_EQ(backend_->sent.size(), 1u);
  EXPECT_EQ(backend_->sent[0].method, "POST");
  EXPECT_TRUE(backend_->sent[0].reliable);
  EXPECT_EQ(backend_->sent[0].callbackData.get("_smRequestType").asString(), "makeRequest");
  EXPECT_TRUE(controller_->currentJSMessages().empty());

  // Without a method the request is a GET. A body that is not JSON comes back as text in
  // _response.
  send("{handler: 'makeRequest', url: '" + peer_.baseURL() + "/v5/plain'}");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return pageValue("answers").count() == 2; }));
  EXPECT_EQ(pageValue("answers[1]._response").asString(), "plain words");
  EXPECT_EQ(backend_->sent[1].method, "GET");
}

TEST_F(ActivityViewControllerTest, AFailedRequestTellsThePageAndFinishesWithAnError) {
  open("/page.html");
  peer_.setReply("/v5/gone", {200, "", true});  // held until the request times out
  send("{handler: 'makeRequest', url: '" + peer_.baseURL() + "/v5/gone'}");
  for (int i = 0; i < 100 && pageValue("answers").count() == 0; ++i) {
    sandbox_.clock().advance(1);
    RunLoop::main().runUntil([&] { return pageValue("answers").count() == 1; }, 0.05);
  }
  ASSERT_EQ(pageValue("answers").count(), 1u);
  EXPECT_FALSE(pageValue("answers[0].error").asString().empty());
  ASSERT_FALSE(eventNames().empty());
  EXPECT_EQ(eventNames().back(), "server.error");
  EXPECT_TRUE(controller_->currentJSMessages().empty());
}

// Each URL is refused before it reaches the backend, each still gets an answer, and the activity
// stays at state 5.
TEST_F(ActivityViewControllerTest, MakeRequestGoesOnlyToTheAPIHost) {
  open("/page.html");
  for (const char* url : {"http://evil.test/v5/points.json", "file:///etc/passwd", "https://127.0.0.1.evil.test/"}) {
    send(std::string("{handler: 'makeRequest', url: '") + url + "'}");
  }
  EXPECT_TRUE(backend_->sent.empty());
  EXPECT_EQ(pageValue("answers").count(), 3u);
  EXPECT_EQ(controller_->controllerState(), 5);
}

// What a page sends stays the page's: the request's own data under "_"
// names (its callbacks, its ids in the store, whether it is signed) never
// comes from it, and its method must be a method token, or the request is
// refused before it is made.
TEST_F(ActivityViewControllerTest, APageSetsNeitherTheRequestsOwnDataNorItsHeadLines) {
  open("/page.html");
  // Underscore keys sent by the page are dropped; only _smRequestType, set by the controller,
  // remains, while an ordinary key such as keep passes through.
  send("{handler: 'makeRequest', url: '" + peer_.baseURL() +
       "/v5/points.json', _requestIds: [], _noSign: 'YES', _success: 'x', _requestId: 'r1', keep: 'k'}");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return pageValue("answers").count() == 1; }));
  ASSERT_EQ(backend_->sent.size(), 1u);
  const Dictionary& data = backend_->sent[0].callbackData;
  for (const auto& [key, value] : data)
    if (key.rfind('_', 0) == 0) {
      EXPECT_EQ(key, "_smRequestType");
    }
  EXPECT_EQ(data.get("keep").asString(), "k");
  EXPECT_EQ(pageValue("answers[0].points").asInt(), 50);

  // A method containing a line break, a space or nothing at all is refused before sending. Each is
  // answered with an error, so there are four answers but still only one request.
  for (const char* method : {"GET\\r\\nX-Injected: yes", "PO ST", ""})
    send(std::string("{handler: 'makeRequest', url: '") + peer_.baseURL() + "/v5/points.json', method: '" + method +
         "'}");
  EXPECT_EQ(backend_->sent.size(), 1u);
  ASSERT_EQ(pageValue("answers").count(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(pageValue("answers[" + std::to_string(i) + "].error").asString().empty());
  EXPECT_EQ(controller_->controllerState(), 5);
}

// Only the service's own pages (its API, portal and ad addresses) may use the
// bridge: a page of another site, here another port, loads but is not answered.
TEST_F(ActivityViewControllerTest, TheBridgeAnswersOnlyTheServicesOwnPages) {
  // This second HttpPeer differs from the service's address only in its port. Its page loads but
  // is not answered and gets no event beyond load, until the portal URL is set to its address.
  peers::HttpPeer other;
  other.setReply("/page.html", {200, kPage, false, {}, "text/html"});
  openURL(other.baseURL() + "/page.html");
  ASSERT_EQ(controller_->controllerState(), 5);
  send("{handler: 'getSystemIdentifier', type: 'shareduid'}");
  send("{handler: 'close'}");
  EXPECT_EQ(pageValue("answers").count(), 0u);
  EXPECT_EQ(eventNames(), std::vector<std::string>{"load"});
  EXPECT_EQ(controller_->controllerState(), 5);
  session_->config().setPortalUrl(other.baseURL());
  send("{handler: 'log', message: 'from the portal'}");
  EXPECT_EQ(pageValue("answers").count(), 1u);
}

// An achievement shown over the game's controller without a view of its own,
// as the game shows them, tells its page the size it is shown in.
TEST_F(ActivityViewControllerTest, TheLoadEventCarriesTheSizeWhenNoViewWasGiven) {
  // With no view and no content URL given, the controller shows over the current view controller,
  // and the page's address comes from the backend's activityURL. The load event then carries the
  // presenter's 320 by 480.
  session_->config().setCurrentViewController(presenter_);
  backend_->activityURL = peer_.baseURL() + "/page.html";
  controller_ = std::make_shared<KDActivityViewController>();
  controller_->setDelegate(&recorder_);
  controller_->setActivityType(KDActivityViewController::kTypeAchievement);
  controller_->presentInCurrentContext();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller_->controllerState() == 5; }));
  const Value load = pageValue("events[0].data");
  EXPECT_EQ(load["width"].asString(), "320");
  EXPECT_EQ(load["height"].asString(), "480");
  session_->config().setCurrentViewController(nullptr);
}

TEST_F(ActivityViewControllerTest, NavigationRules) {
  open("/page.html");
  platform::ui::UrlOpenRecorder opened;
  struct Case {
    std::string url;
    bool loads;
  };
  const Case cases[] = {
      {"itms-apps://itunes.example/app/1", false}, {"mailto:a@b.test", false}, {"tel:123", false},
      {"sms:123", false}, {"external://www.example.test/x", false}, {"about:blank", false},
      {"JSBridge://other", true},  // presented
      {"https://www.example.test/", true},
  };
  for (const auto& c : cases) {
    platform::net::URLRequest r;
    r.url = c.url;
    EXPECT_EQ(controller_->webViewShouldStartLoadWithRequestNavigationType(*controller_->webView(), r,
                                                                            platform::web::NavigationType::LinkClicked),
              c.loads)
        << c.url;
  }
  // Store links and the external page leave for the platform; mail, phone and texts do not.
  EXPECT_EQ(opened.opened,
            (std::vector<std::string>{"itms-apps://itunes.example/app/1", "http://www.example.test/x"}));
  // Bridge URLs load only once the activity is presented, not while it loads ahead.
  auto ahead = std::make_shared<KDActivityViewController>();
  // prepare() loads the page without presenting it, so state 3 is reached with nothing shown.
  ahead->setContentURL(peer_.baseURL() + "/child.html");
  ahead->prepare();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return ahead->controllerState() == 3; }));
  platform::net::URLRequest bridge;
  bridge.url = "JSBridge://other";
  EXPECT_FALSE(ahead->webViewShouldStartLoadWithRequestNavigationType(*ahead->webView(), bridge,
                                                                       platform::web::NavigationType::Other));
}

// A child open first shows a loading child controller that admits only the landscape orientation
// it was given: 4 is admitted, 1 is not. Once it has loaded, it is presented modally over the
// presenter; the parent stays at state 5 with one answer.
TEST_F(ActivityViewControllerTest, OpenAsAChildShowsItModallyOverTheParent) {
  open("/page.html");
  send("{handler: 'open', url: '" + peer_.baseURL() + "/child.html', child: true, orientation: ['landscape-left']}");
  ASSERT_NE(controller_->loadingChildController(), nullptr);
  auto* child = controller_->loadingChildController();
  EXPECT_TRUE(child->shouldAutorotateToInterfaceOrientation(4));
  EXPECT_FALSE(child->shouldAutorotateToInterfaceOrientation(1));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller_->loadingChildController() == nullptr; }));
  EXPECT_EQ(pageValue("answers").count(), 1u);
  ASSERT_NE(controller_->presentedController(), nullptr);
  EXPECT_EQ(presenter_->modalViewController(), controller_->presentedController());
  EXPECT_EQ(controller_->controllerState(), 5);

  send("{handler: 'open'}");  // no URL: reported, and the activity closes
  EXPECT_EQ(controller_->controllerState(), 0);
  EXPECT_EQ(presenter_->modalViewController(), nullptr);
}

// A replacing open hands the new controller to the delegate, ends the parent at state 0 and
// removes its view. The child is not presented as a view: it shows modally over the current view
// controller, keeps the open message and passes its extra field to its page in the first event.
TEST_F(ActivityViewControllerTest, OpenAsAReplacementHandsOverToTheChild) {
  // The child finds where to show itself from the settings, as the game set them.
  session_->config().setCurrentViewController(presenter_);
  open("/page.html");
  send("{handler: 'open', url: '" + peer_.baseURL() + "/child.html', extra: 'x'}");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder_.replaced == 1; }));
  auto child = recorder_.replacement;
  ASSERT_TRUE(child);
  EXPECT_EQ(controller_->controllerState(), 0);
  EXPECT_EQ(controller_->view()->superview(), nullptr);
  EXPECT_FALSE(child->shouldPresentAsView());
  EXPECT_EQ(child->openJSMessage()->get("extra").asString(), "x");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return child->controllerState() == 5; }));
  EXPECT_EQ(presenter_->modalViewController(), child.get());
  // The child's first event carries the open message.
  EXPECT_EQ(child->webView()->evaluate("events[0].data.extra"), "x");
  child->dismiss();
  EXPECT_EQ(presenter_->modalViewController(), nullptr);
  session_->config().setCurrentViewController(nullptr);
}

// The portal keeps to portrait while the service locks its orientation; a
// page's own list of orientations decides for its activity.
TEST_F(ActivityViewControllerTest, OrientationsFollowThePortalLockAndThePagesList) {
  // A portal, while the session's lock holds, admits only orientations 1 and 2. An achievement
  // page admits 1 to 4 until it is given its own list; after that, the two names admit only 2 and
  // 3 out of 1 to 5.
  KDActivityViewController portal;
  portal.setActivityType(KDActivityViewController::kTypePortal);
  ASSERT_TRUE(session_->isPortalOrientationLocked());
  for (int orientation : {1, 2, 3, 4})
    EXPECT_EQ(portal.shouldAutorotateToInterfaceOrientation(orientation), orientation <= 2) << orientation;
  KDActivityViewController page;
  page.setActivityType(KDActivityViewController::kTypeAchievement);
  for (int orientation : {1, 2, 3, 4}) EXPECT_TRUE(page.shouldAutorotateToInterfaceOrientation(orientation));
  page.setSupportedOrientations(
      std::vector<std::string>{"UIInterfaceOrientationPortraitUpsideDown", "UIInterfaceOrientationLandscapeRight"});
  for (int orientation : {1, 2, 3, 4, 5})
    EXPECT_EQ(page.shouldAutorotateToInterfaceOrientation(orientation), orientation == 2 || orientation == 3)
        << orientation;
}

// A portal refuses to present as a view, so shouldPresentAsView stays false. With no presenting
// controller set, presentAsViewController still succeeds by adding the view to the presenting
// view.
TEST_F(ActivityViewControllerTest, PresentingAsAControllerWithoutOneFallsBackToAView) {
  controller_ = std::make_shared<KDActivityViewController>();
  controller_->setActivityType(KDActivityViewController::kTypePortal);
  controller_->setShouldPresentAsView(true);
  EXPECT_FALSE(controller_->shouldPresentAsView());
  controller_->setPresentingView(presenter_->viewShared());
  EXPECT_TRUE(controller_->presentAsViewController());
  EXPECT_EQ(controller_->view()->superview(), presenter_->view());
}

}  // namespace
