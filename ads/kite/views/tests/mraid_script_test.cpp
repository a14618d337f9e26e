// The ad server's MRAID scripts in the headless web view, the page's calls
// read as the SDK reads its commands and the SDK's events sent as the SDK
// sends them: every call and event of MRAID 1.0 in every state of the three
// kinds of ad (banner, interstitial, expanded banner), what the page's
// listeners hear, what reaches the SDK and the state after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "platform/net/url_loader.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/web/web_view.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"

namespace {

// The page's commands as the SDK reads them ("open a=expand"); other
// navigations load.
struct CommandRecorder : platform::web::WebViewDelegate {
  std::vector<std::string> commands;
  int finished = 0;
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest& r,
                                                       platform::web::NavigationType) override {
    if (!KiteNotification::isNotificationURL(r.url)) return true;
    const auto n = KiteNotification::notificationFromURL(r.url);
    std::string line = n ? n->name() : "(unreadable) " + r.url;
    if (n && n->parameters())
      for (const auto& [k, v] : *n->parameters()) line += " " + k + "=" + v;
    commands.push_back(line);
    return false;
  }
  void webViewDidFinishLoad(platform::web::WebView&) override { ++finished; }
};

class MraidScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { view->setDelegate(&recorder); }
  void TearDown() override { view->setDelegate(nullptr); }

  std::string url(const std::string& path) const { return host.baseURL() + path; }
  bool settle() {
    return platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; });
  }
  // A page of the kind ("banner", "interstitial", "expanded_banner") whose
  // listeners write down what they hear in `heard`; `during` runs while the
  // page loads, before "ready".
  void load(const std::string& kind, const std::string& during = "") {
    const std::string page =
        "<html><head><script src=\"" + url("/mraid/v1/mraid_app_" + kind + ".js") +
        "\"></script><script>var heard = [];"
        "function note(line) { heard.push(line); }"
        "mraid.addEventListener('ready', function () { note('ready'); });"
        "mraid.addEventListener('error', function (message, action) { note('error ' + action); });"
        "mraid.addEventListener('stateChange', function (state) { note('stateChange ' + state); });"
        "mraid.addEventListener('viewableChange', function (on) { note('viewableChange ' + on); });" +
        during + "</script></head><body>table</body></html>";
    const int before = recorder.finished;
    view->setPageSize(320, kind == "banner" ? 50 : 480);
    view->loadHTMLStringBaseURL(page, url("/adweb/table"));
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return recorder.finished > before; }));
    ASSERT_TRUE(settle());
  }
  // The SDK's event into the page, as the SDK sends it.
  void event(const std::string& name) {
    KiteNotificationCenter::postJSNotificationUserInfoWebView(name, eventInfo(), view.get());
    settle();
  }
  static platform::Dictionary eventInfo() {
    platform::Dictionary info;
    info.set("version", platform::Value("kite-sdk-i-v6.1.4"));
    info.set("device", platform::Value("iPhone3,1"));
    return info;
  }
  std::string eval(const std::string& script) { return view->evaluate(script); }
  std::string heard() { return eval("heard.join(',')"); }
  std::string state() { return eval("mraid.getState()"); }
  std::string commands() const {
    std::string all;
    for (const auto& c : recorder.commands) all += (all.empty() ? "" : ",") + c;
    return all;
  }
  void forget() {
    eval("heard = []");
    recorder.commands.clear();
  }

  platform::testutil::Sandbox sandbox;
  peers::KitePeer peer;
  peers::PeerHost host{peer};
  std::shared_ptr<platform::web::WebView> view = std::make_shared<platform::web::WebView>();
  CommandRecorder recorder;
};

