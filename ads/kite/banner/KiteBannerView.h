#pragma once
// The AdKite banner as the application sees it. It keeps no state of its
// own: its ad object (reached through the private registry) loads and shows
// the ads. Main thread only.

#include <memory>
#include <string>

#include "ads/kite/banner/KiteBannerViewDelegate.h"
#include "ads/kite/request/KiteAdSize.h"
#include "platform/ui/view.h"

class KiteObjectPrivate;
class KiteRequest;

class KiteBannerView : public platform::ui::View {
 public:
  // Null (and a log line) for a size that is not valid.
  static std::shared_ptr<KiteBannerView> initWithAdSize(KiteAdSize size);
  static std::shared_ptr<KiteBannerView> initWithAdSizeOrigin(KiteAdSize size, platform::ui::Point origin);
  explicit KiteBannerView(platform::ui::Rect frame = {});
  ~KiteBannerView() override;

  std::shared_ptr<KiteObjectPrivate> privateObject() const;

  std::string adUnitID() const;
  void setAdUnitID(std::string id);
  platform::ui::ViewController* rootViewController() const;
  void setRootViewController(platform::ui::ViewController* controller);
  KiteBannerViewDelegate* delegate() const;
  void setDelegate(KiteBannerViewDelegate* delegate);
  bool hasAutoRefreshed() const;
  std::shared_ptr<platform::ui::View> mediatedAdView() const;
  // The ad web view the ad page is shown in.
  std::shared_ptr<platform::ui::View> webView() const;

  KiteAdSize adSize() const;
  void setAdSize(KiteAdSize size) { setAdSizeAndReload(size, true); }
  void setAdSizeAndReload(KiteAdSize size, bool reload);
  void setAlphaValue(float alpha) { setAlpha(alpha == 0 ? 0.0f : 1.0f); }

  void loadRequest(const std::shared_ptr<KiteRequest>& request);

 private:
  struct Uninitialised {};
  explicit KiteBannerView(Uninitialised);
  void commonInitializer();
};
