// Challenges answered against the fake server: Basic before and after the
// challenge, Digest, refused passwords with and without a delegate, a proxy
// that asks for its own credentials, and proxies chosen by a PAC script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "http/GH_HTTPRequest.h"
#include "platform/files/files.h"
#include "platform/net/credential_store.h"
#include "platform/net/http_auth.h"
#include "platform/net/http_stream.h"
#include "platform/net/system_proxy.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/http_client_peer.h"
#include "tests/peers/refused_port.h"

using peers::HttpClientPeer;

namespace {

HttpClientPeer::Script guarded(const std::string& scheme, bool proxy = false) {
  HttpClientPeer::Script s;
  s.body = "secret page";
  s.auth = HttpClientPeer::Script::Auth{.scheme = scheme, .user = "ann", .password = "s3cret:x", .realm = "peer", .proxy = proxy};
  return s;
}

// Answers a credentials question with the password it was given.
class Asker : public GH_HTTPRequestDelegate {
 public:
  bool answersAuthenticationNeeded() const override { return true; }
  void authenticationNeededForRequest(GH_HTTPRequest* r) override {
    ++asked;
    r->setUsername("ann");
    r->setPassword(password);
    if (cancel)
      r->cancelAuthentication();
    else
      r->retryUsingSuppliedCredentials();
  }
  void requestFinished(GH_HTTPRequest*) override { ++finished; }
  void requestFailed(GH_HTTPRequest*) override { ++failed; }
  std::string password;
  bool cancel = false;
  int asked = 0, finished = 0, failed = 0;
};

class Auth : public ::testing::Test {
 protected:
  void SetUp() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    GH_HTTPRequest::clearSession();
    GH_HTTPRequest::clearSessionProxyCredentials();
  }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    GH_HTTPRequest::clearSession();
    GH_HTTPRequest::clearSessionProxyCredentials();
    platform::net::closeIdleHttpConnections();
  }
  std::shared_ptr<GH_HTTPRequest> request(const std::string& path, std::optional<std::string> password) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    if (password) {
      r->setUsername("ann");
      r->setPassword(*password);
    }
    return r;
  }
  bool waitFor(const std::shared_ptr<GH_HTTPRequest>& r) {
    return platform::RunLoop::current().runUntil([&] { return r->isFinished(); }, 20);
  }
  std::vector<HttpClientPeer::Received> seen() { return server.peer().received(); }
  peers::HttpClientPeerServer server;
};

}  // namespace

TEST_F(Auth, BasicAndDigestAnswerTheChallenge) {
  for (const char* scheme : {"Basic", "Digest"}) {
    GH_HTTPRequest::clearSession();
    const size_t before = seen().size();
    const std::string path = std::string("/") + scheme;
    server.peer().setScript(path, guarded(scheme));
    auto r = request(path, "s3cret:x");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << scheme << ": " << r->error()->localizedDescription();
    EXPECT_EQ(r->responseString(), "secret page");
    EXPECT_EQ(r->authenticationScheme(), scheme);
    EXPECT_EQ(r->authenticationRealm(), "peer") << scheme;
    ASSERT_TRUE(r->requestCredentials()) << scheme;
    EXPECT_EQ(r->requestCredentials()->get("Username").asString(), "ann") << scheme;
    auto got = seen();
    ASSERT_EQ(got.size(), before + 2) << scheme;
    EXPECT_FALSE(got[before].authorized);
    EXPECT_TRUE(got[before + 1].authorized);
    EXPECT_TRUE(got[before + 1].headersValid);

    // The session store answers the next request's challenge before it comes.
    auto again = request(path, std::nullopt);
    again->startSynchronous();
    ASSERT_FALSE(again->error()) << scheme;
    ASSERT_EQ(seen().size(), before + 3) << scheme;
    EXPECT_TRUE(seen().back().authorized) << scheme;
  }
}

