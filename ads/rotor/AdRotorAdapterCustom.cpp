/*
 * Fetches a house ad's JSON description, checks it into an AdRotorCustomAdInfo, builds an
 * AdRotorCustomAdView from it and then fetches that view's image; only after the image decodes
 * does the banner view hear adapterDidReceiveAdView. Any failure on the way goes through fail to
 * adapterDidFailAd. Control runs getAd, then adConnectionDone, then parseAdDataError, then
 * imageConnectionDone. The requesting_ flag, guarded by lock_, turns away a second getAd until
 * fail or a delivered image clears it. Fetch callbacks hold only a weak pointer, so the adapter
 * must be owned by a shared_ptr, or no reply is ever handled. Taps return through adTapped, which
 * pings the click address and opens the target.
 */
#include "ads/rotor/AdRotorAdapterCustom.h"

#include <cairo.h>

#include <climits>
#include <cmath>

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/ad_url_policy.h"
#include "ads/rotor/rjson/RJSONDeserializer.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/image/cairo_image.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/net/url.h"

using platform::ui::makeRect;

// ---------------------------------------------------------------------------
// Ad view

AdRotorCustomAdView::AdRotorCustomAdView(AdRotorCustomAdViewDelegate* delegate, const std::optional<std::string>& text,
                                         std::optional<std::string> redirectURL,
                                         std::optional<std::string> clickMetricsURL, int adType, int launchType,
                                         int animType, std::optional<platform::ui::Color> backgroundColor,
                                         std::optional<platform::ui::Color> textColor)
    : platform::ui::DrawnView(makeRect(0, 0, 320, 50)),
      delegate_(delegate),
      redirectURL_(std::move(redirectURL)),
      clickMetricsURL_(std::move(clickMetricsURL)),
      adType_(adType),
      launchType_(launchType),
      animType_(animType),
      backgroundColor_(backgroundColor),
      textColor_(textColor) {
  // The view itself stays transparent; whatever shows comes from drawRect and the subviews.
  setBackgroundColor(platform::ui::Color::clear());
  // Type 2 is the text ad: the label starts at x 50, right of the 39-point icon drawn at x 4, and
  // its 270 width fills the rest of the 320-point frame. Without a text colour the text is white.
  if (adType_ == 2) {
    textLabel_ = std::make_shared<platform::ui::Label>(makeRect(50, 0, 270, frame().size.height));
    textLabel_->setText(text.value_or(""));
    textLabel_->setTextColor(textColor_.value_or(platform::ui::Color{1, 1, 1, 1}));
    textLabel_->setBackgroundColor(platform::ui::Color::clear());
    textLabel_->setFont(platform::text::Font{"TrebuchetMS-Bold", 13.0f});
    textLabel_->setNumberOfLines(3);
    addSubview(textLabel_);
  }
  // The button spans the whole view and is added last, so it sits above the label and takes every
  // tap, for either ad type.
  button_ = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom, bounds());
  button_->setBackgroundColor(platform::ui::Color::clear());
  button_->setShowsTouchWhenHighlighted(true);
  button_->addTargetActionForControlEvents(
      this, [this](platform::ui::Control*) { buttonTapUp(); }, platform::ui::kControlEventTouchUpInside);
  addSubview(button_);
}

void AdRotorCustomAdView::setImage(std::shared_ptr<const platform::image::Image> image, float scale) {
  image_ = std::move(image);
  // A scale of zero or below becomes 1, so drawRect never divides by zero. For example, a 640 x
  // 100 picture at scale 2 draws as 320 x 50.
  imageScale_ = scale > 0 ? scale : 1;
  setNeedsDisplay();
}

void AdRotorCustomAdView::buttonTapUp() {
  // The adapter's stopBeingDelegate clears delegate_, so a tap after that does nothing.
  if (delegate_) delegate_->adTapped(this);
}

