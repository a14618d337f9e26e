/*
 * Tests the ad network adapter base class through a subclass that adds nothing, driven by a
 * delegate whose colour, birth date and value answers each test can set. The doubly optional
 * answers separate not answering (outer empty) from answering with no value (inner empty). The
 * tests check how the adapter's helpers fall through each case. Further tests pin the age
 * arithmetic against a virtual clock, the view's modal flag, which base operations throw and which
 * default to true, and how reachability flags map to a yes or no answer and to a flag string.
 */
#include "ads/rotor/AdRotorAdNetworkAdapter.h"

#include <gtest/gtest.h>

#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "platform/foundation/dates.h"
#include "platform/runloop/clock.h"

namespace {

using platform::ui::Color;

// The fields are changed between helper calls on the same adapter, and the expectations show that
// the adapter reads them at each call. `calls` records the modal notifications in order.
class ColorDelegate : public AdRotorDelegate {
 public:
  std::string adRotorApplicationKey() override { return "k"; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
  std::optional<std::optional<Color>> adRotorAdBackgroundColor() override { return adBackground; }
  std::optional<std::optional<Color>> backgroundColor() override { return background; }
  std::optional<std::optional<Color>> adRotorTextColor() override { return adText; }
  std::optional<std::optional<platform::Date>> dateOfBirth() override { return birth; }
  void adRotorWillPresentFullScreenModal() override { calls.push_back("will"); }
  void adRotorDidDismissFullScreenModal() override { calls.push_back("did"); }

  // Three outcomes: "gender" has a value, "keywords" answers with a null Value, and any other
  // selector is not answered.
  std::optional<platform::Value> adRotorValueForSelector(const std::string& selector) override {
    if (selector == "gender") return platform::Value("f");
    if (selector == "keywords") return platform::Value();  // answers with nothing
    return std::nullopt;
  }

  std::optional<std::optional<Color>> adBackground, background, adText;
  std::optional<std::optional<platform::Date>> birth;
  std::vector<std::string> calls;
};

class PlainAdapter : public AdRotorAdNetworkAdapter {
 public:
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
};

TEST(AdapterBaseTest, ColourChains) {
  ColorDelegate d;
  auto config = std::make_shared<AdRotorConfig>("k", nullptr);
  PlainAdapter a(&d, nullptr, config, nullptr);
  // Answering nothing: the configuration's colours.
  EXPECT_EQ(config->backgroundColor(), a.helperBackgroundColorToUse());
  EXPECT_EQ(config->textColor(), a.helperTextColorToUse());
  // In this setup the secondary text colour helper gives nothing: no delegate answer and no
  // configuration value supply one.
  EXPECT_FALSE(a.helperSecondaryTextColorToUse());
  // An answer of "no colour" falls through to the next one.
  d.adBackground = std::optional<Color>();
  d.background = Color{0, 1, 0, 1};
  EXPECT_EQ((Color{0, 1, 0, 1}), a.helperBackgroundColorToUse());
  // Once the ad-specific colour is a real colour, it wins over the general background.
  d.adBackground = Color{1, 0, 0, 1};
  EXPECT_EQ((Color{1, 0, 0, 1}), a.helperBackgroundColorToUse());
  d.adText = Color{0, 0, 1, 1};
  EXPECT_EQ((Color{0, 0, 1, 1}), a.helperTextColorToUse());
}

// The delegate's value operations by name: its answer, or null when it gives none.
TEST(AdapterBaseTest, DelegateValuesBySelector) {
  ColorDelegate d;
  PlainAdapter a(&d, nullptr, nullptr, nullptr);
  EXPECT_TRUE(a.helperDelegateValueForSelector("adRotorAdBackgroundColor").isNull());  // does not answer
  d.adBackground = std::optional<Color>();
  EXPECT_TRUE(a.helperDelegateValueForSelector("adRotorAdBackgroundColor").isNull());  // answers nil
  d.adBackground = Color{1, 0.5, 0, 1};
  // A colour comes back as a dictionary of components, so Color{1, 0.5, 0, 1} gives green 0.5 and
  // alpha 1.
  const platform::Value bg = a.helperDelegateValueForSelector("adRotorAdBackgroundColor");
  EXPECT_EQ(0.5, bg["green"].asDouble());
  EXPECT_EQ(1.0, bg["alpha"].asDouble());
  const platform::Date birth{1e9};
  d.birth = birth;
  // A date answer comes back as a date value equal to the one given.
  EXPECT_EQ(platform::Value(birth), a.helperDelegateValueForSelector("dateOfBirth"));
  EXPECT_EQ("k", a.helperDelegateValueForSelector("adRotorApplicationKey").asString());
  EXPECT_EQ("f", a.helperDelegateValueForSelector("gender").asString());
  EXPECT_TRUE(a.helperDelegateValueForSelector("keywords").isNull());
  // Selectors the delegate does not answer give null. A null delegate, below, gives null for every
  // selector.
  EXPECT_TRUE(a.helperDelegateValueForSelector("adkitePublisherID").isNull());
  EXPECT_TRUE(a.helperDelegateValueForSelector("kitePublisherAppName").isNull());
  PlainAdapter orphan(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(orphan.helperDelegateValueForSelector("gender").isNull());
}

TEST(AdapterBaseTest, AgeInWholeYears) {
  // The clock is fixed at noon UTC on 2024-06-15, so each age is measured against that instant.
  platform::ScopedVirtualClock clock(platform::dates::parseIso8601("2024-06-15T12:00:00Z").value().secondsSince1970);
  ColorDelegate d;
  PlainAdapter a(&d, nullptr, nullptr, nullptr);
  // The age is -1 both when the delegate does not answer and when it answers with no date.
  EXPECT_EQ(-1, a.helperCalculateAge());
  d.birth = std::optional<platform::Date>();
  EXPECT_EQ(-1, a.helperCalculateAge());
  d.birth = platform::dates::parseIso8601("1990-06-15T00:00:00Z").value();
  // A birthday on the clock's day counts: 2024 - 1990 = 34. A birthday one day later has not yet
  // come, so the age is 33.
  EXPECT_EQ(34, a.helperCalculateAge());
  d.birth = platform::dates::parseIso8601("1990-06-16T00:00:00Z").value();  // birthday later this year
  EXPECT_EQ(33, a.helperCalculateAge());
}

TEST(AdapterBaseTest, ModalPhasesPauseTheView) {
  AdRotorConfigStore::resetStore();
  ColorDelegate d;
  AdRotorView view(&d);
  PlainAdapter a(&d, &view, nullptr, nullptr);
  // Presenting sets the view's modal flag and tells the delegate "will"; dismissal clears the flag
  // and tells it "did", in that order.
  a.helperNotifyDelegateOfFullScreenModal();
  EXPECT_TRUE(view.showingModalView());
  a.helperNotifyDelegateOfFullScreenModalDismissal();
  EXPECT_FALSE(view.showingModalView());
  EXPECT_EQ((std::vector<std::string>{"will", "did"}), d.calls);
}

TEST(AdapterBaseTest, AbstractOperationsRaise) {
  // Log output goes to an empty sink for this test; the sink is set back to nullptr at the end.
  AdRotorSetLogSink([](const std::string&) {});
  PlainAdapter a(nullptr, nullptr, nullptr, nullptr);
  // The base throws for getAd and stopBeingDelegate. shouldSendExMetric and isBannerAnimationOK
  // answer true; 7 is an arbitrary argument.
  EXPECT_THROW(a.getAd(), platform::Exception);
  EXPECT_THROW(a.stopBeingDelegate(), platform::Exception);
  EXPECT_TRUE(a.shouldSendExMetric());
  EXPECT_TRUE(a.isBannerAnimationOK(7));
  AdRotorSetLogSink(nullptr);
}

TEST(HostProbeTest, FlagsToReachable) {
  using R = Reachability;
  // Reachable needs the reachable flag. When a connection is also required, reachability needs
  // WWAN, or connection-on-traffic without intervention. WWAN without the reachable flag is not
  // reachable.
  struct Case {
    uint32_t flags;
    bool reachable;
  } cases[] = {
      {0, false},
      {R::kFlagReachable, true},
      {R::kFlagReachable | R::kFlagConnectionRequired, false},
      {R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagIsWWAN, true},
      {R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagConnectionOnTraffic, true},
      {R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagConnectionOnTraffic | R::kFlagInterventionRequired,
       false},
      {R::kFlagIsWWAN, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reachable, ARNetworkReachabilityWrapper::isReachable(c.flags)) << std::hex << c.flags;
  }
  // Each position of the description is a letter for a set flag or a dash for a clear one. Here
  // reachable, connection-required and WWAN give "-Rc-----W".
  EXPECT_EQ("-Rc-----W", ARNetworkReachabilityWrapper::describeFlags(R::kFlagReachable | R::kFlagConnectionRequired |
                                                                     R::kFlagIsWWAN));
}

}  // namespace
