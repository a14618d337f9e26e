#pragma once
// The pictures the SDK carries in its code: the in-ad browser's back and
// forward buttons (8 x 10 palette PNGs, drawn by the bundle generator), each
// decoded once per process, and the video embed page's template.

#include <memory>
#include <string>

#include "platform/image/image.h"

class LMResources {
 public:
  static std::shared_ptr<const platform::image::Image> backButton();
  static std::shared_ptr<const platform::image::Image> backButtonDisabled();
  static std::shared_ptr<const platform::image::Image> forwardButton();
  static std::shared_ptr<const platform::image::Image> forwardButtonDisabled();
  // The PNG bytes of each picture, by its name ("backButton", ...); empty for another name.
  static std::string pngBytes(const std::string& name);
};
