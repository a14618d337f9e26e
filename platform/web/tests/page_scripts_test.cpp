// The DOM pages' scripts use, on small pages of our own; where a browser
// decides, the expected values are what headless Chromium gave for the same
// page.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/web/limits.h"
#include "platform/web/script_context.h"
#include "platform/web/tests/web_view_fixture.h"
#include "platform/web/web_storage.h"
#include "platform/web/web_view.h"
#include "tests/peers/http_peer.h"

namespace page_scripts {

using namespace platform;
using namespace platform::web;
using web_test::eventually;
using web_test::Recorder;
using web_test::TableHook;

// A view that also hands out the document it would lay out.
struct LaidOutView : WebView {
  using WebView::drawnDocument;
};

class PageScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    hook = std::make_shared<TableHook>();
    SubresourceHooks::shared().registerHook(hook);
    view.setDelegate(&rec);
    // Room for the pages that build large strings, also on a sanitizer's slow build.
    view.setScriptLimits({60, kScriptHeapBytes, 1, 60, 60});
  }
  void TearDown() override {
    view.setDelegate(nullptr);
    hook->release();
    SubresourceHooks::shared().unregisterHook(hook.get());
  }
  void load(const std::string& html, const std::string& base = "http://page.test/dir/index.html") {
    const int before = rec.ended();
    view.loadHTMLStringBaseURL(html, base);
    ASSERT_TRUE(eventually([&] { return rec.ended() > before; })) << ::testing::PrintToString(rec.events);
  }
  // Turns the loop until `expr` is true in the page (answers from other threads included).
  bool until(const std::string& expr) {
    return eventually([&] {
      RunLoop::main().pumpUntilIdle(0);
      return view.evaluate(expr) == "true";
    });
  }
  std::filesystem::path storageFolder() const { return sandbox.dataDir() / "Library" / "WebKit" / "LocalStorage"; }

  testutil::Sandbox sandbox;
  std::shared_ptr<TableHook> hook;
  Recorder rec;
  LaidOutView view;
};

TEST_F(PageScripts, SelectorsFindWhatABrowserFinds) {
  load(R"P(<!DOCTYPE html><html><body>
<div id="a" class="box big" data-x="one two" lang="en-US">
  <p class="t">1</p><p>2</p><span id="s1" title="hello world">3</span><p class="t last">4</p>
</div>
<div id="c"><p>x</p><ul><li>a</li><li class="odd">b</li><li>c</li><li>d</li><li>e</li></ul>
<input type="checkbox" checked id="cb"><input type="text" disabled><a href="#x">l</a><a>nl</a><em></em></div>
<script>
function name(e) { return e.id || e.tagName.toLowerCase() + (e.className ? '.' + e.className.replace(/ /g, '.') : ''); }
function q(s, ctx) {
  try { return Array.prototype.map.call((ctx || document).querySelectorAll(s), name).join(','); }
  catch (e) { return '!' + e.name + '/' + e.code; }
}
</script></body></html>)P");
  struct Case {
    const char* selector;
    const char* found;
  } cases[] = {
      {"p", "p.t,p,p.t.last,p"},
      {"#a p.t", "p.t,p.t.last"},
      {"div > p", "p.t,p,p.t.last,p"},
      {"#a > *", "p.t,p,s1,p.t.last"},
      {"p + span", "s1"},
      {"span ~ p", "p.t.last"},
      {".box.big", "a"},
      {"[data-x~=two]", "a"},
      {"[lang|=en]", "a"},
      {"[title^=hel]", "s1"},
      {"[title$=rld]", "s1"},
      {"[title*=\"o w\"]", "s1"},
      {"li:nth-child(2n+1)", "li,li,li"},
      {"li:nth-child(even)", "li.odd,li"},
      {"li:nth-last-child(2)", "li"},
      {"li:first-child, li:last-child", "li,li"},
      {"p:not(.t)", "p,p"},
      {":checked", "cb"},
      {":disabled", "input"},
      {"input:enabled", "cb"},
      {"a:link", "a"},
      {"em:empty", "em"},
      {"ul li:nth-of-type(3)", "li"},
      {"div p:only-child", ""},
      {"*:root", "html"},
      {"DIV#C", ""},
      {"li.odd + li", "li"},
      {"p::before", ""},
      {"p:first-of-type", "p.t,p"},
      {"p:last-of-type", "p.t.last,p"},
      {"[data-x=\"one two\"]", "a"},
      {"[data-x=one]", ""},
      {"#a  >  p", "p.t,p,p.t.last"},
      {"p:hover", ""},
      {"p:nth-child(-n+2)", "p.t,p,p"},
      {"div:not(#a) p", "p"},
      {"#a .t:not(.last)", "p.t"},
      {"li:nth-child(n)", "li,li.odd,li,li,li"},
      // Not selectors: the error a browser throws.
      {"::-x", "!SyntaxError/12"},
      {"a,,b", "!SyntaxError/12"},
      {"x[", "!SyntaxError/12"},
      {"", "!SyntaxError/12"},
      {">p", "!SyntaxError/12"},
      {"p >", "!SyntaxError/12"},
      {".1a", "!SyntaxError/12"},
      {"#1", "!SyntaxError/12"},
      {"p:foo", "!SyntaxError/12"},
  };
  for (const Case& c : cases) {
    std::string literal;
    for (char ch : std::string(c.selector)) literal += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_EQ(view.evaluate("q(\"" + literal + "\")"), c.found) << c.selector;
  }
  // From an element: its descendants that match in the whole document.
  EXPECT_EQ(view.evaluate("var a = document.getElementById('a'); q('div p', a) + '|' + q(':scope > .t', a)"),
            "p.t,p,p.t.last|p.t,p.t.last");
  EXPECT_EQ(view.evaluate("a.querySelector('.t').textContent + ' ' + a.querySelector('li') + ' ' + "
                          "document.querySelectorAll('li').item(1).className"),
            "1 null odd");
  EXPECT_EQ(view.evaluate("a.matches('.box') + ' ' + s1.webkitMatchesSelector('#a span') + ' ' + a.matches('p')"),
            "true true false");
}