void AdRotorCustomAdView::drawRect(cairo_t* cr, platform::ui::Rect) {
  // Type 1 centres the banner at its scaled size. For example, 300 x 50 pixels at scale 1 in the
  // 320 x 50 frame lands at x 10, y 0. Any type other than 1 or 2 draws nothing here.
  if (adType_ == 1) {
    if (!image_ || image_->width <= 0 || image_->height <= 0) return;
    const float w = static_cast<float>(image_->width) / imageScale_;
    const float h = static_cast<float>(image_->height) / imageScale_;
    const platform::ui::Size size = frame().size;
    platform::ui::paint::image(cr, *image_, makeRect((size.width - w) / 2, (size.height - h) / 2, w, h));
  } else if (adType_ == 2) {
    drawTextAd(cr);
  }
}

// Paints a white ground, then a shaded band in the ad's background colour (dark grey by default),
// then the icon clipped to a rounded square with a two-tone outline.
void AdRotorCustomAdView::drawTextAd(cairo_t* cr) {
  const platform::ui::Size size = bounds().size;
  const double width = size.width, height = size.height;
  const platform::ui::Color base = backgroundColor_.value_or(platform::ui::Color{0.3f, 0.3f, 0.3f, 1});
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  // Two runs of the same three-stop gradient, top half then bottom half.
  for (int half = 0; half < 2; ++half) {
    // With a height of 50, the first pass covers y 0 to 25 and the second 25 to 50. Each pass
    // fades from 0.6 alpha at its top to the colour's own alpha at 70% of its height.
    const double y0 = half == 0 ? 0 : height / 2, y1 = half == 0 ? height / 2 : height;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0.0, base.red, base.green, base.blue, 0.6);
    cairo_pattern_add_color_stop_rgba(g, 0.7, base.red, base.green, base.blue, base.alpha);
    cairo_pattern_add_color_stop_rgba(g, 1.0, base.red, base.green, base.blue, base.alpha);
    cairo_pattern_set_extend(g, CAIRO_EXTEND_NONE);
    cairo_rectangle(cr, 0, y0, width, y1 - y0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  // The icon in a 39 x 39 frame with 7-point corners.
  const double t = (height - 39) / 2;
  // A rounded square from x 4 to 43 and y t to t + 39, with corner centres at x 11 and 36 and at y
  // t + 7 and t + 32. For a height of 50, t is 5.5.
  auto framePath = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, 4, t + 7);
    cairo_arc(cr, 11, t + 7, 7, M_PI, 1.5 * M_PI);
    cairo_arc(cr, 36, t + 7, 7, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, 36, t + 32, 7, 0, 0.5 * M_PI);
    cairo_arc(cr, 11, t + 32, 7, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
  };
  // The clip keeps the icon inside the rounded frame. The image is drawn at its scaled size from
  // the frame's top-left corner, not stretched, so a larger image is cropped. The restore removes
  // the clip before the outline is stroked.
  cairo_save(cr);
  framePath();
  cairo_clip(cr);
  if (image_ && image_->width > 0 && image_->height > 0) {
    const float w = static_cast<float>(image_->width) / imageScale_;
    const float h = static_cast<float>(image_->height) / imageScale_;
    platform::ui::paint::image(cr, *image_, makeRect(4, static_cast<float>(t), w, h));
  }
  cairo_restore(cr);
  cairo_set_line_width(cr, 0.5);
  // Outline: dark up the left and round the top-left, light along the top and
  // down the right, dark again along the bottom.
  cairo_new_path(cr);
  cairo_move_to(cr, 4, t + 32);
  cairo_line_to(cr, 4, t + 7);
  // Each stroke clears the path, so the next cairo_arc begins a new piece at its own start angle.
  // Between two arcs, cairo_arc adds the straight edge joining them.
  cairo_arc(cr, 11, t + 7, 7, M_PI, 1.25 * M_PI);
  cairo_set_source_rgba(cr, 0.4, 0.4, 0.4, 1);
  cairo_stroke(cr);
  cairo_arc(cr, 11, t + 7, 7, 1.25 * M_PI, 1.5 * M_PI);
  cairo_arc(cr, 36, t + 7, 7, 1.5 * M_PI, 2 * M_PI);
  cairo_arc(cr, 36, t + 32, 7, 0, 0.25 * M_PI);
  cairo_set_source_rgba(cr, 0.9, 0.9, 0.9, 1);
  cairo_stroke(cr);
  cairo_arc(cr, 36, t + 32, 7, 0.25 * M_PI, 0.5 * M_PI);
  cairo_arc(cr, 11, t + 32, 7, 0.5 * M_PI, M_PI);
  cairo_set_source_rgba(cr, 0.4, 0.4, 0.4, 1);
  cairo_stroke(cr);
  // Matches the cairo_save at the start of drawTextAd.
  cairo_restore(cr);
}

