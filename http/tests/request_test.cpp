// The request object without the network: defaults, headers, body, class state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/GH_DataDecompressor.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_InputStream.h"
#include "platform/foundation/device.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/temp_dir.h"

// The default user-agent names the application, its version (with the build
// beside it when that differs), the device, the system and the locale.
TEST(HTTPRequest, DefaultUserAgentNamesTheVersionAndTheBuild) {
  // The sandbox supplies the root directory for the bundles, and useBundle switches which bundle's
  // Info.plist the user-agent is read from.
  platform::testutil::Sandbox sandbox;
  // Traced cases: short version 1.2 with build 45 gives "1.2 rv:45". When both are 1.2, the build
  // is left out. With no short version the build stands alone, and with no build only the short
  // version appears.
  const struct {
    const char* shortVersion;
    const char* build;
    const char* named;
  } cases[] = {{"1.2", "1.2", "1.2"}, {"1.2", "45", "1.2 rv:45"}, {nullptr, "45", "45"}, {"1.2", nullptr, "1.2"}};
  const platform::Device& device = platform::Device::shared();
  int n = 0;
  for (const auto& c : cases) {
    platform::Dictionary info;
    info.set("CFBundleName", "Bowling");
    if (c.shortVersion) info.set("CFBundleShortVersionString", c.shortVersion);
    if (c.build) info.set("CFBundleVersion", c.build);
    // A counter gives each case its own bundle directory, so no case reads an Info.plist that
    // another case wrote.
    const std::filesystem::path bundle = sandbox.root() / ("bundle" + std::to_string(n++));
    std::filesystem::create_directories(bundle);
    ASSERT_TRUE(platform::plist::writeFile(bundle / "Info.plist", platform::Value(info)));
    sandbox.useBundle(bundle);
    // Clearing the stored string before each read makes the getter build it again from the bundle
    // this case just installed.
    GH_HTTPRequest::setDefaultUserAgentString(std::nullopt);
    // For the second case the expected text is "Bowling 1.2 rv:45 (model; system version;
    // locale)", with the device and locale values read from the running machine.
    EXPECT_EQ(GH_HTTPRequest::defaultUserAgentString(),
              "Bowling " + std::string(c.named) + " (" + device.model() + "; " + device.systemName() + " " +
                  device.systemVersion() + "; " + platform::currentLocaleIdentifier() + ")");
  }
  // Cleared again at the end so that later tests get no string tied to this test's last bundle.
  GH_HTTPRequest::setDefaultUserAgentString(std::nullopt);
}

TEST(HTTPRequest, NewRequestHasTheDefaults) {
  auto r = GH_HTTPRequest::requestWithURL("http://example.invalid/x");
  EXPECT_EQ(r->requestMethod(), "GET");
  EXPECT_EQ(*r->url(), "http://example.invalid/x");
  EXPECT_DOUBLE_EQ(r->timeOutSeconds(), 10.0);
  EXPECT_TRUE(r->shouldAttemptPersistentConnection());
  EXPECT_DOUBLE_EQ(r->persistentConnectionTimeoutSeconds(), 60.0);
  EXPECT_TRUE(r->shouldPresentCredentialsBeforeChallenge());
  EXPECT_TRUE(r->shouldRedirect());
  EXPECT_TRUE(r->showAccurateProgress());
  EXPECT_TRUE(r->shouldResetDownloadProgress());
  EXPECT_TRUE(r->shouldResetUploadProgress());
  EXPECT_TRUE(r->allowCompressedResponse());
  EXPECT_TRUE(r->shouldWaitToInflateCompressedResponses());
  EXPECT_EQ(r->defaultResponseEncoding(), 5u);
  EXPECT_TRUE(r->shouldPresentProxyAuthenticationDialog());
  EXPECT_TRUE(r->useSessionPersistence());
  EXPECT_TRUE(r->useCookiePersistence());
  EXPECT_TRUE(r->validatesSecureCertificate());
  EXPECT_TRUE(r->requestCookies().empty());
  EXPECT_EQ(r->didStartSelector(), "requestStarted:");
  EXPECT_EQ(r->didReceiveResponseHeadersSelector(), "request:didReceiveResponseHeaders:");
  EXPECT_EQ(r->willRedirectSelector(), "request:willRedirectToURL:");
  EXPECT_EQ(r->didFinishSelector(), "requestFinished:");
  EXPECT_EQ(r->didFailSelector(), "requestFailed:");
  EXPECT_EQ(r->didReceiveDataSelector(), "request:didReceiveData:");
  EXPECT_FALSE(r->shouldCompressRequestBody());
  EXPECT_FALSE(r->shouldStreamPostDataFromDisk());
  EXPECT_FALSE(r->useHTTPVersionOne());
  EXPECT_FALSE(r->allowResumeForFileDownloads());
  EXPECT_FALSE(r->useKeychainPersistence());
  EXPECT_FALSE(r->shouldPresentAuthenticationDialog());
  EXPECT_EQ(r->numberOfTimesToRetryOnTimeout(), 0);
  // Headers and body are absent rather than empty on a new request; the body test below shows that
  // even an empty append makes the body exist.
  EXPECT_FALSE(r->requestHeaders());
  EXPECT_FALSE(r->postBody());
  EXPECT_EQ(r->downloadCache(), nullptr);
  EXPECT_FALSE(r->isSynchronous());

  // The class-wide default reaches requests created after the change. It is put back to 10 so the
  // 10-second default checked above still holds for tests that run later.
  GH_HTTPRequest::setDefaultTimeOutSeconds(3.5);
  EXPECT_DOUBLE_EQ(GH_HTTPRequest::requestWithURL("http://a/")->timeOutSeconds(), 3.5);
  GH_HTTPRequest::setDefaultTimeOutSeconds(10.0);
}

