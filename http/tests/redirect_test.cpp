// Redirects against the fake server: how many are followed, what the next
// request carries, and what never crosses to another origin.
#include <gtest/gtest.h>

#include "http/GH_HTTPRequest.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "tests/peers/http_client_peer.h"

using peers::HttpClientPeer;

namespace {

// Builds a redirect answer; its "moved" body is what a request that does not follow the redirect
// ends with.
HttpClientPeer::Script redirect(int status, const std::string& to) {
  return {.status = status, .headers = {{"Location", to}}, .body = "moved"};
}

std::string header(const HttpClientPeer::Received& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? "<none>" : it->second;
}

class Redirects : public ::testing::Test {
 protected:
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  peers::HttpClientPeerServer server;
};

}  // namespace

TEST_F(Redirects, FiveAreFollowedAndTheSixthFails) {
  // Builds the chain r0 → r1 → … → r6; only /r6 answers with a body.
  for (int i = 0; i < 6; ++i) server.peer().setScript("/r" + std::to_string(i), redirect(302, "/r" + std::to_string(i + 1)));
  server.peer().setScript("/r6", {.headers = {}, .body = "end"});

  // From /r1 there are five hops (r1 to r5 each redirect), which is just within the limit.
  auto five = GH_HTTPRequest::requestWithURL(server.baseURL() + "/r1");
  five->startSynchronous();
  ASSERT_FALSE(five->error()) << five->error()->localizedDescription();
  EXPECT_EQ(five->responseString(), "end");
  EXPECT_EQ(five->redirectCount(), 5);
  EXPECT_EQ(five->url(), server.baseURL() + "/r6");
  EXPECT_EQ(five->originalURL(), server.baseURL() + "/r1");

  // From /r0 there are six hops, one too many, so the request fails instead of fetching /r6.
  auto six = GH_HTTPRequest::requestWithURL(server.baseURL() + "/r0");
  six->startSynchronous();
  ASSERT_TRUE(six->error());
  EXPECT_EQ(six->error()->code, GH_TooMuchRedirectionErrorType);
  EXPECT_EQ(six->error()->localizedDescription(), "The request failed because it redirected too many times");
  EXPECT_TRUE(six->isFinished());
  // Six requests for the first chain (r1..r6) and six for the second (r0..r5): the sixth redirect
  // is refused before /r6 is asked for.
  EXPECT_EQ(server.peer().received().size(), 6u + 6u);  // r1..r6, then r0..r5
}

TEST_F(Redirects, SeeOtherBecomesABareGetAndTemporaryKeepsTheBody) {
  server.peer().setScript("/303", redirect(303, "/landed"));
  server.peer().setScript("/307", redirect(307, "/landed"));
  for (const char* path : {"/303", "/307"}) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    r->appendPostData(platform::Data{'a', 'b', 'c'});
    r->addRequestHeaderValue("Accept", "text/plain");
    r->addRequestHeaderValue("X-Custom", "1");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << path;
  }
  auto got = server.peer().received();
  // In order: /303, its /landed, /307, its /landed.
  ASSERT_EQ(got.size(), 4u);
  // After a 303 the follow-up is a bodiless GET without Content-Length; Accept survives but the
  // custom header does not.
  EXPECT_EQ(got[1].method, "GET");
  EXPECT_EQ(got[1].path, "/landed");
  EXPECT_EQ(got[1].body, "");
  EXPECT_EQ(header(got[1], "Accept"), "text/plain");
  EXPECT_EQ(header(got[1], "X-Custom"), "<none>");
  EXPECT_EQ(header(got[1], "Content-Length"), "<none>");
  // After a 307 the method, body and custom header all go along unchanged.
  EXPECT_EQ(got[3].method, "POST");
  EXPECT_EQ(got[3].body, "abc");
  EXPECT_EQ(header(got[3], "X-Custom"), "1");
}

TEST_F(Redirects, CredentialsAndCookiesStayWithTheirOrigin) {
  peers::HttpClientPeerServer other;  // another port: another origin
  other.peer().setScript("/back", redirect(307, server.baseURL() + "/home"));
  server.peer().setScript("/away", redirect(307, other.baseURL() + "/back"));
  server.peer().setScript("/stay", redirect(307, "/home"));

  // Order fixes the home indices: 0 /stay, 1 /home, 2 /away, 3 /home reached back from the other
  // origin.
  for (const char* path : {"/stay", "/away"}) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    r->setUsername("ann");
    r->setPassword("secret");
    r->setAuthenticationScheme("Basic");
    r->addRequestHeaderValue("authorization", "Bearer token");
    r->setRequestCookies({{"sid", "42", "127.0.0.1", "/"}});
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << path;
  }
  platform::net::closeIdleHttpConnections();  // lets the other server stop at once
  auto home = server.peer().received();
  auto away = other.peer().received();
  ASSERT_EQ(home.size(), 4u);  // /stay, /home, /away, /home again
  ASSERT_EQ(away.size(), 1u);
  // Same origin: both go along.
  EXPECT_EQ(header(home[1], "authorization"), "Bearer token");
  EXPECT_EQ(header(home[1], "Cookie"), "sid=42");
  // Another origin, and back: neither, not even the pre-emptive Basic.
  EXPECT_EQ(header(away[0], "authorization"), "<none>");
  EXPECT_EQ(header(away[0], "Authorization"), "<none>");
  EXPECT_EQ(header(away[0], "Cookie"), "<none>");
  // Coming back to the first origin does not restore what was dropped on leaving it.
  EXPECT_EQ(header(home[3], "authorization"), "<none>");
  EXPECT_EQ(header(home[3], "Cookie"), "<none>");
}

