/*
 * Sets the cover button's normal image and its single tap action, sizes the button to the image,
 * and loads images from the main bundle.
 */
#include "ads/rotor/cover_button.h"

#include "platform/foundation/bundle.h"

namespace rotor {

void CoverButton::setImage(std::optional<platform::image::Image> image, std::string source) {
  // An empty image clears the normal image; the source is stored either way.
  setImageForState(image ? std::make_shared<const platform::image::Image>(std::move(*image)) : nullptr,
                   platform::ui::kControlStateNormal);
  source_ = std::move(source);
}

void CoverButton::sizeToFit() {
  platform::ui::Rect f = frame();
  const auto picture = image();
  // A 320 × 50 image gives a 320 × 50 frame; without an image the size becomes 0 × 0.
  f.size = picture ? platform::ui::Size{static_cast<float>(picture->width), static_cast<float>(picture->height)}
                   : platform::ui::Size{};
  setFrame(f);
}

void CoverButton::setTouchUpInsideAction(std::function<void()> action) {
  // The old action is removed first, so there is at most one; an empty function leaves none.
  removeTargetActionForControlEvents(this, platform::ui::kControlEventTouchUpInside);
  if (action) {
    addTargetActionForControlEvents(
        this, [action = std::move(action)](platform::ui::Control*) { action(); },
        platform::ui::kControlEventTouchUpInside);
  }
}

std::optional<platform::image::Image> bundleImage(const std::string& name, const std::string& type,
                                                  std::string* source) {
  auto path = platform::Bundle::main().pathForResource(name, type);
  // The source is set before loading, so it can name a file that then fails to load.
  if (source) *source = path ? path->string() : "";
  if (!path) return std::nullopt;
  return platform::image::load(*path);
}

}  // namespace rotor