TEST_F(PageScripts, ElementsWithAnIdAreReachableFromTheWindow) {
  load("<body><div id=banner>b</div><p id=later_id></p><div id=taken></div>"
       "<script>var taken = 'mine'; var found = typeof banner + ' ' + (window.banner === document.getElementById('banner'));"
       "</script></body>");
  EXPECT_EQ(view.evaluate("found"), "object true");
  // A script's own global wins; assigning the name makes it the script's.
  EXPECT_EQ(view.evaluate("taken"), "mine");
  EXPECT_EQ(view.evaluate("later_id = 5; later_id"), "5");
  // Elements added later are named too; one taken out is no longer there.
  EXPECT_EQ(view.evaluate("var d = document.createElement('div'); d.id = 'added'; document.body.appendChild(d);"
                          "var e = document.createElement('span'); document.body.appendChild(e); e.id = 'renamed';"
                          "(added === d) + ' ' + (window.renamed === e)"),
            "true true");
  EXPECT_EQ(view.evaluate("document.body.removeChild(d); typeof added"), "undefined");
  EXPECT_EQ(view.evaluate("typeof never"), "undefined");
}

// What a browser does with scripts written while the page loads, scripts a
// script inserts, and scripts in markup set as innerHTML.
TEST_F(PageScripts, ScriptsWrittenOrInsertedRunInPlace) {
  hook->bodies["test://s/a.js"] =
      "log.push('a.js ran'); document.write('<p id=fromA>A</p><script src=\"test://s/b.js\"><\\/script><p "
      "id=afterB>after b</p>'); log.push('a.js end ' + !!document.getElementById('afterB'));";
  hook->bodies["test://s/b.js"] =
      "log.push('b.js ran fromA=' + !!document.getElementById('fromA') + ' afterB=' + !!document.getElementById('afterB'));";
  hook->bodies["test://s/dyn.js"] = "log.push('dyn.js ran'); window.dynRan = true;";
  load(R"P(<!DOCTYPE html><html><head><script>
var log = [];
document.write('<script src="test://s/a.js"><\/script><p id=p1>p1</p><script>log.push("inline after a: p1=" + !!document.getElementById("p1") + " afterB=" + !!document.getElementById("afterB"))<\/script>');
log.push('outer continues a=' + !!document.getElementById('fromA'));
document.write('<p id=later>later</p>');
log.push('later written ' + !!document.getElementById('later'));
</script>
<script>
log.push('second: order ' + ['fromA', 'afterB', 'p1', 'later'].map(function (id) {
  var e = document.getElementById(id); return id + (e ? '@' + e.parentNode.tagName : '-'); }).join(' '));
var s = document.createElement('script');
s.src = 'test://s/dyn.js';
s.onload = function () { log.push('dyn onload ' + window.dynRan); };
document.head.appendChild(s);
var t = document.createElement('script');
t.text = 'log.push("text script ran")';
document.head.appendChild(t);
var d = document.createElement('div');
d.innerHTML = '<script>log.push("innerHTML script ran")<\/script>';
document.body.appendChild(d);
var bad = document.createElement('script'); bad.src = 'test://s/none.js'; bad.onerror = function () { log.push('bad onerror'); };
document.head.appendChild(bad);
var tmpl = document.createElement('script'); tmpl.type = 'text/template'; tmpl.text = 'log.push("template ran")';
document.head.appendChild(tmpl);
window.onload = function () { log.push('onload dyn=' + !!window.dynRan); };
</script></head>
<body><script>log.push('body script dyn=' + !!window.dynRan);</script></body></html>)P");
  ASSERT_EQ(rec.events.back(), "finish");
  // Chromium's order, but for the two scripts inserted for later (which of
  // them arrives first is the network's to say).
  EXPECT_EQ(view.evaluate("log.slice(0, 9).join('\\n')"),
            "outer continues a=false\n"
            "later written false\n"
            "a.js ran\n"
            "a.js end false\n"
            "b.js ran fromA=true afterB=false\n"
            "inline after a: p1=true afterB=true\n"
            "second: order fromA@BODY afterB@BODY p1@BODY later@BODY\n"
            "text script ran\n"
            "body script dyn=false");
  EXPECT_EQ(view.evaluate("log.slice(9, 12).sort().join('\\n')"), "bad onerror\ndyn onload true\ndyn.js ran");
  // The load waited for the inserted scripts.
  EXPECT_EQ(view.evaluate("log[12] + ' ' + log.length"), "onload dyn=true 13");

  // Once loaded, a written script with a src runs when it arrives, and
  // markup written goes at the body's end.
  hook->bodies["test://s/late.js"] = "window.late = document.body.lastChild.id;";
  view.evaluate("document.write('<script src=\"test://s/late.js\"></script><b id=last></b>')");
  EXPECT_TRUE(until("window.late === 'last'"));
}

