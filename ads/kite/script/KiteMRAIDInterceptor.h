#pragma once
// Answers an ad page's "mraid.js" with the SDK's MRAID implementation, chosen
// by the kind of ad the page's referer names (banner, interstitial or an
// expanded banner), and marks banner and interstitial ads as MRAID. It is a
// subresource hook of the platform's web views: asked on a loading thread.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ads/kite/core/kite_limits.h"
#include "ads/kite/script/KiteAdURLStash.h"
#include "platform/web/subresource_hooks.h"

class KiteWebView;

class KiteMRAIDInterceptor : public platform::web::SubresourceHook {
 public:
  // The largest implementation script taken, and how long its download may take.
  static constexpr size_t kMaxScriptBytes = kite::limits::kMaxMRAIDScriptBytes;
  static constexpr double kIdleSeconds = kite::limits::kMRAIDScriptIdleSeconds;
  static constexpr double kDeadlineSeconds = kite::limits::kMRAIDScriptDeadlineSeconds;
  // The error of a request answered with no script.
  static constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
  static constexpr long kNoLocationCode = -1000;

  static std::string bannerImplementationPath();
  static void setBannerImplementationPath(const std::string& url);
  static std::string interstitialImplementationPath();
  static void setInterstitialImplementationPath(const std::string& url);
  static std::string expandedBannerImplementationPath();
  static void setExpandedBannerImplementationPath(const std::string& url);
  static void resetToDefaultPaths();

  // Marks the ad a view shows as MRAID once its page has asked for the
  // script. The views know how (a banner page's delegate holds its ad) and
  // set it; it runs on the main thread, for views still kept in the stash.
  using MRAIDMarker = void (*)(KiteWebView& view);
  static void setMRAIDMarker(MRAIDMarker marker);

  // Registration with the web views' loading; until one of them is called no
  // request is intercepted.
  static void allow();
  static void disallow();
  static bool isAllowed();

  static bool shouldRedirectForMRAID(const std::string& url);
  static std::optional<std::string> refererURLFromRequest(const platform::net::URLRequest& request);
  // Whether the request is answered here.
  static bool canInitWithRequest(const platform::net::URLRequest& request);
  // The implementation location for a referer's kind of ad.
  static std::string locationForKind(KiteMRAIDKind kind);

  // SubresourceHook.
  bool canHandleRequest(const platform::net::URLRequest& request) override { return canInitWithRequest(request); }
  std::variant<platform::web::SubresourceAnswer, platform::Error> load(const platform::net::URLRequest& request) override;

  static void resetForTesting();
};