// ---------------------------------------------------------------------------
// Reading the description

namespace {

// Set only through setScreenScaleForTesting; when empty, parseAdDataError reads the main screen's
// scale.
std::optional<float> gScreenScale;

void setError(platform::Error* error, long code, const std::string& text) {
  // With a null error pointer, the code is dropped and only the false return reports the failure.
  if (error) *error = AdRotorError::errorWithCodeDescription(code, text);
}

std::optional<std::string> stringField(const platform::Dictionary& d, const char* key) {
  const platform::Value* v = d.find(key);
  // A value of another type counts the same as a missing key.
  if (!v || !v->isString()) return std::nullopt;
  return v->asString();
}

// A URL field: missing and malformed both leave it empty, each with its warning.
std::optional<std::string> urlField(const platform::Dictionary& d, const char* key, const char* missing,
                                    const char* malformed) {
  const platform::Value* v = d.find(key);
  if (!v) {
    AdRotorLogWarn("%s", missing);
    return std::nullopt;
  }
  // A non-string value is reported in the malformed warning as empty text.
  const std::string text = v->isString() ? v->asString() : std::string();
  if (!v->isString() || !rotor::isWellFormedURLString(text)) {
    AdRotorLogWarn(malformed, text.c_str());
    return std::nullopt;
  }
  return text;
}

}  // namespace

bool AdRotorAdapterCustom::parseEnumsAdInfoMinValMaxValFieldNameError(int* out, const platform::Dictionary& adInfo,
                                                                       int minVal, int maxVal,
                                                                       const std::string& fieldName,
                                                                       platform::Error* error) {
  // A missing key fails with AdRotorCustomAdBadContent. Both bounds are exclusive: ad_type (0, 6)
  // takes 1 to 5, launch_type (0, 4) takes 1 to 3, and the animation type (-1, 10) takes 0 to 9.
  const platform::Value* v = adInfo.find(fieldName);
  if (!v) {
    setError(error, AdRotorCustomAdBadContent, platform::format("Custom ad data has no '%s' field", fieldName.c_str()));
    return false;
  }
  long read = 0;
  // Values that have no integer reading count as 0, which no field accepts but the animation type.
  if (!AdRotorReadInteger(v, read)) read = 0;
  // Clamping first makes an out-of-int reading, such as 2^40, become INT_MAX and fail the range
  // test instead of wrapping. For example, ad_type 6 fails with "Invalid value for ad_type - 6".
  const int value = static_cast<int>(std::clamp<long>(read, INT_MIN, INT_MAX));
  if (value > minVal && value < maxVal) {
    // out may be null; the field is then only checked.
    if (out) *out = value;
    return true;
  }
  setError(error, AdRotorCustomAdBadContent,
           platform::format("Custom ad: Invalid value for %s - %d", fieldName.c_str(), value));
  return false;
}

bool AdRotorParseCustomAdInfo(const platform::Data& data, AdRotorCustomAdInfo& info, platform::Error* error) {
  platform::Error jsonError;
  // A JSON failure is wrapped as AdRotorCustomAdDataError, carrying the deserializer's own error.
  std::optional<platform::Value> parsed = RJSONDeserializer::deserializer().deserialize(data, &jsonError);
  if (!parsed) {
    if (error) {
      *error = AdRotorError::errorWithCodeDescriptionUnderlyingError(
          AdRotorCustomAdDataError, "Error parsing custom ad JSON from server", jsonError);
    }
    return false;
  }
  if (!parsed->isDictionary()) {
    setError(error, AdRotorCustomAdBadContent, "Expected top-level dictionary in custom ad data");
    return false;
  }
  const platform::Dictionary& d = parsed->dictionary();
  // ad_text is optional. It is written into info before any check, so info can be partly filled on
  // a false return.
  info.text = stringField(d, "ad_text");
  // The checks run in order and stop at the first bad field, so `error` describes only that one.
  if (!AdRotorAdapterCustom::parseEnumsAdInfoMinValMaxValFieldNameError(&info.adType, d, 0, 6, "ad_type", error) ||
      !AdRotorAdapterCustom::parseEnumsAdInfoMinValMaxValFieldNameError(&info.launchType, d, 0, 4, "launch_type",
                                                                         error) ||
      !AdRotorAdapterCustom::parseEnumsAdInfoMinValMaxValFieldNameError(&info.animType, d, -1, 10,
                                                                         "webview_animation_type", error)) {
    return false;
  }
  // Bad or missing URLs never fail the parse; the field is left empty and a warning is logged. The
  // image URLs are taken as they come, without the well-formed check.
  info.redirectURL = urlField(d, "redirect_url", "No redirect URL for custom ad", "Custom ad: Malformed redirect URL string %s");
  info.clickMetricsURL =
      urlField(d, "metrics_url", "No click metric URL for custom ad", "Malformed click metrics URL string %s");
  info.imageURL = stringField(d, "img_url");
  info.imageURL640x100 = stringField(d, "img_url_640x100");
  return true;
}