TEST_F(PageScripts, AScriptThatThrowsIsLoggedWithItsFileAndLineAndThePageGoesOn) {
  hook->bodies["test://s/lib.js"] = "function helper() {\n  return missing.value;\n}\n";
  testing::internal::CaptureStderr();
  load(R"P(<!DOCTYPE html>
<html><head>
<script src="test://s/lib.js"></script>
<script>
var order = ['one'];

nope();
order.push('not reached');
</script>
<script>order.push('two');
setTimeout(function () {
  order.push('timer');
  throw new Error('from a timer');
}, 10);
document.addEventListener('DOMContentLoaded', function () { order.push('listener'); null.x; });
</script>
<script>order.push('three'); helper();</script>
<script>order.push('four'); syntax error here</script>
<script>order.push('five');</script>
</head><body onload="order.push('load')"></body></html>)P");
  RunLoop::main().pumpUntilIdle(1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(view.evaluate("order.join(',')"), "one,two,three,five,listener,load,timer");
  const std::string page = "http://page.test/dir/index.html";
  for (const std::string& where : {page + ":7: ReferenceError", std::string("test://s/lib.js:2: ReferenceError"), page + ":18: SyntaxError",
                                   page + ":15: TypeError", page + ":13: Error: from a timer"})
    EXPECT_NE(log.find("script error at " + where), std::string::npos) << where << "\n" << log;
}

TEST_F(PageScripts, PicturesAskedForByScriptsHearWhetherTheyArrived) {
  hook->bodies["test://img/one.png"] = "not decoded here";
  load(R"P(<body><script>
var log = [];
var one = new Image(20, 10);
one.onload = function () { log.push('one load ' + one.complete + ' ' + one.width + 'x' + one.height); };
one.src = 'test://img/one.png';
log.push('set ' + one.complete);
var none = document.createElement('img');
none.addEventListener('error', function () { log.push('none error'); });
none.src = 'test://img/none.png';
var data = new Image();
data.onload = function () { log.push('data load'); };
data.src = 'data:image/png;base64,iVBORw0KGgo=';
</script></body>)P");
  ASSERT_TRUE(until("log.length === 4"));
  EXPECT_EQ(view.evaluate("log.slice(1).sort().join('|') + '|' + log[0]"),
            "data load|none error|one load true 20x10|set false");
  // Asked again, an arrived picture is not fetched again, and is heard of all the same.
  const size_t fetched = hook->started();
  view.evaluate("var again = new Image(); again.onload = function () { log.push('again'); }; again.src = 'test://img/one.png';");
  EXPECT_TRUE(until("log.length === 5"));
  EXPECT_EQ(hook->started(), fetched);
}

TEST_F(PageScripts, StorageKeepsEachOriginsItemsInTheDataFolder) {
  load("<body></body>", "http://one.test/a.html");
  // As Chromium answers on the same page.
  EXPECT_EQ(view.evaluate(R"JS(
var r = [];
localStorage.setItem('a', 1);
localStorage.b = 'two';
localStorage['c d'] = {x: 1};
r.push(localStorage.getItem('a') + typeof localStorage.getItem('a'), localStorage.b, localStorage['c d'], localStorage.length,
       localStorage.getItem('zz'), typeof localStorage.zz, 'a' in localStorage, 'zz' in localStorage);
r.push(Object.keys(localStorage).sort().join('+'));
var keys = []; for (var i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i)); r.push(keys.sort().join('+'), localStorage.key(99));
localStorage.removeItem('a'); delete localStorage.b; r.push(localStorage.length);
localStorage.setItem('emoji', '\ud83d\ude00\u00e9'); r.push(localStorage.getItem('emoji') === '\ud83d\ude00\u00e9');
sessionStorage.setItem('s', 'x'); r.push(sessionStorage.getItem('s'), sessionStorage.length, localStorage.getItem('s'));
var big = 'x'.repeat(1024 * 1024), err = 'none';
try { for (var k = 0; k < 20; k++) localStorage.setItem('big' + k, big); } catch (e) { err = e.name + '/' + e.code + ' at ' + k; }
r.push(err);
for (var k = 0; k < 20; k++) localStorage.removeItem('big' + k);
r.join('|'))JS"),
            "1string|two|[object Object]|3||undefined|true|false|a+b+c d|a+b+c d||1|true|x|1||QuotaExceededError/22 at 4");

  // Written a moment later, under the origin's name.
  const auto file = storageFolder() / "http_one.test.localstorage";
  EXPECT_FALSE(std::filesystem::exists(file));
  RunLoop::main().pumpUntilIdle(kStorageWriteDelaySeconds + 0.5);
  ASSERT_TRUE(std::filesystem::exists(file));

  // Another page of the origin, in another view, reads them; sessionStorage is the view's own.
  {
    LaidOutView other;
    other.loadHTMLStringBaseURL("<body></body>", "http://one.test:80/b.html");
    ASSERT_TRUE(eventually([&] { return !other.isLoading(); }));
    EXPECT_EQ(other.evaluate("localStorage.getItem('c d') + ' ' + (localStorage.emoji === '\\ud83d\\ude00\\u00e9') + ' ' + "
                             "sessionStorage.length"),
              "[object Object] true 0");
    other.evaluate("localStorage.fromOther = 'o'");
  }
  EXPECT_EQ(view.evaluate("localStorage.fromOther"), "o");
  // Another origin has its own; the same view keeps its session across pages of the origin.
  load("<body></body>", "https://one.test/a.html");
  EXPECT_EQ(view.evaluate("localStorage.length + ' ' + sessionStorage.length"), "0 0");
  load("<body></body>", "http://one.test/c.html");
  EXPECT_EQ(view.evaluate("localStorage.length + ' ' + sessionStorage.getItem('s')"), "3 x");
  // A page of no origin (about:blank) stores for itself only, and nothing is written.
  load("<body></body>", "");
  EXPECT_EQ(view.evaluate("localStorage.x = 1; localStorage.x + ' ' + sessionStorage.length"), "1 0");
  RunLoop::main().pumpUntilIdle(kStorageWriteDelaySeconds + 0.5);
  std::vector<std::string> stored;
  for (const auto& e : std::filesystem::directory_iterator(storageFolder())) stored.push_back(e.path().filename());
  EXPECT_EQ(stored, std::vector<std::string>{"http_one.test.localstorage"});
}

