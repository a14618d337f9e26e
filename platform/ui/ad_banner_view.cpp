/*
 * Keeps one process-wide banner factory behind a mutex; it can be installed, checked and called.
 */
#include "platform/ui/ad_banner_view.h"

#include <mutex>

namespace platform::ui {
namespace {

std::mutex gMutex;
AdBannerClass& bannerClass() {
  static AdBannerClass* c = new AdBannerClass();
  return *c;
}

}  // namespace

void setAdBannerClass(AdBannerClass adBannerClass) {
  std::lock_guard<std::mutex> lock(gMutex);
  bannerClass() = std::move(adBannerClass);
}

bool adBannerClassExists() {
  std::lock_guard<std::mutex> lock(gMutex);
  return static_cast<bool>(bannerClass());
}

std::shared_ptr<AdBannerView> makeAdBannerView(Rect frame) {
  AdBannerClass make;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The factory is copied under the lock and called after the lock is released.
    make = bannerClass();
  }
  return make ? make(frame) : nullptr;
}

}  // namespace platform::ui