// A data listener hears the answer only, not the body of the challenge
// before it.
TEST_F(Auth, DataListenersHearNoChallengeBody) {
  server.peer().setScript("/listened", guarded("Digest"));
  auto r = request("/listened", "s3cret:x");
  std::string got;
  r->setDataReceivedBlock([&](const platform::Data& d) { got.append(d.begin(), d.end()); });
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(seen().size(), 2u);
  EXPECT_EQ(got, "secret page");
}

TEST_F(Auth, BasicSentBeforeTheChallengeIsRememberedForTheSession) {
  server.peer().setScript("/pre", guarded("Basic"));
  auto r = request("/pre", "s3cret:x");
  r->setAuthenticationScheme("Basic");
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  ASSERT_EQ(seen().size(), 1u);  // no challenge was needed
  EXPECT_TRUE(seen()[0].authorized);
  EXPECT_EQ(GH_HTTPRequest::sessionCredentialsCount(), 1u);

  auto later = request("/pre", std::nullopt);
  later->startSynchronous();
  ASSERT_FALSE(later->error());
  EXPECT_EQ(seen().size(), 2u);
  EXPECT_TRUE(seen()[1].authorized);

  // Kept without a realm, they answer no challenge that names one: a request
  // that met the challenge first is not given them.
  auto challenged = request("/pre", std::nullopt);
  challenged->setShouldPresentCredentialsBeforeChallenge(false);
  challenged->startSynchronous();
  ASSERT_TRUE(challenged->error());
  EXPECT_EQ(challenged->error()->code, 3);
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_FALSE(seen()[2].authorized);
}

TEST_F(Auth, WrongPasswordAsksTheDelegateOnceOrFails) {
  server.peer().setScript("/d", guarded("Digest"));
  // No delegate (and a synchronous request never asks one): code 3.
  auto sync = request("/d", "wrong");
  sync->startSynchronous();
  ASSERT_TRUE(sync->error());
  EXPECT_EQ(sync->error()->code, 3);
  EXPECT_EQ(sync->error()->localizedDescription(), "Authentication needed");
  EXPECT_EQ(GH_HTTPRequest::sessionCredentialsCount(), 0u);  // the refused ones are gone

  const struct {
    std::string delegatePassword;
    bool cancel;
    bool succeeds;
  } cases[] = {{"s3cret:x", false, true}, {"s3cret:x", true, false}};
  for (const auto& c : cases) {
    GH_HTTPRequest::clearSession();
    Asker asker;
    asker.password = c.delegatePassword;
    asker.cancel = c.cancel;
    auto r = request("/d", "wrong");
    r->setDelegate(&asker);
    r->start();
    ASSERT_TRUE(waitFor(r));
    EXPECT_EQ(asker.asked, 1);
    EXPECT_EQ(asker.finished, c.succeeds ? 1 : 0);
    EXPECT_EQ(asker.failed, c.succeeds ? 0 : 1);
    if (c.succeeds) {
      EXPECT_EQ(r->responseString(), "secret page");
    } else {
      ASSERT_TRUE(r->error());
      EXPECT_EQ(r->error()->code, 3);
    }
  }
}

