/*
 * Drives an EngagementPeer over real HTTP through a PeerHost, signing each request the way the
 * client does: HMAC over the method, the base URL, the path, the sorted body or query, the app id
 * and the session id, with "sig" appended last. The form tests call the peer's parsing helpers
 * directly; the fixture tests check status codes and bodies, and then what the peer recorded
 * through its accessors: sessions, events, batch sizes, refusals and log lines. Tests that need a
 * session start one first, because later signatures include the session id the server returned.
 */
#include "tests/peers/engagement_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"
#include "platform/net/url_loader.h"
#include "tests/peers/peer_host.h"

namespace {

using peers::EngagementPeer;

const std::string kAppId = EngagementPeer::kDefaultAppId;

// The client's side of the signature, spelled out here: HMAC-SHA256 over the
// request text, base64 with "-" and "_", then "=" escaped.
std::string sigFor(const std::string& text, const platform::Data& key = EngagementPeer::testSigningKey()) {
  // HMAC-SHA256 gives 32 bytes, so the base64 text is 44 characters ending in one "=", which
  // leaves the escaped signature ending in "%3D".
  const auto mac = platform::crypto::hmacSha256(key.data(), key.size(), text.data(), text.size());
  std::string sig = platform::base64Encode(mac);
  std::replace(sig.begin(), sig.end(), '+', '-');
  std::replace(sig.begin(), sig.end(), '/', '_');
  std::string out;
  // Only "=" is escaped; "-" and "_" from the replacements above pass through as they are.
  for (char c : sig) out += c == '=' ? std::string("%3D") : std::string(1, c);
  return out;
}

class EngagementPeerTest : public ::testing::Test {
 protected:
  // peer_ is declared before host_, so the peer is built before the host is made from it.
  EngagementPeerTest() : host_(peer_) {}
  // Shuts the gate so that any reply a test held back is let go before the peer and host are
  // destroyed.
  ~EngagementPeerTest() override { peer_.gate().shutdown(); }

  std::string base() const { return host_.baseURL(); }

  platform::net::SyncResult send(const std::string& method, const std::string& path, const std::string& body,
                                 const std::string& type = "") {
    platform::net::URLRequest r(base() + path, 5);
    r.method = method;
    r.body.assign(body.begin(), body.end());
    if (!type.empty()) r.headers.set("Content-Type", type);
    return platform::net::sendSynchronousRequest(r);
  }
  // A POST whose body is `sorted` (already in signing order), signed for `sessionId`.
  platform::net::SyncResult signedPost(const std::string& path, const std::string& sorted,
                                       const std::string& sessionId = "") {
    // The body goes out as given and the signature is appended as the last part; for a request
    // with no session yet, sessionId is empty and adds nothing to the signed text.
    return send("POST", path, sorted + "&sig=" + sigFor("POST" + base() + path + sorted + kAppId + sessionId));
  }
  static std::string text(const platform::net::SyncResult& r) { return std::string(r.body.begin(), r.body.end()); }
  // 0 stands for "no response at all", as when the peer drops the connection.
  static long status(const platform::net::SyncResult& r) { return r.response ? r.response->statusCode : 0; }

  std::string startSession() {
    // The parts are already in name order (band, connection, model, platform, platform_version,
    // sdkVersion, transaction_info, z), so the body is also the signed text.
    const std::string device =
        "device%5Bband%5D=None&device%5Bconnection%5D=wifi&device%5Bmodel%5D=iPhone+4&device%5Bplatform%5D=ios&"
        "device%5Bplatform_version%5D=4.2&device%5BsdkVersion%5D=1.3.8&device%5Btransaction_info%5D=true&z=1700000000000";
    auto r = signedPost("/v5/apps/" + kAppId + "/session.json", device);
    EXPECT_EQ(200, status(r)) << text(r);
    auto started = peer_.startedSessions();
    // The id the peer handed out most recently, or empty when no start got through, so later
    // signatures use the server's id.
    return started.empty() ? "" : started.back();
  }