// ---------------------------------------------------------------------------
// Adapter

AdRotorAdapterCustom::AdRotorAdapterCustom(AdRotorDelegate* delegate, AdRotorView* view,
                                           std::shared_ptr<AdRotorConfig> config,
                                           std::shared_ptr<AdRotorAdNetworkConfig> networkConfig)
    : AdRotorAdNetworkAdapter(delegate, view, std::move(config), std::move(networkConfig)) {}

AdRotorAdapterCustom::~AdRotorAdapterCustom() {
  // The ad view's delegate is cleared first, so a late tap cannot reach the dying adapter. Both
  // fetches are cancelled, and the browser is detached so it cannot call webBrowserClosed on it.
  stopBeingDelegate();
  if (adConnection_) adConnection_->cancel();
  if (imageConnection_) imageConnection_->cancel();
  if (webBrowserController_) webBrowserController_->setDelegate(nullptr);
}

AdRotorAdapterClass AdRotorAdapterCustom::adapterClass() {
  return AdRotorAdapterClass::of<AdRotorAdapterCustom>(networkType(), "AdRotorAdapterCustom");
}

void AdRotorAdapterCustom::load(AdRotorAdNetworkRegistry& registry) { registry.registerClass(adapterClass()); }

// Process-wide: it affects every adapter from its next parseAdDataError on.
void AdRotorAdapterCustom::setScreenScaleForTesting(std::optional<float> scale) { gScreenScale = scale; }

bool AdRotorAdapterCustom::isRequesting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requesting_;
}

void AdRotorAdapterCustom::stopBeingDelegate() {
  if (adView_) adView_->setDelegate(nullptr);
}

void AdRotorAdapterCustom::getAd() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only one request can run at a time; a repeated call is dropped without any callback.
    if (requesting_) return;
    requesting_ = true;
  }
  AdRotorDelegate* delegate = adRotorDelegate();
  std::string base;
  // A non-empty address from the delegate wins. Otherwise the origin of the configuration URL is
  // used, falling back to the default server when there is no config or the origin comes out
  // empty, with "/custom.php" appended.
  if (auto custom = delegate ? delegate->adRotorCustomAdURL() : std::nullopt; custom && !custom->empty()) {
    base = *custom;
  } else {
    const std::string configURL = adRotorConfig() ? adRotorConfig()->configURL() : AdRotorDefaultConfigServer();
    std::string origin = platform::net::urlOrigin(configURL);
    if (origin.empty()) origin = AdRotorDefaultConfigServer();
    base = origin + "/custom.php";
  }
  // Every value is escaped: the key and the network id come from outside.
  auto q = [](const std::string& s) { return platform::percentEncode(s, platform::kUrlUnreserved); };
  // A "locale" setting overrides the system locale identifier sent as country_code.
  const std::string locale = platform::Settings::shared().get("locale", platform::currentLocaleIdentifier());
  const std::string appKey = adRotorConfig() ? adRotorConfig()->appKey() : std::string();
  const std::string nid = networkConfig() ? networkConfig()->nid() : std::string();
  std::string query;
  if (adRotorConfig() && adRotorConfig()->locationOn()) {
    AdRotorLogDebug("Allow location access in custom ad");
    std::optional<AdRotorLocation> where = delegate ? delegate->locationInfo() : std::nullopt;
    // No location known: the field goes out empty.
    const std::string location = where ? platform::format("%lf,%lf", where->latitude, where->longitude) : "";
    query = platform::format("?appver=%d&country_code=%s&appid=%s&nid=%s&location=%s&location_timestamp=%lf&client=1",
                             kAdRotorAppVersion, q(locale).c_str(), q(appKey).c_str(), q(nid).c_str(),
                             q(location).c_str(), platform::Clock::shared().wallSeconds());
  } else {
    AdRotorLogDebug("Do not allow location access in custom ad");
    query = platform::format("?appver=%d&country_code=%s&appid=%s&nid=%s&client=1", kAdRotorAppVersion,
                             q(locale).c_str(), q(appKey).c_str(), q(nid).c_str());
  }
  // Kept so requestURL() can report the last request.
  requestURL_ = AdRotorURLWithQuery(base, query);
  AdRotorLogDebug("Requesting custom ad at %s", requestURL_.c_str());
  // Through the weak pointer, a reply that arrives after the adapter is gone is dropped.
  std::weak_ptr<AdRotorAdapterCustom> weak = weak_from_this();
  adConnection_ = rotor::startFetch(requestURL_, rotor::kDefaultFetchTimeout, [weak](const rotor::FetchResponse& r) {
    if (auto self = weak.lock()) self->adConnectionDone(r);
  });
}