TEST_F(Auth, ProxyAskingForItsOwnCredentials) {
  // The fake server stands in for the proxy: the request reaches it in
  // absolute-form and it answers 407 until Proxy-Authorization is right.
  for (const char* scheme : {"Basic", "Digest"}) {
    GH_HTTPRequest::clearSessionProxyCredentials();
    const size_t before = seen().size();
    server.peer().setScript("/via", guarded(scheme, true));
    auto r = GH_HTTPRequest::requestWithURL("http://origin.invalid/via");
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(server.port());
    r->setProxyUsername("ann");
    r->setProxyPassword("s3cret:x");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << scheme << ": " << r->error()->localizedDescription();
    EXPECT_EQ(r->responseString(), "secret page");
    EXPECT_EQ(r->proxyAuthenticationScheme(), scheme);
    EXPECT_EQ(r->proxyType(), "HTTP");  // a proxy given without a type is an HTTP one
    auto got = seen();
    ASSERT_EQ(got.size(), before + 2);
    EXPECT_TRUE(got[before].viaProxy);
    EXPECT_EQ(got[before].target, "http://origin.invalid/via");
    EXPECT_TRUE(got[before + 1].authorized) << scheme;

    auto none = GH_HTTPRequest::requestWithURL("http://origin.invalid/via");
    none->setProxyHost("127.0.0.1");
    none->setProxyPort(server.port());
    none->setUseSessionPersistence(false);
    none->startSynchronous();
    ASSERT_TRUE(none->error());
    EXPECT_EQ(none->error()->code, 3);
  }
}

TEST_F(Auth, UnusableChallengesFailInsteadOfHanging) {
  HttpClientPeer::Script odd;
  odd.status = 401;
  odd.headers = {{"WWW-Authenticate", "Negotiate"}};
  server.peer().setScript("/odd", odd);
  auto r = request("/odd", "pw");
  r->startSynchronous();
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code, 7);
  EXPECT_EQ(r->error()->localizedDescription(), "Failed to get authentication object from response headers");
}

TEST(AuthChallenges, ParsedByTheGrammar) {
  using platform::net::parseChallenges;
  auto c = parseChallenges(R"(Newauth realm="apps", type=1, title="Login to \"apps\"", Basic realm="simple")");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].scheme, "Newauth");
  EXPECT_EQ(c[0].params["title"], "Login to \"apps\"");
  EXPECT_EQ(c[1].scheme, "Basic");
  EXPECT_EQ(c[1].params["realm"], "simple");
  c = parseChallenges("Digest realm=\"a\", nonce=\"n\", qop=\"auth,auth-int\", Negotiate abc==, Basic");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1].token68, "abc==");
  EXPECT_EQ(c[2].scheme, "Basic");
  for (const char* broken : {"Basic realm=\"unterminated", "=", ", ,", "Basic realm=\"a\" junk"}) parseChallenges(broken);
}

namespace {

class Pac : public Auth {
 protected:
  std::string pacFor(const std::string& answer) {
    return "function FindProxyForURL(url, host) { if (dnsDomainIs(host, '.invalid')) return '" + answer +
           "'; return 'DIRECT'; }";
  }
  platform::testutil::TempDir dir;
};

}  // namespace

// The script is fetched over HTTP or read from a file, run, and its first
// answer used; a script that fails or never ends leaves the request direct.
TEST_F(Pac, ScriptChoosesTheProxyOrLeavesTheRequestDirect) {
  const std::string proxy = "PROXY 127.0.0.1:" + std::to_string(server.port());
  server.peer().setScript("/page", {.body = "page"});
  const struct {
    std::string script;
    bool viaProxy;
  } cases[] = {
      {pacFor(proxy + "; DIRECT"), true},
      {pacFor("DIRECT"), false},
      {"function FindProxyForURL(u, h) { for (;;) {} }", false},
      {"function FindProxyForURL(u, h) { throw 1; }", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool fromFile : {false, true}) {
      std::string pacURL;
      if (fromFile) {
        const auto path = dir.path() / ("p" + std::to_string(n++) + ".pac");
        std::ofstream(path) << c.script;
        pacURL = "file://" + path.string();
      } else {
        server.peer().setScript("/proxy.pac", {.body = c.script});
        pacURL = server.baseURL() + "/proxy.pac";
      }
      // A host that does not resolve: only the proxy can answer for it.
      const std::string url = c.viaProxy ? "http://origin.invalid/page" : server.baseURL() + "/page";
      for (bool async : {false, true}) {
        // A script that never ends costs its whole time limit: once is enough.
        if (c.script.find("for (;;)") != std::string::npos && (fromFile || !async)) continue;
        auto r = GH_HTTPRequest::requestWithURL(url);
        r->setPACurl(pacURL);
        if (async) {
          r->start();
          ASSERT_TRUE(waitFor(r));
        } else {
          r->startSynchronous();
        }
        ASSERT_FALSE(r->error()) << c.script << " " << r->error()->localizedDescription();
        EXPECT_EQ(r->responseString(), "page");
        ASSERT_FALSE(seen().empty());
        EXPECT_EQ(seen().back().viaProxy, c.viaProxy) << c.script << " file " << fromFile;
        EXPECT_EQ(r->proxyHost().has_value(), c.viaProxy);
      }
    }
  }
}

