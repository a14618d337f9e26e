#pragma once
// House ads (network type 9): the mediation server's own ad for the
// application, described in JSON by "/custom.php" on the configuration server,
// with its image fetched next. A banner image, or a short text beside an icon;
// a tap pings the ad's click address and opens its target in the system or in
// the in-app browser.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ads/rotor/AdRotorAdNetworkAdapter.h"
#include "ads/rotor/AdRotorFetch.h"
#include "ads/rotor/AdRotorWebBrowserController.h"
#include "platform/image/image.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"

class AdRotorCustomAdView;

class AdRotorCustomAdViewDelegate {
 public:
  virtual ~AdRotorCustomAdViewDelegate() = default;
  virtual void adTapped(AdRotorCustomAdView* adView) = 0;
};

// The house ad on screen (320 x 50), drawn by its type; a transparent button on
// top takes the taps.
class AdRotorCustomAdView : public platform::ui::DrawnView {
 public:
  AdRotorCustomAdView(AdRotorCustomAdViewDelegate* delegate, const std::optional<std::string>& text,
                      std::optional<std::string> redirectURL, std::optional<std::string> clickMetricsURL, int adType,
                      int launchType, int animType, std::optional<platform::ui::Color> backgroundColor,
                      std::optional<platform::ui::Color> textColor);

  AdRotorCustomAdViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AdRotorCustomAdViewDelegate* d) { delegate_ = d; }
  const std::shared_ptr<const platform::image::Image>& image() const { return image_; }
  // The picture and its scale (2 for a double-resolution picture: drawn at half its pixel size).
  void setImage(std::shared_ptr<const platform::image::Image> image, float scale = 1);
  float imageScale() const { return imageScale_; }
  platform::ui::Label* textLabel() const { return textLabel_.get(); }
  platform::ui::Button* tapButton() const { return button_.get(); }
  const std::optional<std::string>& redirectURL() const { return redirectURL_; }
  const std::optional<std::string>& clickMetricsURL() const { return clickMetricsURL_; }
  int adType() const { return adType_; }
  int launchType() const { return launchType_; }
  int animType() const { return animType_; }
  const std::optional<platform::ui::Color>& adBackgroundColor() const { return backgroundColor_; }
  const std::optional<platform::ui::Color>& textColor() const { return textColor_; }

  void drawRect(cairo_t* cr, platform::ui::Rect rect) override;
  void buttonTapUp();

 private:
  void drawTextAd(cairo_t* cr);

  AdRotorCustomAdViewDelegate* delegate_;
  std::shared_ptr<const platform::image::Image> image_;
  float imageScale_ = 1;
  std::shared_ptr<platform::ui::Label> textLabel_;
  std::shared_ptr<platform::ui::Button> button_;
  std::optional<std::string> redirectURL_;
  std::optional<std::string> clickMetricsURL_;
  int adType_;
  int launchType_;
  int animType_;
  std::optional<platform::ui::Color> backgroundColor_;
  std::optional<platform::ui::Color> textColor_;
};

// What a house-ad reply describes, once read and checked.
struct AdRotorCustomAdInfo {
  std::optional<std::string> text;
  std::optional<std::string> redirectURL;
  std::optional<std::string> clickMetricsURL;
  int adType = 0;
  int launchType = 0;
  int animType = 0;
  std::optional<std::string> imageURL;
  std::optional<std::string> imageURL640x100;
};

// Reads a reply of "/custom.php": false with an AdRotorError (50: not JSON;
// 60: not an object, a type missing or out of range) in `error` when given.
bool AdRotorParseCustomAdInfo(const platform::Data& data, AdRotorCustomAdInfo& info, platform::Error* error);

class AdRotorAdapterCustom : public AdRotorAdNetworkAdapter,
                             public AdRotorCustomAdViewDelegate,
                             public AdRotorWebBrowserControllerDelegate,
                             public std::enable_shared_from_this<AdRotorAdapterCustom> {
 public:
  AdRotorAdapterCustom(AdRotorDelegate* delegate, AdRotorView* view, std::shared_ptr<AdRotorConfig> config,
                       std::shared_ptr<AdRotorAdNetworkConfig> networkConfig);
  ~AdRotorAdapterCustom() override;

  static int networkType() { return AdRotorAdNetworkTypeCustom; }
  static AdRotorAdapterClass adapterClass();
  // Registers the class with `registry`.
  static void load(AdRotorAdNetworkRegistry& registry);
  // The screen scale the adapter sees (the main screen's unless a test sets one).
  static void setScreenScaleForTesting(std::optional<float> scale);

  void getAd() override;
  void stopBeingDelegate() override;
  bool shouldSendExMetric() override { return false; }
  std::string className() const override { return "AdRotorAdapterCustom"; }

  // Reads the ad description, makes the ad view and starts the image request.
  bool parseAdDataError(const platform::Data& data, platform::Error* error);
  // `key`'s value as an integer strictly between minVal and maxVal.
  static bool parseEnumsAdInfoMinValMaxValFieldNameError(int* out, const platform::Dictionary& adInfo, int minVal,
                                                         int maxVal, const std::string& fieldName,
                                                         platform::Error* error);

  bool isRequesting() const;
  const std::shared_ptr<AdRotorCustomAdView>& adView() const { return adView_; }
  const std::shared_ptr<AdRotorWebBrowserController>& webBrowserController() const { return webBrowserController_; }
  float scale() const { return scale_; }
  // The address of the last ad request.
  const std::string& requestURL() const { return requestURL_; }

  // AdRotorCustomAdViewDelegate.
  void adTapped(AdRotorCustomAdView* adView) override;
  // AdRotorWebBrowserControllerDelegate.
  void webBrowserClosed(AdRotorWebBrowserController* controller) override;

 private:
  void adConnectionDone(const rotor::FetchResponse& response);
  void imageConnectionDone(const rotor::FetchResponse& response);
  void fail(const platform::Error& error);

  mutable std::mutex lock_;
  bool requesting_ = false;
  std::shared_ptr<rotor::Fetch> adConnection_;
  std::shared_ptr<rotor::Fetch> imageConnection_;
  std::shared_ptr<AdRotorCustomAdView> adView_;
  std::shared_ptr<AdRotorWebBrowserController> webBrowserController_;
  float scale_ = 1;
  std::string requestURL_;
};