TEST(HTTPRequest, MethodAndBodyRules) {
  // POST, PUT or a body turn persistent connections off when the method is set.
  for (const char* m : {"POST", "PUT"}) {
    auto r = GH_HTTPRequest::requestWithURL("http://a/");
    r->setRequestMethod(m);
    EXPECT_FALSE(r->shouldAttemptPersistentConnection()) << m;
  }
  // The body goes in before the method is set, so it is setting DELETE that notices the body and
  // turns persistent connections off, as POST and PUT do on their own.
  auto withBody = GH_HTTPRequest::requestWithURL("http://a/");
  withBody->appendPostData(platform::bytesOf("x"));
  withBody->setRequestMethod("DELETE");
  EXPECT_FALSE(withBody->shouldAttemptPersistentConnection());

  // A body on a GET makes it a POST with a Content-Length; empty data changes nothing.
  auto r = GH_HTTPRequest::requestWithURL("http://a/");
  // Appending no bytes still creates the body, so postBody is present with size zero.
  r->appendPostData({});
  EXPECT_EQ(r->postBody()->size(), 0u);
  // Appends concatenate: "hello " is 6 bytes and "world" is 5, so the built body and its
  // Content-Length are 11.
  r->appendPostData(platform::bytesOf("hello "));
  r->appendPostData(platform::bytesOf("world"));
  // Building the body is the step that turns the GET into a POST and writes Content-Length.
  r->buildPostBody();
  EXPECT_EQ(r->requestMethod(), "POST");
  EXPECT_EQ(r->postLength(), 11u);
  EXPECT_EQ((*r->requestHeaders()).get("Content-Length").asString(), "11");

  // With nothing ever appended, building the body changes neither the method nor the absent
  // headers.
  auto empty = GH_HTTPRequest::requestWithURL("http://a/");
  empty->buildPostBody();
  EXPECT_EQ(empty->requestMethod(), "GET");
  EXPECT_FALSE(empty->requestHeaders());

  // With compression on, postLength reports the compressed size, and inflating the compressed body
  // must give back exactly the 5000 original bytes.
  auto gz = GH_HTTPRequest::requestWithURL("http://a/");
  gz->setShouldCompressRequestBody(true);
  gz->appendPostData(platform::Data(5000, 'c'));
  gz->buildPostBody();
  ASSERT_TRUE(gz->compressedPostBody());
  EXPECT_EQ(gz->postLength(), gz->compressedPostBody()->size());
  EXPECT_EQ(*GH_DataDecompressor::uncompressDataError(*gz->compressedPostBody(), nullptr), platform::Data(5000, 'c'));
}