TEST_F(Pac, LocalScriptThatNeverEndsIsAbandonedAfterTheTimeOut) {
  platform::ScopedVirtualClock clock;
  const auto fifo = dir.path() / "endless.pac";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that keeps the pipe open and never finishes the script.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_GT(::write(writer, "function FindProxyForURL(u, h) {", 32), 0);
  server.peer().setScript("/page", {.body = "page"});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/page");
  r->setPACurl("file://" + fifo.string());
  r->setTimeOutSeconds(5);
  r->start();
  platform::RunLoop::current().runUntil([] { return false; }, 0.05);
  EXPECT_FALSE(r->isFinished());
  EXPECT_TRUE(seen().empty());
  clock->advance(5.1);
  ASSERT_TRUE(waitFor(r));
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(r->responseString(), "page");
  EXPECT_FALSE(r->proxyHost());
  ::close(writer);
}

// The system's proxy settings (http_proxy, no_proxy) when the request names
// none: the proxy's credentials may come with its URL.
TEST_F(Auth, TheEnvironmentsProxyIsUsedUnlessNoProxyNamesTheHost) {
  struct ProxyEnv {
    ~ProxyEnv() { platform::net::setProxyEnvironmentForTesting(std::nullopt); }
  } restore;
  peers::RefusedPort nowhere;
  server.peer().setScript("/page", {.body = "page"});
  server.peer().setScript("/guarded", guarded("Basic", true));
  const std::string proxy = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string httpProxy, noProxy, url;
    bool viaProxy;
  } cases[] = {
      // A host that does not resolve: only the proxy can answer for it.
      {proxy, "", "http://origin.invalid/page", true},
      {"http://ann:s3cret%3Ax@" + proxy, "localhost", "http://origin.invalid/guarded", true},
      // Named in no_proxy: direct, past a proxy that would refuse it.
      {"127.0.0.1:" + std::to_string(nowhere.port()), "localhost,127.0.0.1", server.baseURL() + "/page", false},
  };
  for (const auto& c : cases) {
    platform::net::setProxyEnvironmentForTesting(platform::net::ProxyEnvironment{c.httpProxy, "", c.noProxy});
    auto r = GH_HTTPRequest::requestWithURL(c.url);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << c.url << ": " << r->error()->localizedDescription();
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().viaProxy, c.viaProxy) << c.url;
    EXPECT_TRUE(seen().back().headersValid) << c.url;
    EXPECT_NE(r->responseString(), "") << c.url;
  }
  // A proxy the request names itself wins over the environment's.
  platform::net::setProxyEnvironmentForTesting(platform::net::ProxyEnvironment{"127.0.0.1:" + std::to_string(nowhere.port()), "", ""});
  auto r = GH_HTTPRequest::requestWithURL("http://origin.invalid/page");
  r->setProxyHost("127.0.0.1");
  r->setProxyPort(server.port());
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_EQ(r->responseString(), "page");
}