void AdRotorAdapterCustom::fail(const platform::Error& error) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared before the view is told, so the view can start a new getAd from inside
    // adapterDidFailAd.
    requesting_ = false;
  }
  if (AdRotorView* view = adRotorView()) view->adapterDidFailAd(this, error);
}

void AdRotorAdapterCustom::adConnectionDone(const rotor::FetchResponse& response) {
  // A transport error is wrapped as AdRotorCustomAdConnectionError.
  if (response.error) {
    return fail(AdRotorError::errorWithCodeDescriptionUnderlyingError(
        AdRotorCustomAdConnectionError, "Error connecting to custom ad server", *response.error));
  }
  platform::Error error;
  // On success nothing is reported yet; the result comes from imageConnectionDone.
  if (!parseAdDataError(response.body, &error)) fail(error);
}

bool AdRotorAdapterCustom::parseAdDataError(const platform::Data& data, platform::Error* error) {
  AdRotorCustomAdInfo info;
  if (!AdRotorParseCustomAdInfo(data, info, error)) return false;
  AdRotorLogDebug("Got custom ad '%s' %s %s %d %d %d", info.text.value_or("(null)").c_str(),
                  info.redirectURL.value_or("(null)").c_str(), info.clickMetricsURL.value_or("(null)").c_str(),
                  info.adType, info.launchType, info.animType);
  // Each parse replaces the previous ad view and hands the new one to the base class as the
  // network view.
  adView_ = std::make_shared<AdRotorCustomAdView>(this, info.text, info.redirectURL, info.clickMetricsURL, info.adType,
                                                  info.launchType, info.animType, helperBackgroundColorToUse(),
                                                  helperTextColorToUse());
  setAdNetworkView(adView_);
  scale_ = gScreenScale.value_or(platform::ui::Screen::scale());
  std::optional<std::string> imageURL;
  // A 640 x 100 image is used only for a banner (type 1) on a scale-2 screen. Without one, scale_
  // drops to 1 and the plain image is drawn at pixel size. On other screens scale_ stays the
  // screen's own, so on a scale-3 screen the plain image draws at a third of its pixel size.
  if (scale_ == 2.0f && info.adType == 1) {
    if (info.imageURL640x100 && !info.imageURL640x100->empty()) {
      imageURL = info.imageURL640x100;
    } else {
      scale_ = 1.0f;
      imageURL = info.imageURL;
    }
  } else {
    imageURL = info.imageURL;
  }
  // An ad without an image address fails at the image request (unsupported URL).
  const std::string url = imageURL.value_or("");
  AdRotorLogDebug("Request custom ad image at %s", url.c_str());
  std::weak_ptr<AdRotorAdapterCustom> weak = weak_from_this();
  // Replaces any earlier image fetch handle without cancelling it.
  imageConnection_ = rotor::startFetch(url, rotor::kDefaultFetchTimeout, [weak](const rotor::FetchResponse& r) {
    if (auto self = weak.lock()) self->imageConnectionDone(r);
  });
  return true;
}