// A redirect's answer that replaces a stored cookie: the next request of the
// same origin carries the new value, whichever way the redirect goes on.
TEST_F(Redirects, TheNextRequestCarriesTheCookieTheRedirectSet) {
  // Both the session and the shared cookie store are emptied before and after, so the stored sid
  // cannot leak into or out of this test.
  GH_HTTPRequest::clearSession();
  platform::net::CookieStore::shared().deleteAllCookies();
  server.peer().setScript("/login", {.headers = {{"Set-Cookie", "sid=old; Path=/"}}, .body = "in"});
  // Each status logs in again first, resetting the stored sid to "old" before /renew is asked for.
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    auto login = GH_HTTPRequest::requestWithURL(server.baseURL() + "/login");
    login->startSynchronous();
    ASSERT_FALSE(login->error());
    server.peer().setScript("/renew", {.status = status,
                                       .headers = {{"Location", "/landed"}, {"Set-Cookie", "sid=new; Path=/"}},
                                       .body = "moved"});
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/renew");
    r->setRequestCookies({{"own", "1", "127.0.0.1", "/"}});
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    auto got = server.peer().received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].path, "/renew");
    // The cookie given to the request comes first, then the stored one: "own=1; sid=old".
    EXPECT_EQ(header(got[got.size() - 2], "Cookie"), "own=1; sid=old");
    EXPECT_EQ(got.back().path, "/landed");
    // The redirect's Set-Cookie is stored before the hop is followed, so /landed already carries
    // sid=new.
    EXPECT_EQ(header(got.back(), "Cookie"), "own=1; sid=new");
  }
  GH_HTTPRequest::clearSession();
  platform::net::CookieStore::shared().deleteAllCookies();
}

TEST_F(Redirects, AreLeftAloneWhenTurnedOffOrPointingNowhere) {
  server.peer().setScript("/off", redirect(302, "/landed"));
  server.peer().setScript("/ftp", redirect(302, "ftp://example.com/file"));
  auto off = GH_HTTPRequest::requestWithURL(server.baseURL() + "/off");
  off->setShouldRedirect(false);
  off->startSynchronous();
  EXPECT_EQ(off->responseStatusCode(), 302);
  EXPECT_EQ(off->responseString(), "moved");
  auto ftp = GH_HTTPRequest::requestWithURL(server.baseURL() + "/ftp");
  ftp->startSynchronous();
  EXPECT_FALSE(ftp->error());
  EXPECT_EQ(ftp->responseStatusCode(), 302);
  // Neither redirect is followed: the request with redirects off keeps the 302 and its body, and
  // the ftp target is left unfetched without an error.
  EXPECT_EQ(server.peer().received().size(), 2u);
}

TEST_F(Redirects, ADelegateThatAnswersDecidesEachRedirect) {
  server.peer().setScript("/from", redirect(302, "/to"));
  server.peer().setScript("/to", {.headers = {}, .body = "to"});
  server.peer().setScript("/elsewhere", {.headers = {}, .body = "elsewhere"});
  struct Decider : GH_HTTPRequestDelegate {
    enum class Answer { Same, Other, Cancel } answer = Answer::Same;
    std::string other;
    std::vector<std::string> asked;
    bool answersWillRedirect() const override { return true; }
    void requestWillRedirectToURL(GH_HTTPRequest* r, const std::string& url) override {
      asked.push_back(url);
      if (answer == Answer::Cancel) r->cancel();
      else r->redirectToURL(answer == Answer::Same ? url : other);
    }
  };
  struct Case {
    Decider::Answer answer;
    const char* body;  // what the request ends with, or null for a cancelled one
    const char* lastPath;
  } cases[] = {
      {Decider::Answer::Same, "to", "/to"},
      {Decider::Answer::Other, "elsewhere", "/elsewhere"},
      {Decider::Answer::Cancel, nullptr, "/from"},
  };
  for (const auto& c : cases) {
    Decider d;
    d.answer = c.answer;
    d.other = server.baseURL() + "/elsewhere";
    // The server keeps every request across cases, so each case counts only what it added.
    const size_t before = server.peer().received().size();
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/from");
    r->setDelegate(&d);
    r->startSynchronous();
    // Each answer is asked exactly once, with the absolute target of the Location.
    ASSERT_EQ(d.asked, std::vector<std::string>{server.baseURL() + "/to"});
    if (c.body) {
      ASSERT_FALSE(r->error()) << c.lastPath;
      EXPECT_EQ(r->responseString(), c.body);
      EXPECT_EQ(r->redirectCount(), 1);
    } else {
      ASSERT_TRUE(r->error());
      EXPECT_EQ(r->error()->code, 4);
    }
    auto got = server.peer().received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().path, c.lastPath);
    // Two requests when the redirect is followed to either target, one when the delegate cancels.
    EXPECT_EQ(got.size() - before, c.body ? 2u : 1u);
  }

  // An empty selector name: the delegate is not asked and the redirect goes on.
  Decider d;
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/from");
  r->setDelegate(&d);
  // With the selector name empty the answering delegate is skipped and the request follows the
  // redirect alone.
  r->setWillRedirectSelector("");
  r->startSynchronous();
  EXPECT_TRUE(d.asked.empty());
  EXPECT_EQ(r->responseString(), "to");
}