TEST(HTTPRequest, HeadersAreBuiltOnce) {
  auto r = GH_HTTPRequest::requestWithURL("http://a/");
  // Cookies go out as name=value pairs joined by "; " in the order given.
  r->setRequestCookies({{"a", "1", "a", "/"}, {"b", "2", "a", "/"}});
  r->setUserAgent("Test/1.0");
  // Compressing the request body adds Content-Encoding: gzip, while Accept-Encoding: gzip comes
  // from allowCompressedResponse, which is on by default.
  r->setShouldCompressRequestBody(true);
  r->buildRequestHeaders();
  auto h = *r->requestHeaders();
  EXPECT_EQ(h.get("Cookie").asString(), "a=1; b=2");
  EXPECT_EQ(h.get("User-Agent").asString(), "Test/1.0");
  EXPECT_EQ(h.get("Accept-Encoding").asString(), "gzip");
  EXPECT_EQ(h.get("Content-Encoding").asString(), "gzip");
  // Headers are built once: changing the user agent afterwards and building again keeps Test/1.0.
  r->setUserAgent("Other");
  r->buildRequestHeaders();
  EXPECT_EQ((*r->requestHeaders()).get("User-Agent").asString(), "Test/1.0");

  auto own = GH_HTTPRequest::requestWithURL("http://a/");
  // A header added explicitly wins over setUserAgent, and turning off compressed responses leaves
  // Accept-Encoding out entirely.
  own->addRequestHeaderValue("User-Agent", "Mine");
  own->setUserAgent("Not used");
  own->setAllowCompressedResponse(false);
  own->buildRequestHeaders();
  EXPECT_EQ((*own->requestHeaders()).get("User-Agent").asString(), "Mine");
  EXPECT_FALSE(own->requestHeaders()->contains("Accept-Encoding"));

  // A HEAD request made for a main request takes the main request's headers.
  auto head = r->HEADRequest();
  EXPECT_EQ(head->requestMethod(), "HEAD");
  // The HEAD request builds its own headers, yet it gets the Cookie header of r, the request it
  // was made from.
  head->buildRequestHeaders();
  EXPECT_EQ((*head->requestHeaders()).get("Cookie").asString(), "a=1; b=2");
}

TEST(HTTPRequest, PartialDownloadSendsARange) {
  // The process id keeps this directory apart from other test processes running at the same time.
  auto dir = std::filesystem::temp_directory_path() / ("gh_range_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The partial file holds 1000 bytes, so resuming asks for everything from offset 1000 on, the
  // open-ended range "bytes=1000-".
  std::ofstream((dir / "part").string()) << std::string(1000, 'p');
  auto r = GH_HTTPRequest::requestWithURL("http://a/");
  r->setAllowResumeForFileDownloads(true);
  r->setDownloadDestinationPath((dir / "final").string());
  r->setTemporaryFileDownloadPath((dir / "part").string());
  r->buildRequestHeaders();
  EXPECT_EQ((*r->requestHeaders()).get("Range").asString(), "bytes=1000-");
  std::filesystem::remove_all(dir);
}

TEST(HTTPRequest, ClassUtilities) {
  // Base64 turns three bytes into four characters with no padding, and two bytes into three
  // characters plus one '='.
  EXPECT_EQ(GH_HTTPRequest::base64forData(platform::bytesOf("abc")), "YWJj");
  EXPECT_EQ(GH_HTTPRequest::base64forData(platform::bytesOf("ab")), "YWI=");

  // Each case gives a Content-Type, the MIME type expected out and the encoding expected. 99 is
  // the value preset below, so expecting 99 means the call must leave the encoding untouched, as
  // with no charset or an unknown one.
  struct {
    const char* contentType;
    const char* mime;
    unsigned encoding;
  } cases[] = {{"text/html; charset=UTF-8", "text/html", 4},
               {"text/html", "text/html", 99},
               {"text/plain; charset=klingon", "text/plain", 99},
               {" application/json ; charset=iso-8859-1", "application/json", 5}};
  // The last case shows that spaces before, after and ahead of the semicolon are trimmed from the
  // MIME type.
  for (const auto& c : cases) {
    std::string mime;
    unsigned enc = 99;
    GH_HTTPRequest::parseMimeTypeAndResponseEncodingFromContentType(&mime, &enc, std::string(c.contentType));
    EXPECT_EQ(mime, c.mime) << c.contentType;
    EXPECT_EQ(enc, c.encoding) << c.contentType;
  }

  platform::Error error;
  // Removing a file that is not there counts as success.
  EXPECT_TRUE(GH_HTTPRequest::removeFileAtPathError("/nonexistent/gh/file", &error));

  // Session cookies are class-wide, so the list is emptied first. A cookie that matches a stored
  // one in all but its value replaces it, and one that differs in its third field is added, which
  // leaves two cookies with the replacement first.
  GH_HTTPRequest::setSessionCookies({});
  GH_HTTPRequest::addSessionCookie({"n", "1", "d", "/"});
  GH_HTTPRequest::addSessionCookie({"n", "2", "d", "/"});
  GH_HTTPRequest::addSessionCookie({"n", "3", "e", "/"});
  auto cookies = GH_HTTPRequest::sessionCookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].value, "2");
  // clearSession drops the stored session cookies as well.
  GH_HTTPRequest::clearSession();
  EXPECT_TRUE(GH_HTTPRequest::sessionCookies().empty());
}