  EngagementPeer peer_;
  peers::PeerHost host_;
};

TEST(EngagementForm, ReaderTakesOnlyTheCanonicalEncoding) {
  struct Case {
    const char* text;
    bool ok;
    const char* firstName;
    const char* firstValue;
  };
  const Case cases[] = {
      {"a=1&b=x+y", true, "a", "1"},
      {"device%5Bmodel%5D=iPhone+4", true, "device[model]", "iPhone 4"},
      {"events[][name]=turkey&events[][z]=5", true, "events[][name]", "turkey"},
      {"v=a+b%26c%C3%A9,.-_", true, "v", "a b&c\xC3\xA9,.-_"},
      {"e=", true, "e", ""},
      {"a=1&&b=2", false, "", ""},
      {"a", false, "", ""},
      {"a=b=c", false, "", ""},
      {"a=%4", false, "", ""},
      {"a=%zz", false, "", ""},
      {"a=%41", false, "", ""},  // a letter needs no escape
      {"a=%20", false, "", ""},  // a space is "+"
      {"a=b c", false, "", ""},
      {"a=\xC3\xA9", false, "", ""},
      {"a=%FF", false, "", ""},  // not UTF-8
      {"a[=1", false, "", ""},
      {"[x]=1", false, "", ""},
      {"a[x]y=1", false, "", ""},
  };
  // Only the first decoded pair is checked, in its decoded form: "%5B" becomes "[" and "+" a
  // space. A refusal should also fill `why`, which is printed on failure.
  for (const Case& c : cases) {
    std::string why;
    auto params = EngagementPeer::readForm(c.text, &why);
    EXPECT_EQ(c.ok, params.has_value()) << c.text << " " << why;
    if (c.ok && params) {
      ASSERT_FALSE(params->empty()) << c.text;
      EXPECT_EQ(c.firstName, params->front().first) << c.text;
      EXPECT_EQ(c.firstValue, params->front().second) << c.text;
    }
  }
  // Empty text is an empty list, not a refusal.
  EXPECT_TRUE(EngagementPeer::readForm("")->empty());
}

TEST(EngagementForm, PartsSortByNameThenValueAndEventsPairUp) {
  EXPECT_EQ("a=1&a=2&b=1", EngagementPeer::sortedQuery("b=1&a=2&a=1"));
  // sortedQuery also orders parts that readForm refuses, such as the bare "a", here placed after
  // "a=".
  EXPECT_EQ("a=&a&b=0", EngagementPeer::sortedQuery("b=0&a=&a"));

  // Names and z values pair up by position rather than by adjacency: the first name with the first
  // z and so on, giving (a,1) and (b,2); the plain "z=9" is not an event.
  auto params = EngagementPeer::readForm("events[][name]=a&events[][z]=1&events[][z]=2&events[][name]=b&z=9");
  ASSERT_TRUE(params);
  auto events = EngagementPeer::readEvents(*params);
  ASSERT_TRUE(events);
  ASSERT_EQ(2u, events->size());
  EXPECT_EQ("a", (*events)[0].name);
  EXPECT_EQ(1u, (*events)[0].z);
  EXPECT_EQ("b", (*events)[1].name);
  EXPECT_EQ(2u, (*events)[1].z);
  // A name with no z, a z that is not a number and an unknown event field each make readEvents
  // fail.
  EXPECT_FALSE(EngagementPeer::readEvents(*EngagementPeer::readForm("events[][name]=a")));
  EXPECT_FALSE(EngagementPeer::readEvents(*EngagementPeer::readForm("events[][name]=a&events[][z]=x")));
  EXPECT_FALSE(EngagementPeer::readEvents(*EngagementPeer::readForm("events[][id]=1")));
}

TEST_F(EngagementPeerTest, SignedSessionRunsFromStartThroughEventsToItsEnd) {
  const std::string sid = startSession();
  ASSERT_EQ("sess-1", sid);
  auto starts = peer_.requests("/v5/apps/" + kAppId + "/session.json");
  ASSERT_EQ(1u, starts.size());
  EXPECT_TRUE(starts[0].signedOk);

  // A single event and a batch, both signed with the server's session id.
  auto one = signedPost("/v5/events.json", "event=turkey&z=1700000000001", sid);
  EXPECT_EQ(200, status(one)) << text(one);
  const std::string sync =
      "device%5Bplatform%5D=ios&events[][name]=score30&events[][name]=sixpack&events[][z]=1700000000002&"
      "events[][z]=1700000000003&session[id]=" + sid + "&session[started_at]=1700000000000&z=1700000000004";
  // The body goes out in writing order; the signature covers the sorted parts.
  const std::string written =
      "events[][name]=score30&events[][z]=1700000000002&events[][name]=sixpack&events[][z]=1700000000003&"
      "device%5Bplatform%5D=ios&session[id]=" + sid + "&session[started_at]=1700000000000&z=1700000000004";
  const std::string path = "/v5/apps/" + kAppId + "/session/sync.json";
  // The signature is made over `sync`, the sorted form, while `written` goes out, so this passes
  // only if the peer sorts the parts before checking the signature.
  auto batch = send("POST", path, written + "&sig=" + sigFor("POST" + base() + path + sync + kAppId + sid));
  EXPECT_EQ(200, status(batch)) << text(batch);
  EXPECT_EQ(std::vector<size_t>{2}, peer_.batchSizes());
  auto events = peer_.events();
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ("turkey", events[0].name);
  EXPECT_EQ("score30", events[1].name);
  EXPECT_EQ(sid, events[2].sessionId);
  // events[2] is the second event of the batch (sixpack), carrying the batch's session id and its
  // own z.
  EXPECT_EQ(1700000000003u, events[2].z);

  // A signed GET: query, then the signature last.
  const std::string q = "z=1700000000005";
  // The signed text carries the path without "?" and then the query; sig is left out of the query
  // that is signed.
  auto user = send("GET", "/v5/user.json?" + q + "&sig=" + sigFor("GET" + base() + "/v5/user.json" + q + kAppId + sid), "");
  EXPECT_EQ(200, status(user));
  EXPECT_NE(std::string::npos, text(user).find("\"player\""));

  // A POST carrying _method=DELETE ends the session; 204 means it ended with no body.
  auto end = signedPost("/v5/session.json", "_method=DELETE&z=1700000000006", sid);
  EXPECT_EQ(204, status(end));
  EXPECT_EQ(std::vector<std::string>{sid}, peer_.endedSessions());
  EXPECT_TRUE(peer_.refusals().empty());

  // The log names what was checked, never the signature or the device data.
  const auto lines = host_.log().lines();
  // Five lines: start, event, sync, user and end. A signature always contains "%3D", so its
  // absence shows no signature was logged.
  ASSERT_EQ(5u, lines.size());
  for (const auto& line : lines) {
    EXPECT_EQ(std::string::npos, line.find("%3D")) << line;
    EXPECT_EQ(std::string::npos, line.find("iPhone")) << line;
    EXPECT_NE(std::string::npos, line.find("\"signature\":\"ok\"")) << line;
  }
  // lines[2] is the sync, logged with its event names in the order they were sent.
  EXPECT_NE(std::string::npos, lines[2].find("\"events\":[\"score30\",\"sixpack\"]"));
}

TEST_F(EngagementPeerTest, RefusesBadSignaturesAndEncodings) {
  const std::string sid = startSession();
  const std::string path = "/v5/events.json";
  const std::string body = "event=turkey&z=1700000000001";
  const std::string good = sigFor("POST" + base() + path + body + kAppId + sid);
  std::string flipped = good;
  // Changes the fourth character to whichever of 'A' and 'B' it is not, so the signature always
  // differs from the good one.
  flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
  platform::Data otherKey = EngagementPeer::testSigningKey();
  // Flipping the lowest bit of the first key byte gives a key one bit away from the test key.
  otherKey[0] ^= 1;
  struct Case {
    const char* what;
    std::string body;
    long status;
  };
  // A well-formed request with a signature that does not match is answered 401; a badly formed one
  // (wrong part order, non-canonical escapes, no z, a z above 2^64−1 ≈ 1.8×10^19) is answered 400
  // even if signed as sent.
  const Case cases[] = {
      {"no signature", body, 401},
      {"one character changed", body + "&sig=" + flipped, 401},
      {"another key", body + "&sig=" + sigFor("POST" + base() + path + body + kAppId + sid, otherKey), 401},
      {"signed for another host", body + "&sig=" + sigFor("POSThttp://example.com" + path + body + kAppId + sid), 401},
      {"signed for another method", body + "&sig=" + sigFor("PUT" + base() + path + body + kAppId + sid), 401},
      {"value changed after signing", "event=sixpack&z=1700000000001&sig=" + good, 401},
      {"signature not last", "sig=" + good + "&" + body, 400},
      {"bare space, signed as sent",
       "event=tur key&z=1&sig=" + sigFor("POST" + base() + path + "event=tur key&z=1" + kAppId + sid), 400},
      {"needless escape, signed as sent",
       "event=%74urkey&z=1&sig=" + sigFor("POST" + base() + path + "event=%74urkey&z=1" + kAppId + sid), 400},
      {"no timestamp", "event=turkey&sig=" + sigFor("POST" + base() + path + "event=turkey" + kAppId + sid), 400},
      {"timestamp past 64 bits",
       "event=turkey&z=99999999999999999999&sig=" +
           sigFor("POST" + base() + path + "event=turkey&z=99999999999999999999" + kAppId + sid),
       400},
      {"unescaped signature", body + "&sig=" + good.substr(0, good.size() - 3) + "=", 400},
  };
  for (const Case& c : cases) {
    auto r = send("POST", path, c.body);
    EXPECT_EQ(c.status, status(r)) << c.what << ": " << text(r);
  }
  EXPECT_TRUE(peer_.events().empty());
  // Every case is counted as a refusal and none stored an event; the good request afterwards shows
  // the refusals left the session usable.
  EXPECT_EQ(std::size(cases), peer_.refusals().size());
  EXPECT_EQ(200, status(send("POST", path, body + "&sig=" + good)));
}

TEST_F(EngagementPeerTest, UnknownApplicationIdIsError102) {
  const std::string other(40, 'a');
  const std::string path = "/v5/apps/" + other + "/session.json";
  const std::string body = "device%5Bplatform%5D=ios&z=1";
  // Signed with no session id, since none exists yet; the id of 40 'a's is one the peer does not
  // know.
  auto r = send("POST", path, body + "&sig=" + sigFor("POST" + base() + path + body + other));
  EXPECT_EQ(404, status(r));
  EXPECT_NE(std::string::npos, text(r).find("\"code\":102"));
  EXPECT_TRUE(peer_.startedSessions().empty());
}

TEST_F(EngagementPeerTest, ScriptedStartsAnswerWhatTheSessionReads) {
  peer_.setStartReply(EngagementPeer::StartReply::Refuse);
  const std::string device =
      "device%5Bband%5D=None&device%5Bconnection%5D=none&device%5Bmodel%5D=Simulator&device%5Bplatform%5D=ios&"
      "device%5Bplatform_version%5D=4.2&device%5BsdkVersion%5D=1.3.8&device%5Btransaction_info%5D=true&z=1";
  const std::string path = "/v5/apps/" + kAppId + "/session.json";
  auto refused = signedPost(path, device);
  // A refused start is 403 and its reply has no session id.
  EXPECT_EQ(403, status(refused));
  EXPECT_EQ(std::string::npos, text(refused).find("\"id\""));

  peer_.setStartReply(EngagementPeer::StartReply::Ineligible);
  peer_.setLogging(true);
  auto ineligible = signedPost(path, device);
  EXPECT_EQ(200, status(ineligible));
  EXPECT_NE(std::string::npos, text(ineligible).find("\"eligible\":false"));
  EXPECT_NE(std::string::npos, text(ineligible).find("\"logging\":true"));
  EXPECT_NE(std::string::npos, text(ineligible).find("\"ad_forecast\":[{\"event_name\""));

  // A start missing device data is refused.
  EXPECT_EQ(400, status(signedPost(path, "device%5Bplatform%5D=ios&z=1")));
}

TEST_F(EngagementPeerTest, FailuresOfflineAndHeldReplies) {
  const std::string sid = startSession();
  // The next two requests are answered 503 and not read, so only the third event is stored.
  peer_.failNext(2, 503);
  EXPECT_EQ(503, status(signedPost("/v5/events.json", "event=a&z=1", sid)));
  EXPECT_EQ(503, status(signedPost("/v5/events.json", "event=a&z=2", sid)));
  EXPECT_EQ(200, status(signedPost("/v5/events.json", "event=a&z=3", sid)));
  EXPECT_EQ(1u, peer_.events().size());

  peer_.setOffline(true);
  auto cut = signedPost("/v5/events.json", "event=b&z=4", sid);
  // While offline the request gets no reply at all.
  EXPECT_FALSE(cut.succeeded());
  peer_.setOffline(false);

  peer_.gate().hold();
  platform::net::SyncResult held;
  std::thread client([&] { held = signedPost("/v5/events.json", "event=c&z=5", sid); });
  while (peer_.gate().waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(1u, peer_.events().size());  // not read while held
  // Once released, the held request is read and answered, adding the second stored event.
  peer_.gate().release();
  client.join();
  EXPECT_EQ(200, status(held));
  EXPECT_EQ(2u, peer_.events().size());
}

TEST_F(EngagementPeerTest, PagesOptOutAndInstallsKeepTheirShapes) {
  const std::string sid = startSession();
  EXPECT_EQ(200, status(send("GET", "/apps/" + kAppId + "/portal?origin=portal_button", "")));
  EXPECT_EQ(404, status(send("GET", "/apps/" + std::string(40, 'b') + "/portal", "")));
  EXPECT_EQ(200, status(send("GET", "/v5/activities/1.html", "")));
  EXPECT_EQ(404, status(send("GET", "/v5/activities/7.html", "")));
  // Only an earned achievement is claimed or shown.
  EXPECT_EQ(404, status(send("GET", "/v5/claim?achievement_id=4&achieved=1", "")));
  EXPECT_EQ(200, status(signedPost("/v5/events.json", "event=turkey&z=6", sid)));
  EXPECT_EQ(200, status(send("GET", "/v5/claim?achievement_id=4&achieved=1", "")));
  // The clip the pages play: the built file, read only.
  auto clip = send("GET", "/v5/media/clip.mp4", "");
  EXPECT_EQ(200, status(clip));
  // The first 16 bytes of an MP4 file contain the "ftyp" box name.
  EXPECT_NE(std::string::npos, text(clip).substr(0, 16).find("ftyp"));
  EXPECT_EQ(405, status(send("POST", "/v5/media/clip.mp4", "a=1")));
  // With the path pointing at no file the clip is 404, not an error.
  peer_.setClipPath("/nonexistent/clip.mp4");
  EXPECT_EQ(404, status(send("GET", "/v5/media/clip.mp4", "")));
  EXPECT_EQ(201, status(send("POST", "/transactions", "count=true&id=tx1")));
  EXPECT_EQ(400, status(send("POST", "/transactions", "count=maybe&id=tx1")));

  const std::string optout = "member[opted_out]=1&z=7";
  const std::string sig = sigFor("PUT" + base() + "/optout.json" + optout + kAppId + sid);
  // The same signed body is refused with a text/plain Content-Type and accepted as form data.
  EXPECT_EQ(400, status(send("PUT", "/optout.json", optout + "&sig=" + sig, "text/plain")));
  auto r = send("PUT", "/optout.json", optout + "&sig=" + sig, "application/x-www-form-urlencoded");
  EXPECT_EQ(200, status(r));
  EXPECT_NE(std::string::npos, text(r).find("\"opted_out\":true"));

  // Achievement 4 has been earned and 7 has not; both are refused unsigned with 401 before the
  // earned state matters.
  for (const auto& [id, expected] : {std::pair<const char*, long>{"4", 200}, {"7", 404}}) {
    const std::string q = std::string("ad[application_achievement_id]=") + id + "&z=8";
    EXPECT_EQ(expected,
              status(send("GET", "/v5/delivered?" + q + "&sig=" + sigFor("GET" + base() + "/v5/delivered" + q + kAppId + sid), "")))
        << id;
    EXPECT_EQ(401, status(send("GET", "/v5/delivered?" + q, "")));
  }
  // Only the v5 user path is served.
  EXPECT_EQ(404, status(send("GET", "/v4/user.json", "")));
}

// The service keeps each player: the session start names the player by the
// login it gave the device, an action earns the achievement of its name once
// and its points add up, the next activity is an earned achievement not yet
// shown, and the forecast offers only what is left to earn.
TEST_F(EngagementPeerTest, APlayerEarnsEachAchievementOnceAndItsPointsAddUp) {
  const std::string device =
      "device%5Bband%5D=None&device%5Bconnection%5D=wifi&device%5Blogin%5D=LOGIN&device%5Bmodel%5D=iPhone+4&"
      "device%5Bplatform%5D=ios&device%5Bplatform_version%5D=4.2&device%5BsdkVersion%5D=1.3.8&"
      "device%5Btransaction_info%5D=true&z=1700000000000";
  auto start = [&](const std::string& login) {
    std::string body = device;
    // With no login, the 24-character part "device%5Blogin%5D=LOGIN&" is removed. Either way the
    // body stays in name order, since "login" sorts between "connection" and "model".
    if (login.empty()) body.replace(body.find("device%5Blogin%5D=LOGIN&"), 24, "");
    else body.replace(body.find("LOGIN"), 5, login);
    auto r = signedPost("/v5/apps/" + kAppId + "/session.json", body);
    EXPECT_EQ(200, status(r)) << text(r);
    return text(r);
  };
  auto signedGet = [&](const std::string& path, const std::string& sid) {
    const std::string q = "z=1700000000009";
    // Every GET signs the same fixed z with the given session id.
    return send("GET", path + "?" + q + "&sig=" + sigFor("GET" + base() + path + q + kAppId + sid), "");
  };
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    // Counts occurrences, searching again one character past each match.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };

  const std::string first = start("");
  // A device without a login is given a new one, "login-1", and is offered all 6 forecast events.
  EXPECT_NE(first.find("\"uuid\":\"login-1\""), std::string::npos) << first;
  EXPECT_EQ(count(first, "\"event_name\""), 6);
  const std::string sid = peer_.startedSessions().back();
  EXPECT_EQ(404, status(signedGet("/v5/bugs", sid))) << "nothing earned, nothing to show";

  EXPECT_EQ(200, status(signedPost("/v5/events.json", "event=turkey&z=1700000000001", sid)));
  // turkey is sent twice but earns its achievement once; points and times_earned below count it
  // once.
  EXPECT_EQ(200, status(signedPost("/v5/events.json", "event=turkey&z=1700000000002", sid)));
  EXPECT_EQ(200, status(signedPost("/v5/events.json", "event=strike&z=1700000000003", sid)));
  const std::string sync = "device%5Bplatform%5D=ios&events[][name]=score30&events[][z]=1700000000004&session[id]=" +
                           sid + "&z=1700000000005";
  // The sync goes to the app path with the session id in its body and in its signature.
  EXPECT_EQ(200, status(signedPost("/v5/apps/" + kAppId + "/session/sync.json", sync, sid)));

  // Each earned achievement is shown once, the oldest first.
  auto next = signedGet("/v5/bugs", sid);
  ASSERT_EQ(200, status(next));
  EXPECT_NE(text(next).find("turkey earns you 10 points"), std::string::npos);
  const std::string seen = "ad[application_achievement_id]=4&z=1700000000006";
  // Marking achievement 4 as delivered removes it from what "/v5/bugs" shows, so the next one is
  // score30.
  EXPECT_EQ(200, status(send("GET", "/v5/delivered?" + seen + "&sig=" +
                                        sigFor("GET" + base() + "/v5/delivered" + seen + kAppId + sid), "")));
  next = signedGet("/v5/bugs", sid);
  ASSERT_EQ(200, status(next));
  EXPECT_NE(text(next).find("score30 earns you"), std::string::npos);

  const std::string user = text(signedGet("/v5/user.json", sid));
  EXPECT_NE(user.find("\"point_balance\":20"), std::string::npos) << user;
  EXPECT_NE(user.find("\"unclaimed_achievement_count\":2"), std::string::npos) << user;
  EXPECT_NE(user.find("\"name\":\"turkey\",\"times_earned\":1,\"state\":\"unclaimed\""), std::string::npos) << user;
  EXPECT_NE(text(send("GET", "/apps/" + kAppId + "/portal?origin=portal_button", "")).find("You have 20 points."),
            std::string::npos);

  // The same device later: the same player, with only what is left to earn.
  const std::string again = start("login-1");
  EXPECT_NE(again.find("\"point_balance\":20"), std::string::npos);
  // Coming back with login-1 keeps the 20 points, and the forecast drops to 4 names, without the
  // earned turkey.
  EXPECT_EQ(count(again, "\"event_name\""), 4);
  EXPECT_EQ(again.find("\"event_name\":\"turkey\""), std::string::npos);
  // Another device: a new player.
  const std::string other = start("");
  // A device with no login again becomes a second player, starting at 0 points with all 6 forecast
  // events.
  EXPECT_NE(other.find("\"uuid\":\"login-2\""), std::string::npos);
  EXPECT_NE(other.find("\"point_balance\":0"), std::string::npos);
  EXPECT_EQ(count(other, "\"event_name\""), 6);
}

}  // namespace