// Each call and each SDK event, in each state of each kind of ad. A state is
// reached as in use: "ready" after the page has loaded, then the SDK's events
// ("expanding" for a banner's expansion, "onhide" when a full screen leaves);
// in "loading" the call runs in the page's own script, before "ready".
TEST_F(MraidScriptTest, EveryCallAndEventInEveryState) {
  struct Case {
    const char* kind;
    const char* state;
    std::string action;  // a call, or "@" and the SDK's event
    std::string commands;
    std::string heard;
    const char* after;
  };
  const std::string landing = url("/adweb/landing"), second = url("/adweb/two_part_expanded");
  const std::string expand = "mraid.expand()", expandURL = "mraid.expand('/adweb/two_part_expanded')",
                    close = "mraid.close()", open = "mraid.open('landing')";
  const std::string browser = "open a=browser u=" + landing;
  // Kept in every state, for an expansion to come.
  const std::string customClose = "mraid.useCustomClose(true)", properties = "mraid.setExpandProperties({width: 300})";
  const std::vector<Case> cases = {
      // A banner: expands (to its own view, or to a second page), closes only when expanded.
      {"banner", "loading", expand, "", "error expand,ready,viewableChange true", "default"},
      {"banner", "loading", expandURL, "", "error expand,ready,viewableChange true", "default"},
      {"banner", "loading", close, "", "error close,ready,viewableChange true", "default"},
      {"banner", "loading", open, "", "error open,ready,viewableChange true", "default"},
      {"banner", "default", expand, "open a=expand", "", "default"},
      {"banner", "default", expandURL, "open a=webapp u=" + second, "", "default"},
      {"banner", "default", close, "close", "", "default"},  // the SDK keeps a banner in place
      {"banner", "default", open, browser, "", "default"},
      {"banner", "expanded", expand, "", "error expand", "expanded"},
      {"banner", "expanded", expandURL, "", "error expand", "expanded"},
      {"banner", "expanded", close, "close", "", "expanded"},  // until the SDK says "collapsed"
      {"banner", "expanded", open, browser, "", "expanded"},
      {"banner", "hidden", expand, "", "error expand", "hidden"},
      {"banner", "hidden", close, "", "error close", "hidden"},
      {"banner", "hidden", open, "", "error open", "hidden"},
      {"banner", "loading", customClose, "", "ready,viewableChange true", "default"},
      {"banner", "loading", properties, "", "ready,viewableChange true", "default"},
      {"banner", "expanded", customClose, "", "", "expanded"},
      {"banner", "hidden", properties, "", "", "hidden"},
      // The SDK's events move the state; the page hears them only from "ready" on.
      {"banner", "loading", "@expanding", "", "ready,viewableChange true", "expanded"},
      {"banner", "loading", "@onshow", "", "ready,viewableChange true", "default"},
      {"banner", "default", "@expanding", "", "stateChange expanded", "expanded"},
      {"banner", "default", "@collapsed", "", "", "default"},
      {"banner", "default", "@onshow", "", "", "default"},
      {"banner", "default", "@onhide", "", "viewableChange false,stateChange hidden", "hidden"},
      {"banner", "expanded", "@expanding", "", "", "expanded"},
      {"banner", "expanded", "@onshow", "", "", "expanded"},
      {"banner", "expanded", "@onhide", "", "", "expanded"},  // "collapsed" follows
      {"banner", "expanded", "@collapsed", "", "stateChange default", "default"},
      {"banner", "hidden", "@collapsed", "", "stateChange default,viewableChange true", "default"},
      // An interstitial: the whole screen already; closing it hides it.
      {"interstitial", "loading", expand, "", "error expand,ready,viewableChange true", "default"},
      {"interstitial", "loading", close, "", "error close,ready,viewableChange true", "default"},
      {"interstitial", "loading", open, "", "error open,ready,viewableChange true", "default"},
      {"interstitial", "default", expand, "", "error expand", "default"},
      {"interstitial", "default", expandURL, "", "error expand", "default"},
      {"interstitial", "default", close, "close", "", "default"},
      {"interstitial", "default", open, browser, "", "default"},
      {"interstitial", "hidden", expand, "", "error expand", "hidden"},
      {"interstitial", "hidden", close, "", "error close", "hidden"},
      {"interstitial", "hidden", open, "", "error open", "hidden"},
      {"interstitial", "default", "@expanding", "", "", "default"},
      {"interstitial", "default", "@collapsed", "", "", "default"},
      {"interstitial", "default", "@onhide", "", "viewableChange false,stateChange hidden", "hidden"},
      {"interstitial", "hidden", "@onshow", "", "viewableChange true", "hidden"},
      {"interstitial", "default", customClose, "", "", "default"},
      // The second part of an expansion: expanded from "ready", seen from "onshow".
      {"expanded_banner", "loading", expand, "", "error expand,ready", "expanded"},
      {"expanded_banner", "loading", close, "", "error close,ready", "expanded"},
      {"expanded_banner", "loading", "@onshow", "", "ready,viewableChange true", "expanded"},
      {"expanded_banner", "expanded", properties, "", "", "expanded"},
      {"expanded_banner", "expanded", expand, "", "error expand", "expanded"},
      {"expanded_banner", "expanded", expandURL, "", "error expand", "expanded"},
      {"expanded_banner", "expanded", close, "close", "", "expanded"},
      {"expanded_banner", "expanded", open, browser, "", "expanded"},
      {"expanded_banner", "expanded", "@onshow", "", "viewableChange true", "expanded"},
      {"expanded_banner", "expanded", "@expanding", "", "", "expanded"},
      {"expanded_banner", "expanded", "@onhide", "", "stateChange hidden", "hidden"},
      {"expanded_banner", "hidden", close, "", "error close", "hidden"},
      {"expanded_banner", "hidden", open, "", "error open", "hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.state + " " + c.action);
    const bool isEvent = c.action[0] == '@';
    const std::string eventName = isEvent ? c.action.substr(1) : "";
    if (std::string(c.state) == "loading") {
      const std::string during =
          isEvent ? KiteNotificationCenter::scriptForEvent(eventName, eventInfo()) : c.action + ";";
      load(c.kind, during);
    } else {
      load(c.kind);
      const std::string s = c.state;
      if (s == "expanded" && std::string(c.kind) == "banner") event("expanding");
      if (s == "hidden") event("onhide");
      ASSERT_EQ(s, state());
      forget();
      if (isEvent)
        event(eventName);
      else
        eval(c.action);
      ASSERT_TRUE(settle());
    }
    EXPECT_EQ(c.commands, commands());
    EXPECT_EQ(c.heard, heard());
    EXPECT_EQ(c.after, state());
    if (c.action == customClose) {
      EXPECT_EQ("true", eval("String(mraid.getExpandProperties().useCustomClose)"));
    }
    if (c.action == properties) {
      EXPECT_EQ("300", eval("String(mraid.getExpandProperties().width)"));
    }
  }
}

// What the SDK cannot honour (its expansion is the whole screen, its close
// button its own) is kept and answered back; wrong arguments are refused to
// the "error" listeners, never thrown.
TEST_F(MraidScriptTest, ExpandPropertiesAndCustomCloseAreKeptWithoutACommand) {
  load("banner");
  EXPECT_EQ("1.0", eval("mraid.getVersion()"));
  EXPECT_EQ("inline", eval("mraid.getPlacementType()"));
  EXPECT_EQ("true", eval("String(mraid.isViewable())"));
  // Until the page says otherwise: the screen the page sees, the SDK's close button.
  EXPECT_EQ("{\"width\":320,\"height\":50,\"useCustomClose\":false,\"isModal\":true}",
            eval("JSON.stringify(mraid.getExpandProperties())"));
  forget();
  eval("mraid.setExpandProperties({width: 300, height: 250, useCustomClose: true, isModal: false})");
  EXPECT_EQ("{\"width\":300,\"height\":250,\"useCustomClose\":true,\"isModal\":true}",
            eval("JSON.stringify(mraid.getExpandProperties())"));
  eval("mraid.useCustomClose(false)");
  EXPECT_EQ("false", eval("String(mraid.getExpandProperties().useCustomClose)"));
  // The properties handed back are a copy.
  eval("mraid.getExpandProperties().width = 1");
  EXPECT_EQ("300", eval("String(mraid.getExpandProperties().width)"));
  EXPECT_EQ("", heard());

  // Wrong values: the right ones of the same call are still kept.
  struct Wrong {
    const char* call;
    const char* heard;
    const char* properties;
  };
  const Wrong wrongs[] = {
      {"mraid.setExpandProperties({width: -1, height: 200})", "error setExpandProperties",
       "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.setExpandProperties({width: 'wide', useCustomClose: 'yes'})", "error setExpandProperties",
       "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.setExpandProperties(null)", "error setExpandProperties",
       "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.setExpandProperties('320x480')", "error setExpandProperties",
       "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.useCustomClose('true')", "error useCustomClose",
       "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.useCustomClose()", "error useCustomClose",
       "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.open()", "error open", "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.open(42)", "error open", "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
      {"mraid.expand(42)", "error expand", "{\"width\":300,\"height\":200,\"useCustomClose\":false,\"isModal\":true}"},
  };
  for (const Wrong& w : wrongs) {
    SCOPED_TRACE(w.call);
    forget();
    EXPECT_EQ("ok", eval("try { " + std::string(w.call) + "; 'ok' } catch (e) { 'threw ' + e }"));
    EXPECT_EQ(w.heard, heard());
    EXPECT_EQ(w.properties, eval("JSON.stringify(mraid.getExpandProperties())"));
  }
  ASSERT_TRUE(settle());
  EXPECT_EQ("", commands());
}

// Listeners: added once however often, removed one by one or all of an event,
// refused for unknown events or when not functions; one that throws leaves the
// others hearing.
TEST_F(MraidScriptTest, ListenersComeAndGoAndOneFaultStaysItsOwn) {
  load("banner");
  forget();
  eval("var a = function (s) { note('a ' + s); }; var b = function (s) { note('b ' + s); };"
       "mraid.addEventListener('stateChange', function () { throw new Error('mine'); });"
       "mraid.addEventListener('stateChange', a); mraid.addEventListener('stateChange', a);"
       "mraid.addEventListener('stateChange', b);");
  event("expanding");
  EXPECT_EQ("stateChange expanded,a expanded,b expanded", heard());

  forget();
  eval("mraid.removeEventListener('stateChange', a); mraid.removeEventListener('stateChange', a);"
       "mraid.removeEventListener('stateChange', function () {});");
  event("collapsed");
  EXPECT_EQ("stateChange default,b default", heard());

  forget();
  eval("mraid.removeEventListener('stateChange')");
  event("expanding");
  EXPECT_EQ("", heard());
  EXPECT_EQ("expanded", state());

  forget();
  for (const char* refused : {"mraid.addEventListener('sizeChange', a)", "mraid.addEventListener('ready', 'a')",
                              "mraid.addEventListener('ready')", "mraid.removeEventListener('orientation', a)"})
    EXPECT_EQ("ok", eval("try { " + std::string(refused) + "; 'ok' } catch (e) { 'threw ' + e }")) << refused;
  EXPECT_EQ("error addEventListener,error addEventListener,error addEventListener,error removeEventListener",
            heard());
}

// Addresses reach the SDK whole, as it takes only whole ones: relative to the
// page, to its host, to its scheme, or as given.
TEST_F(MraidScriptTest, AddressesAreMadeWholeAgainstThePage) {
  load("banner");
  const std::string origin = host.baseURL();
  struct Case {
    std::string given, sent;
  };
  const Case cases[] = {
      {"landing", origin + "/adweb/landing"},
      {"sub/page?x=1#top", origin + "/adweb/sub/page?x=1#top"},
      {"/track/clk/1", origin + "/track/clk/1"},
      {"//cdn.test/a.html", "http://cdn.test/a.html"},
      {"https://lanes.test/book", "https://lanes.test/book"},
      {"tel:5551234", "tel:5551234"},
  };
  for (const Case& c : cases) {
    recorder.commands.clear();
    eval("mraid.open('" + c.given + "')");
    ASSERT_TRUE(settle());
    EXPECT_EQ("open a=browser u=" + c.sent, commands()) << c.given;
  }
}

// The page's own listener of the SDK's events keeps hearing them, and a
// second copy of the script changes nothing.
TEST_F(MraidScriptTest, APagesOwnEventsAndASecondCopyStay) {
  load("banner");
  eval("var mine = []; var old = KITE_ReceiveMessage;"
       "KITE_ReceiveMessage = function (n, i) { mine.push(n + ' ' + i.version); old(n, i); };");
  event("expanding");
  EXPECT_EQ("expanding kite-sdk-i-v6.1.4", eval("mine.join(',')"));
  EXPECT_EQ("expanded", state());

  // A page that listened before the script: both hear.
  const std::string page = "<html><head><script>var mine = [];"
                           "function KITE_ReceiveMessage(n) { mine.push(n); }</script>"
                           "<script src=\"" + url("/mraid/v1/mraid_app_banner.js") + "\"></script>"
                           "<script src=\"" + url("/mraid/v1/mraid_app_interstitial.js") + "\"></script>"
                           "</head><body></body></html>";
  const int before = recorder.finished;
  view->loadHTMLStringBaseURL(page, url("/adweb/twice"));
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return recorder.finished > before; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ("inline default", eval("mraid.getPlacementType() + ' ' + mraid.getState()"));
  EXPECT_EQ("undefined", eval("typeof KITE_mraidKind"));
  event("expanding");
  EXPECT_EQ("expanding", eval("mine.join(',')"));
  EXPECT_EQ("expanded", state());
}

}  // namespace