TEST_F(PageScripts, AStoredFileIsReadDefensively) {
  std::filesystem::create_directories(storageFolder());
  const auto file = storageFolder() / "http_page.test.localstorage";
  struct Case {
    const char* what;
    std::string bytes;
    const char* items;  // what the page sees
    bool keptAsItWas;
  } cases[] = {
      {"two items", encodeStorageFile({{"a", "1"}, {"b", "2"}}), "a=1,b=2", false},
      {"cut short after one item", encodeStorageFile({{"a", "1"}, {"b", "2"}}).substr(0, 22), "a=1", false},
      {"a length past the end", encodeStorageFile({{"a", "1"}}) + std::string("\x05\0\0\0b\xff\xff\xff\x7f", 9), "a=1", false},
      {"not a storage file", "<plist>", "", true},
      {"empty", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    load("<body></body>");
    EXPECT_EQ(view.evaluate("var o = []; for (var i = 0; i < localStorage.length; i++) o.push(localStorage.key(i) + '=' + "
                            "localStorage.getItem(localStorage.key(i))); o.sort().join(',')"),
              c.items);
    view.evaluate("localStorage.added = 'x'");
    RunLoop::main().pumpUntilIdle(kStorageWriteDelaySeconds + 0.5);
    std::ifstream in(file, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (c.keptAsItWas) EXPECT_EQ(now, c.bytes);
    else EXPECT_NE(now.find("added"), std::string::npos);
    // Another origin's page: the area is let go (written back), and read again next time.
    load("<body></body>", "http://elsewhere.test/");
  }
}

TEST_F(PageScripts, OnlyTheMostRecentlyWrittenOriginsAreKept) {
  std::filesystem::create_directories(storageFolder());
  for (size_t i = 0; i <= kMaxStorageOrigins; ++i) {
    load("<body></body>", "http://site" + std::to_string(i) + ".test/");
    view.evaluate("localStorage.n = 1");
    RunLoop::main().pumpUntilIdle(kStorageWriteDelaySeconds + 0.5);
    // File times are the file system's: each store is made a second older than the next.
    const auto path = storageFolder() / ("http_site" + std::to_string(i) + ".test.localstorage");
    ASSERT_TRUE(std::filesystem::exists(path));
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(1000 - static_cast<int>(i)));
  }
  size_t stores = 0;
  for (const auto& e : std::filesystem::directory_iterator(storageFolder())) stores += e.path().extension() == ".localstorage";
  EXPECT_EQ(stores, kMaxStorageOrigins);
  EXPECT_FALSE(std::filesystem::exists(storageFolder() / "http_site0.test.localstorage"));
  EXPECT_TRUE(std::filesystem::exists(storageFolder() / "http_site1.test.localstorage"));
}

class PageRequestsTest : public PageScripts {
 protected:
  // Sends one request from the page; the outcome as the page saw it.
  std::string send(const std::string& method, const std::string& url, const std::string& extra = "") {
    view.evaluate("var out = null; var x = new XMLHttpRequest(), states = [];"
                  "x.onreadystatechange = function () { states.push(x.readyState); };"
                  "x.onload = function () { out = 'load ' + x.status + ' ' + x.statusText + ' [' + x.responseText.slice(0, 40) + '] ' + states.join(''); };"
                  "x.onerror = function () { out = 'error ' + x.status + ' ' + x.readyState + ' [' + x.responseText + '] ' + states.join(''); };"
                  "x.ontimeout = function () { out = 'timeout ' + x.status; };"
                  "try { x.open('" + method + "', '" + url + "'); " + extra + " } catch (e) { out = 'threw ' + e.name + '/' + e.code; }");
    EXPECT_TRUE(until("out !== null")) << url;
    return view.evaluate("out");
  }
  peers::HttpPeer home, other;
};

TEST_F(PageRequestsTest, RequestsAreHeldToThePagesOrigin) {
  home.setReply("/echo", {200, "echoed", false, {{"X-Secret", "s"}, {"Set-Cookie", "k=v"}}, "application/json"});
  home.setReply("/missing", {404, "nope"});
  home.setReply("/redir", {302, "", false, {{"Location", "/echo"}}});
  home.setReply("/away", {302, "", false, {{"Location", other.baseURL() + "/nocors"}}});
  other.setReply("/cors", {200, "cors ok", false,
                           {{"Access-Control-Allow-Origin", "*"}, {"X-Hidden", "h"}, {"X-Shown", "y"},
                            {"Access-Control-Expose-Headers", "X-Shown"}}});
  other.setReply("/nocors", {200, "secret"});
  load("<body></body>", home.baseURL() + "/page.html");
  const std::string all = "x.send(); x.onloadend = function () { out += ' ' + x.getResponseHeader('x-secret') + ' ' + "
                          "x.getResponseHeader('set-cookie') + ' ' + x.getResponseHeader('content-type'); };";
  struct Case {
    const char* what;
    std::string method, url, extra, seen;
  } cases[] = {
      // (Chromium's answers on the same requests)
      {"same origin", "GET", "/echo", all, "load 200 OK [echoed] 1234 s null application/json"},
      {"an error status is an answer", "GET", "/missing", "x.send();", "load 404 Not Found [nope] 1234"},
      {"redirected within the origin", "GET", "/redir", "x.send();", "load 200 OK [echoed] 1234"},
      {"another origin that allows it", "GET", other.baseURL() + "/cors",
       "x.send(); x.onloadend = function () { out += ' ' + x.getResponseHeader('X-Hidden') + ' ' + x.getResponseHeader('x-shown'); };",
       "load 200 OK [cors ok] 1234 null y"},
      {"another origin that does not", "GET", other.baseURL() + "/nocors", "x.send();", "error 0 4 [] 14"},
      {"redirected to one that does not", "GET", "/away", "x.send();", "error 0 4 [] 14"},
      {"one that would need a preflight", "GET", other.baseURL() + "/cors", "x.setRequestHeader('X-Test', '1'); x.send();",
       "error 0 4 [] 14"},
      {"an unsupported scheme", "GET", "ftp://files.test/x", "x.send();", "error 0 4 [] 14"},
      {"a method a page may not use", "TRACE", "/echo", "", "threw SecurityError/18"},
  };
  for (const Case& c : cases) EXPECT_EQ(send(c.method, c.url, c.extra), c.seen) << c.what;

  // What the servers were sent: the page's own headers (not the ones it may
  // not set), an Origin where one belongs, and no cookies to another origin.
  home.setReply("/post", {200, "ok"});
  EXPECT_EQ(send("POST", "/post", "x.setRequestHeader('X-Test', 'y'); x.setRequestHeader('Cookie', 'z'); x.send('hi');"),
            "load 200 OK [ok] 1234");
  const auto posted = home.requests().back();
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.body, "hi");
  EXPECT_EQ(posted.header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(posted.header("X-Test"), "y");
  EXPECT_EQ(posted.header("Cookie"), "k=v");  // the store's, set by /echo; not the page's own
  EXPECT_EQ(posted.header("Origin"), home.baseURL());
  EXPECT_EQ(posted.header("Referer"), home.baseURL() + "/page.html");
  ASSERT_FALSE(home.requests().empty());
  EXPECT_EQ(home.requests().front().header("Origin"), "");  // a same-origin GET has none
  ASSERT_FALSE(other.requests().empty());
  EXPECT_EQ(other.requests().front().header("Origin"), home.baseURL());
  // The cookie of 127.0.0.1 is not sent to another origin (the same host on another port).
  for (const auto& r : other.requests()) EXPECT_EQ(r.header("Cookie"), "") << r.path;

  // Synchronous requests are not made; state errors are a browser's.
  EXPECT_EQ(view.evaluate("try { new XMLHttpRequest().open('GET', '/echo', false); 'made' } catch (e) { e.name + '/' + e.code }"),
            "InvalidAccessError/15");
  EXPECT_EQ(view.evaluate("var y = new XMLHttpRequest(), s = [y.readyState]; try { y.send(); } catch (e) { s.push(e.name); }"
                          "y.open('GET', '/echo'); s.push(y.readyState); y.send(); y.abort(); s.push(y.readyState, y.status); s.join()"),
            "0,InvalidStateError,1,0,0");
}

// What one document's fetches bring in is bounded in all: pictures past the
// budget fail, and so does a request after them, with one line; the next
// document starts afresh.
TEST_F(PageRequestsTest, ADocumentsFetchesAreBoundedInAll) {
  constexpr size_t kPicture = 1u << 20;
  home.setReply("/pic", {200, std::string(kPicture, 'p'), false, {}, "image/png"});
  home.setReply("/small", {200, "small"});
  load("<body></body>", home.baseURL() + "/page.html");
  testing::internal::CaptureStderr();
  const std::string asked = std::to_string(kMaxPageFetchBytes / kPicture + 16);
  view.evaluate("var loaded = 0, failed = 0; for (var i = 0; i < " + asked +
                "; i++) { var im = new Image(); im.onload = function () { loaded++; };"
                " im.onerror = function () { failed++; }; im.src = '/pic?' + i; }");
  ASSERT_TRUE(until("loaded + failed === " + asked));
  EXPECT_LE(std::stoul(view.evaluate("loaded")), kMaxPageFetchBytes / kPicture);
  EXPECT_GE(std::stoul(view.evaluate("failed")), 16u);
  EXPECT_EQ(send("GET", home.baseURL() + "/small", "x.send();").rfind("error 0", 0), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("further fetches fail"), std::string::npos) << log;
  EXPECT_EQ(log.find("further fetches fail"), log.rfind("further fetches fail")) << log;
  load("<body></body>", home.baseURL() + "/page.html");
  EXPECT_EQ(send("GET", home.baseURL() + "/small", "x.send();").rfind("load 200 OK [small]", 0), 0u);
}

TEST_F(PageRequestsTest, ALocalPageReadsOnlyItsOwnFolder) {
  const auto site = sandbox.root() / "site";
  std::filesystem::create_directories(site / "data");
  std::ofstream(site / "data" / "offers.json") << "{\"n\": 3}";
  std::ofstream(sandbox.root() / "secret.txt") << "secret";
  load("<body></body>", "file://" + (site / "page.html").string());
  EXPECT_EQ(send("GET", "data/offers.json", "x.send();"), "load 200 OK [{\"n\": 3}] 1234");
  EXPECT_EQ(send("GET", "../secret.txt", "x.send();"), "error 0 4 [] 14");
  EXPECT_EQ(send("POST", "data/offers.json", "x.send('x');"), "error 0 4 [] 14");
  // Nor does it reach the network's pages by way of its own origin.
  EXPECT_EQ(send("GET", home.baseURL() + "/none", "x.send();"), "error 0 4 [] 14");
}

TEST_F(PageRequestsTest, RequestsAreBoundedInNumberSizeAndTime) {
  home.setReply("/stall", {200, "", true});
  home.setReply("/big", {200, std::string(2 * kMaxResponseBytes, 'x')});
  load("<body></body>", home.baseURL() + "/page.html");
  EXPECT_EQ(send("GET", "/big", "x.send();"), "error 0 4 [] 14");
  // The page's own time-out, on the run loop's clock.
  view.evaluate("var t = new XMLHttpRequest(), timedOut = false; t.open('GET', '/stall'); t.timeout = 2000;"
                "t.ontimeout = function () { timedOut = true; }; t.send();");
  ASSERT_TRUE(eventually([&] { return home.requests().size() >= 2; }));
  sandbox.clock().advance(2.5);
  EXPECT_TRUE(until("timedOut"));
  // A body to send past its bound is refused.
  EXPECT_EQ(send("POST", "/stall", "x.send('x'.repeat(" + std::to_string(kMaxRequestBodyBytes + 1) + "));"),
            "error 0 4 [] 14");
  // Past the bound on requests in flight, more fail at once.
  testing::internal::CaptureStderr();
  view.evaluate("var failed = 0; for (var i = 0; i <= " + std::to_string(kMaxPageRequests) +
                "; i++) { var r = new XMLHttpRequest(); r.open('GET', '/stall'); r.onerror = function () { failed++; }; r.send(); }");
  EXPECT_TRUE(until("failed === 1"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("requests in flight"), std::string::npos);
}

TEST_F(PageScripts, APageIsHeldToItsBoundsOnNavigationsTimersAndLog) {
  load("<body></body>");
  rec.asked.clear();
  rec.refusePrefix = "";
  testing::internal::CaptureStderr();
  view.evaluate("for (var i = 0; i < 1000; i++) location = 'kmsg://ad/log?n=' + i;");
  RunLoop::main().pumpUntilIdle(0);
  EXPECT_EQ(rec.asked.size(), kMaxPendingNavigations);
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_EQ(rec.asked.back().first, "kmsg://ad/log?n=" + std::to_string(kMaxPendingNavigations - 1));
  // Once delivered, the page may send again.
  view.evaluate("location = 'kmsg://ad/again'");
  RunLoop::main().pumpUntilIdle(0);
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_EQ(rec.asked.back().first, "kmsg://ad/again");

  view.evaluate("var fired = 0; for (var i = 0; i < " + std::to_string(kMaxPageTimers + 500) +
                "; i++) setTimeout(function () { fired++; }, 1000);");
  RunLoop::main().pumpUntilIdle(2);
  EXPECT_EQ(view.evaluate("fired"), std::to_string(kMaxPageTimers));
  EXPECT_EQ(view.evaluate("var later = 0; setTimeout(function () { later = 1; }, 0); later"), "0");
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(view.evaluate("later"), "1");
  const std::string refusals = testing::internal::GetCapturedStderr();
  EXPECT_NE(refusals.find("100 navigations waiting; more are refused"), std::string::npos) << refusals;
  EXPECT_NE(refusals.find(std::to_string(kMaxPageTimers) + " timers waiting; more are refused"), std::string::npos);

  // Console lines: a burst, then a steady trickle; each line cut at a length.
  rec.refusePrefix = "cmd:";
  auto consoleLines = [](const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("[web console]"); at != std::string::npos; at = log.find("[web console]", at + 1)) ++n;
    return n;
  };
  load("<body></body>");
  testing::internal::CaptureStderr();
  // One long tail for every line: joining it anew each time costs seconds
  // under the sanitizers and would spend the page's time, not its log budget.
  view.evaluate("var tail = new Array(5000).join('y'); for (var i = 0; i < 1000; i++) console.log('line ' + i + ' ' + tail);");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(consoleLines(log), static_cast<size_t>(kPageLogBurst));
  EXPECT_NE(log.find("used its log budget"), std::string::npos);
  EXPECT_LT(log.size(), static_cast<size_t>(kPageLogBurst) * (kMaxLogLineBytes + 100));
  sandbox.clock().advance(10);
  testing::internal::CaptureStderr();
  view.evaluate("for (var i = 0; i < 1000; i++) console.log('more');");
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(consoleLines(log), static_cast<size_t>(10 * kPageLogLinesPerSecond));
}

// Timers hand the loop back to the program: a chain of timers of no delay
// waits a little from its sixth link on (as browsers clamp it), so the clock
// moves on to the program's own timer; and the page's timers due at once
// take a bounded share of a turn (all pages together), the program's timer
// coming in the same turn.
TEST_F(PageScripts, TimersLeaveTheLoopsTurnsToTheProgram) {
  RunLoop& loop = RunLoop::main();
  load("<body><script>var at = []; function link() { at.push(Date.now()); setTimeout(link, 0); }"
       "setTimeout(link, 0);</script></body>");
  bool programRan = false;
  loop.scheduleTimer(0.1, false, [&](Timer&) { programRan = true; });
  // The loop's turns one by one, the clock moved to the next timer when none is due.
  for (int turn = 0; turn < 2000 && !programRan; ++turn)
    if (!loop.runOnce())
      if (const auto due = loop.nextFireTime()) sandbox.clock().advanceTo(*due);
  ASSERT_TRUE(programRan);
  EXPECT_TRUE(view.scriptsRunning());
  const int links = std::stoi(view.evaluate("at.length"));
  EXPECT_GE(links, static_cast<int>(0.1 / kMinNestedTimerSeconds));
  EXPECT_LE(links, kTimerNestingLevels + static_cast<int>(0.1 / kMinNestedTimerSeconds) + 1);
  // The first links come at once, the later ones kMinNestedTimerSeconds apart.
  const std::string last = std::to_string(kTimerNestingLevels - 1);
  EXPECT_EQ(view.evaluate("Math.round(at[" + last + "] - at[0])"), "0");
  EXPECT_EQ(view.evaluate("Math.round(at[" + last + " + 1] - at[" + last + "])"),
            std::to_string(static_cast<int>(kMinNestedTimerSeconds * 1000)));
  EXPECT_EQ(view.evaluate("Math.round(at[" + last + " + 2] - at[" + last + " + 1])"),
            std::to_string(static_cast<int>(kMinNestedTimerSeconds * 1000)));

  // Each reading of the script clock takes a millisecond: a hundred timers
  // due at once are more script time than one turn gives the page's timers.
  static std::atomic<double> scriptNow{0};
  ScriptContext::setClockForTesting([] { return scriptNow.fetch_add(0.001) + 0.001; });
  struct RealClockAgain {
    ~RealClockAgain() { ScriptContext::setClockForTesting(nullptr); }
  } realClockAgain;
  // The share is of all pages together: a second page's timers due in the
  // same turn wait once the first page's have taken it.
  load("<body><script>var fired = 0;</script></body>");
  WebView other;
  const std::string hundredTimers = "var fired = 0; for (var i = 0; i < 100; i++) setTimeout(function () { fired++; }, 0);";
  view.evaluate(hundredTimers);
  other.evaluate(hundredTimers);
  int firedWithProgram = -1, otherFiredWithProgram = -1;
  loop.scheduleTimer(0, false, [&](Timer&) {
    firedWithProgram = std::stoi(view.evaluate("fired"));
    otherFiredWithProgram = std::stoi(other.evaluate("fired"));
  });
  loop.runOnce();
  EXPECT_GT(firedWithProgram, 0);
  EXPECT_LT(firedWithProgram, 100);
  EXPECT_EQ(otherFiredWithProgram, 0);
  loop.pumpUntilIdle(0);
  EXPECT_EQ(view.evaluate("fired"), "100");
  EXPECT_EQ(other.evaluate("fired"), "100");
  EXPECT_TRUE(view.scriptsRunning());
  EXPECT_TRUE(other.scriptsRunning());
}

// A page's document is capped where layout would take it: text, the boxes
// made of it, and the markup a script may parse at once.
TEST_F(PageScripts, ADocumentTooLargeForLayoutStopsThePageNotTheGame) {
  // One element filled with four million short words.
  load("<body><div id=d></div><script>var s = 'x '; while (s.length < 8e6) s += s;"
       "document.getElementById('d').textContent = s;</script></body>");
  EXPECT_TRUE(view.scriptsRunning());
  testing::internal::CaptureStderr();
  EXPECT_EQ(view.drawnDocument(), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(view.scriptsRunning());
  EXPECT_NE(log.find("too large for layout (more than " + std::to_string(kMaxPageTextBytes) + " bytes of text)"),
            std::string::npos) << log;

  // Within the bytes but past the boxes: blanks count as words do.
  const std::string blanks(kMaxLayoutBoxes + 10, '\n');
  for (const std::string& html : {"<body><p>a" + blanks + "b</p></body>", "<body><script>var s = '\\n';</script><p>a" + blanks + "</p></body>"}) {
    load(html);
    testing::internal::CaptureStderr();
    EXPECT_EQ(view.drawnDocument(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("words and blanks to lay out"), std::string::npos);
  }
  // Within both, the page is laid out.
  load("<body><p>" + std::string(kMaxLayoutBoxes / 2 - 10, 'x') + "</p><script>var ok = 1;</script></body>");
  EXPECT_NE(view.drawnDocument(), "");
  EXPECT_TRUE(view.scriptsRunning());

  // Markup past what may be parsed at once is an error the page can catch.
  load("<body></body>");
  EXPECT_EQ(view.evaluate("try { document.body.innerHTML = '<b></b>'.repeat(" + std::to_string(kMaxDomNodes + 1) +
                          "); 'parsed' } catch (e) { e.name }"),
            "RangeError");
  EXPECT_EQ(view.evaluate("try { document.write('x'.repeat(" + std::to_string(kMaxFragmentBytes + 1) +
                          ")); 'parsed' } catch (e) { e.name }"),
            "RangeError");
  EXPECT_TRUE(view.scriptsRunning());
}

}  // namespace page_scripts