// Bandwidth on the virtual clock: the allowance per read, the wake-up time,
// and the one-second history.
TEST(HTTPRequest, ThrottlingLimitsBandwidth) {
  // Time here moves only when the test advances it, which keeps the one-second windows below
  // exact.
  platform::ScopedVirtualClock clock;
  GH_HTTPRequest::setMaxBandwidthPerSecond(14800);
  ASSERT_TRUE(GH_HTTPRequest::isBandwidthThrottled());
  GH_HTTPRequest::measureBandwidthUsage();  // opens a measurement second
  // The per-read allowance is a quarter of the per-second limit: 14800 / 4 = 3700.
  EXPECT_EQ(GH_HTTPRequest::maxUploadReadLength(), 3700u);

  // A body stream reads at most the allowance and counts what it read.
  auto body = GH_InputStream::inputStreamWithDataRequest(platform::Data(100000, 'b'), nullptr);
  uint8_t buf[65536];
  // Though the buffer holds 65536 bytes, the read stops at the 3700-byte allowance.
  EXPECT_EQ(body->readMaxLength(buf, sizeof buf), 3700);
  // Adding 11100 to the 3700 the read counted brings this second's usage to exactly 14800. That
  // leaves no allowance and a positive wake-up time.
  GH_HTTPRequest::incrementBandwidthUsedInLastSecond(14800 - 3700);
  EXPECT_EQ(GH_HTTPRequest::maxUploadReadLength(), 0u);
  EXPECT_GT(GH_HTTPRequest::throttleWakeUpTime(), 0);
  // With nothing left in this second, a read still moves one byte.
  EXPECT_EQ(body->readMaxLength(buf, sizeof buf), 1);

  // Seconds of traffic keep at most six entries; a quiet second empties the history.
  for (int i = 0; i < 7; ++i) {
    // Each step passes just over a second, so each measurement closes a second holding 1000 bytes.
    // Seven such seconds exceed the six that the history keeps.
    clock->advance(1.01);
    GH_HTTPRequest::incrementBandwidthUsedInLastSecond(1000);
    GH_HTTPRequest::measureBandwidthUsage();
  }
  EXPECT_GT(GH_HTTPRequest::averageBandwidthUsedPerSecond(), 0u);
  // Two measurements with no traffic between them bring the average back to zero.
  clock->advance(1.01);
  GH_HTTPRequest::measureBandwidthUsage();
  clock->advance(1.01);
  GH_HTTPRequest::measureBandwidthUsage();
  EXPECT_EQ(GH_HTTPRequest::averageBandwidthUsedPerSecond(), 0u);

  // Throttled body reads over the virtual clock: 50 KB at 14800 bytes a second
  // take at least three seconds.
  const double start = clock->monotonicSeconds();
  auto request = GH_HTTPRequest::requestWithURL("http://a/");
  auto big = GH_InputStream::inputStreamWithDataRequest(platform::Data(50000, 'x'), request.get());
  size_t total = 0;
  // Reads go on until the stream returns zero or less, and their sum must be the whole body.
  for (long n; (n = big->readMaxLength(buf, sizeof buf)) > 0;) total += static_cast<size_t>(n);
  EXPECT_EQ(total, 50000u);
  EXPECT_GE(clock->monotonicSeconds() - start, 3.0);

  // Turning the WWAN switch off ends throttling, even though no call here clears the 14800 limit.
  GH_HTTPRequest::setShouldThrottleBandwidthForWWAN(false);
  EXPECT_FALSE(GH_HTTPRequest::isBandwidthThrottled());
}

TEST(HTTPRequest, CopiesKeepThePACURLAndFilesHaveAMimeType) {
  auto r = GH_HTTPRequest::requestWithURL("http://a.test/x");
  r->setPACurl(std::string("http://a.test/proxy.pac"));
  // Both copy and HEADRequest carry the PAC URL over.
  EXPECT_EQ(r->copy()->PACurl(), "http://a.test/proxy.pac");
  EXPECT_EQ(r->HEADRequest()->PACurl(), "http://a.test/proxy.pac");

  platform::testutil::TempDir dir;
  // Extensions match regardless of case, and unknown or absent extensions fall back to
  // application/octet-stream.
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"page.HTML", "text/html"},     {"a.json", "application/json"},
               {"pic.jpeg", "image/jpeg"},     {"pic.webp", "image/webp"},
               {"font.woff2", "font/woff2"},   {"paint.kra", "application/x-krita"},
               {"blob.unknownext", "application/octet-stream"}, {"noext", "application/octet-stream"}};
  for (const auto& c : cases) {
    const auto p = dir.path() / c.name;
    // Each file is created with one byte, since a missing file gives no type at all.
    std::ofstream(p) << "x";
    EXPECT_EQ(GH_HTTPRequest::mimeTypeForFileAtPath(p.string()), c.type) << c.name;
  }
  // A path that does not exist yields an empty result rather than the fallback type.
  EXPECT_FALSE(GH_HTTPRequest::mimeTypeForFileAtPath((dir.path() / "missing.html").string()));
}