void AdRotorAdapterCustom::imageConnectionDone(const rotor::FetchResponse& response) {
  if (response.error) {
    return fail(AdRotorError::errorWithCodeDescriptionUnderlyingError(
        AdRotorCustomAdConnectionError, "Error connecting to custom ad server to fetch image", *response.error));
  }
  std::optional<platform::image::Image> image =
      response.body.empty() ? std::nullopt : platform::image::decode(response.body.data(), response.body.size());
  if (!image || !adView_) {
    return fail(AdRotorError::errorWithCodeDescription(AdRotorCustomAdImageError,
                                                       "Cannot initialize custom ad image from data"));
  }
  adView_->setImage(std::make_shared<const platform::image::Image>(std::move(*image)), scale_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared before the view hears of the ad, as in fail, so a new request can start from the
    // callback.
    requesting_ = false;
  }
  if (AdRotorView* view = adRotorView()) view->adapterDidReceiveAdView(this, adView_);
}

void AdRotorAdapterCustom::adTapped(AdRotorCustomAdView* adView) {
  // Taps from any view other than the current one are ignored.
  if (!adView || adView != adView_.get()) return;
  if (adView->clickMetricsURL()) {
    // The click ping is fire-and-forget: its handle is not kept and its reply is ignored.
    rotor::startFetch(*adView->clickMetricsURL(), rotor::kDefaultFetchTimeout, [](const rotor::FetchResponse&) {});
    AdRotorLogDebug("Sent custom ad click ping to %s", adView->clickMetricsURL()->c_str());
  }
  if (!adView->redirectURL()) {
    AdRotorLogError("Custom ad redirect URL is nil");
    return;
  }
  const std::string target = *adView->redirectURL();
  // Launch type 2 opens web addresses in the in-app browser and hands other addresses to the
  // system when isOpenableAdURL allows them. Launch type 1 always uses the system. Other types
  // only log.
  if (adView->launchType() == 2) {
    if (!rotor::isWebURL(target)) {
      // Mail and calls go to the system; nothing else is opened.
      if (!rotor::isOpenableAdURL(target) || !platform::ui::UrlOpener::shared().openURL(target))
        AdRotorLogError("Cannot open URL '%s' for custom ad", target.c_str());
      return;
    }
    AdRotorDelegate* delegate = adRotorDelegate();
    platform::ui::ViewController* presenter = delegate ? delegate->viewControllerForPresentingModalView() : nullptr;
    if (!presenter) {
      AdRotorLogError("No view controller to present the browser for custom ad");
      return;
    }
    // One browser controller is reused across taps; its delegate is set again on every tap.
    if (!webBrowserController_) webBrowserController_ = std::make_shared<AdRotorWebBrowserController>();
    webBrowserController_->setDelegate(this);
    webBrowserController_->presentWithControllerTransition(presenter, adView->animType());
    helperNotifyDelegateOfFullScreenModal();
    // Checked again because webBrowserClosed, if reached during the presentation or the modal
    // notification, resets the controller.
    if (webBrowserController_) webBrowserController_->loadURL(target);
  } else if (adView->launchType() == 1) {
    AdRotorLogDebug("Opening URL '%s' for custom ad", target.c_str());
    if (!rotor::isOpenableAdURL(target) || !platform::ui::UrlOpener::shared().openURL(target))
      AdRotorLogError("Cannot open URL '%s' for custom ad", target.c_str());
  } else {
    AdRotorLogError("Custom ad: Unsupported launch type %d", adView->launchType());
  }
}

void AdRotorAdapterCustom::webBrowserClosed(AdRotorWebBrowserController* controller) {
  // Only the adapter's current browser is handled.
  if (!controller || controller != webBrowserController_.get()) return;
  // Without this copy, the reset below would drop the last reference to the controller while its
  // own call is still running.
  auto keep = webBrowserController_;  // it is the caller
  webBrowserController_->setDelegate(nullptr);
  webBrowserController_.reset();
  helperNotifyDelegateOfFullScreenModalDismissal();
}
