#include "platform/ui/url_opener.h"

#include <gtest/gtest.h>

#include "platform/gl/surface.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::ui::UrlOpener;
using platform::ui::UrlOpenRecorder;

TEST(UrlOpenerTest, OpensOnlyTheSchemesOnTheAllowList) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/store/BWL3DP", true},
      {"HTTPS://example.invalid/", true},  // schemes compare without case
      {"mailto:someone@example.invalid", true},
      {"itms-apps://store/app", true},
      {"tel:+15550100", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"no scheme here", false},
      {":empty", false},
      {"1http://x", false},
      {"", false},
  };
  UrlOpenRecorder recorder;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(c.openable, UrlOpener::shared().canOpenURL(c.url)) << c.url;
    EXPECT_EQ(c.openable, UrlOpener::shared().openURL(c.url)) << c.url;
    if (c.openable) expected.push_back(c.url);
  }
  EXPECT_EQ(expected, recorder.opened);  // refused URLs never reach the handler
}

TEST(UrlOpenerTest, AllowListCanBeChangedAndTheRecorderHandsBackTheDefault) {
  UrlOpener& opener = UrlOpener::shared();
  const auto saved = opener.allowedSchemes();
  opener.setAllowedSchemes({"Bowling"});
  EXPECT_TRUE(opener.canOpenURL("bowling://open"));
  EXPECT_FALSE(opener.canOpenURL("http://127.0.0.1/"));
  opener.setAllowedSchemes(saved);
  {
    UrlOpenRecorder recorder;
    EXPECT_TRUE(opener.openURL("http://127.0.0.1/a"));
    EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/a"}, recorder.opened);
  }
  EXPECT_FALSE(opener.openURL("http://127.0.0.1/b"));  // the default only logs
}

// The desktop's opener is left alone by headless and scripted runs (a test's
// clock is a script's): the default answers that nothing was opened.
TEST(UrlOpenerTest, NoDesktopOpenerOutsideAWindowedRun) {
  using platform::gl::Backend;
  const Backend saved = platform::gl::defaultBackend();
  platform::gl::setDefaultBackend(Backend::headless);
  EXPECT_FALSE(UrlOpener::shared().openURL("https://127.0.0.1/page"));
  {
    platform::testutil::Sandbox sandbox;  // a virtual clock, as a scripted run has
    platform::gl::setDefaultBackend(Backend::window);
    for (const char* url : {"https://127.0.0.1/page", "mailto:someone@example.invalid", "tel:+15550100"})
      EXPECT_FALSE(UrlOpener::shared().openURL(url)) << url;
  }
  platform::gl::setDefaultBackend(saved);
}

}  // namespace
