#pragma once
// The pictures the SDK carries inside itself (browser arrows, the close
// button), as Base64 text of PNG files; each is decoded once per process.

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/image/image.h"

class KiteIntrinsicImages {
 public:
  static KiteIntrinsicImages& sharedInstance();

  // 27 x 27 (54 x 54 on a double-density screen).
  std::shared_ptr<const platform::image::Image> browserBackButton();
  std::shared_ptr<const platform::image::Image> browserForwardButton();
  // 25 x 25 (50 x 50).
  std::shared_ptr<const platform::image::Image> closeButton();

  double screenDensity() const;
  const char* chooseImageOrDoubleDensityImage(const char* single, const char* doubled) const;
  static std::shared_ptr<const platform::image::Image> createImageFromEncoding(const std::string& text);

  // Tests play a screen of another density (0: the device's).
  void setScreenDensityForTesting(double density) { densityForTesting_ = density; }

 private:
  enum class Slot { back, forward, close };
  std::shared_ptr<const platform::image::Image> cached(Slot slot, const char* single, const char* doubled);

  std::mutex mu_;
  std::array<std::shared_ptr<const platform::image::Image>, 6> images_;
  double densityForTesting_ = 0;
};