// With keychain persistence, credentials that worked are kept in the data
// folder's credentials file and found there by a later request; a proxy's
// kept credentials are used whatever the request says.
TEST_F(Auth, CredentialsThatWorkedAreKeptBetweenRunsForTheirSpace) {
  platform::testutil::TempDir data;
  const auto oldData = platform::files::dataDir();
  platform::files::setDataDir(data.path());
  struct Restore {
    std::filesystem::path dir;
    ~Restore() { platform::files::setDataDir(dir); }
  } restore{oldData};
  server.peer().setScript("/guarded", guarded("Digest"));

  auto first = request("/guarded", "s3cret:x");
  first->setUseKeychainPersistence(true);
  first->startSynchronous();
  ASSERT_FALSE(first->error());
  auto saved = GH_HTTPRequest::savedCredentialsForHostPortProtocolRealm("127.0.0.1", server.port(), "http", "peer");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get("Username").asString(), "ann");
  struct stat st {};
  ASSERT_EQ(::stat(platform::net::CredentialStore::path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  GH_HTTPRequest::clearSession();  // nothing left in memory
  struct Case {
    bool keychain;
    bool passes;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    auto later = request("/guarded", std::nullopt);
    later->setUseKeychainPersistence(c.keychain);
    later->setUseSessionPersistence(false);
    later->startSynchronous();
    EXPECT_EQ(!later->error(), c.passes) << c.keychain;
    if (c.passes) {
      EXPECT_EQ(later->responseString(), "secret page");
      ASSERT_FALSE(seen().empty());
      EXPECT_TRUE(seen().back().authorized);
    }
  }
  ASSERT_TRUE(GH_HTTPRequest::removeCredentialsForHostPortProtocolRealm("127.0.0.1", server.port(), "http", "peer"));
  auto after = request("/guarded", std::nullopt);
  after->setUseKeychainPersistence(true);
  after->startSynchronous();
  EXPECT_TRUE(after->error());

  // The proxy's kept credentials answer its 407 without being asked for.
  server.peer().setScript("/viaproxy", guarded("Basic", true));
  ASSERT_TRUE(GH_HTTPRequest::saveCredentialsForProxyPortRealm(
      platform::Dictionary{{"Username", "ann"}, {"Password", "s3cret:x"}}, "127.0.0.1", server.port(), "peer"));
  auto proxied = GH_HTTPRequest::requestWithURL("http://origin.invalid/viaproxy");
  proxied->setProxyHost("127.0.0.1");
  proxied->setProxyPort(server.port());
  proxied->startSynchronous();
  ASSERT_FALSE(proxied->error()) << proxied->error()->localizedDescription();
  EXPECT_EQ(proxied->responseString(), "secret page");
}

// NTLM: libcurl runs the handshake (negotiate, challenge, NTLMv2 answer) on
// one connection; the fake server checks the answer against the password.
TEST_F(Auth, NTLMRunsItsHandshakeWithTheAccountDomain) {
  server.peer().setScript("/ntlm", guarded("NTLM"));
  struct Case {
    std::string user, domain, password;
    bool passes;
  } cases[] = {
      {"PEERDOM\\ann", "", "s3cret:x", true},  // the domain written before the user
      {"ann", "PEERDOM", "s3cret:x", true},
      {"ann", "OTHERDOM", "s3cret:x", false},
      {"PEERDOM\\ann", "", "wrong", false},
  };
  for (const auto& c : cases) {
    GH_HTTPRequest::clearSession();
    const size_t before = seen().size();
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/ntlm");
    r->setUsername(c.user);
    r->setPassword(c.password);
    if (!c.domain.empty()) r->setDomain(c.domain);
    r->startSynchronous();
    ASSERT_EQ(!r->error(), c.passes) << c.user << " " << c.domain << ": "
                                     << (r->error() ? r->error()->localizedDescription() : "");
    EXPECT_EQ(r->authenticationScheme(), "NTLM");
    if (c.passes) {
      EXPECT_EQ(r->responseString(), "secret page");
      ASSERT_FALSE(seen().empty());
      EXPECT_TRUE(seen().back().authorized);
    } else {
      EXPECT_EQ(r->error()->code, GH_AuthenticationErrorType);
      EXPECT_EQ(r->responseStatusCode(), 401);
    }
    // The handshake's messages all went over one connection.
    const auto got = seen();
    for (size_t i = before + 1; i < got.size(); ++i)
      if (got[i].headers.count("Authorization") && got[i - 1].headers.count("Authorization")) {
        EXPECT_EQ(got[i].remotePort, got[i - 1].remotePort);
      }
  }
}

// An NTLM proxy is offered the server's account when the request names none
// of its own.
TEST_F(Auth, AnNTLMProxyTakesTheServersAccount) {
  server.peer().setScript("/ntlmproxy", guarded("NTLM", /*proxy=*/true));
  auto r = GH_HTTPRequest::requestWithURL("http://origin.invalid/ntlmproxy");
  r->setProxyHost("127.0.0.1");
  r->setProxyPort(server.port());
  r->setUsername("PEERDOM\\ann");
  r->setPassword("s3cret:x");
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(r->responseString(), "secret page");
  EXPECT_EQ(r->proxyAuthenticationScheme(), "NTLM");
  EXPECT_TRUE(seen().back().authorized);
}

// Asked for credentials, the delegate sends the request elsewhere instead:
// it starts over for the new URL rather than answering the old challenge.
TEST_F(Auth, ADelegateThatChangesTheURLStartsTheRequestOver) {
  struct Redirector : GH_HTTPRequestDelegate {
    bool answersAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(GH_HTTPRequest* r) override {
      ++asked;
      silentWhileAsked = !r->lastActivityTime();  // no time-out runs while the delegate thinks
      r->setURL(elsewhere);
      r->retryUsingSuppliedCredentials();
    }
    std::string elsewhere;
    int asked = 0;
    bool silentWhileAsked = false;
  } d;
  server.peer().setScript("/guarded", guarded("Basic"));
  server.peer().setScript("/open", {.body = "open page"});
  d.elsewhere = server.baseURL() + "/open";
  auto r = request("/guarded", std::nullopt);
  r->setDelegate(&d);
  r->start();
  ASSERT_TRUE(waitFor(r));
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(d.asked, 1);
  EXPECT_TRUE(d.silentWhileAsked);
  EXPECT_TRUE(r->lastActivityTime());
  EXPECT_EQ(r->responseString(), "open page");
  EXPECT_EQ(seen().back().path, "/open");
}

// A local script not in UTF-8 is read as ISO Latin-1.
TEST_F(Pac, ALocalScriptNotInUTF8IsReadAsLatin1) {
  server.peer().setScript("/page", {.body = "page"});
  const auto path = dir.path() / "latin1.pac";
  std::ofstream(path, std::ios::binary) << "function FindProxyForURL(u, h) { return '\xE9' == '\\u00e9' ? 'PROXY 127.0.0.1:"
                                        << server.port() << "' : 'DIRECT'; }";
  auto r = GH_HTTPRequest::requestWithURL("http://origin.invalid/page");
  r->setPACurl("file://" + path.string());
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(r->responseString(), "page");
  EXPECT_TRUE(seen().back().viaProxy);
}

// A refused challenge leaves a sound connection: the next request goes over it.
TEST_F(Auth, ARefusedChallengeKeepsItsConnection) {
  server.peer().setScript("/guarded", guarded("Basic"));
  server.peer().setScript("/open", {.body = "open"});
  auto refused = request("/guarded", std::nullopt);
  refused->startSynchronous();
  ASSERT_TRUE(refused->error());
  EXPECT_EQ(refused->error()->code, GH_AuthenticationErrorType);
  auto next = request("/open", std::nullopt);
  next->startSynchronous();
  ASSERT_FALSE(next->error());
  EXPECT_EQ(next->connectionInfo()["id"].asInt(), refused->connectionInfo()["id"].asInt());
  const auto got = seen();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);
}
