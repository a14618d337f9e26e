#include "ads/rotor/cover_button.h"

#include "platform/foundation/bundle.h"

namespace rotor {

void CoverButton::setImage(std::optional<platform::image::Image> image, std::string source) {
  image_ = std::move(image);
  source_ = std::move(source);
  setNeedsDisplay();
}

void CoverButton::sizeToFit() {
  platform::ui::Rect f = frame();
  f.size = image_ ? platform::ui::Size{static_cast<float>(image_->width), static_cast<float>(image_->height)}
                  : platform::ui::Size{};
  setFrame(f);
}

void CoverButton::sendTouchUpInside() const {
  if (action_) action_();
}

void CoverButton::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event*) {
  const platform::ui::Touch* t = touches.anyObject();
  if (!t) return;
  platform::ui::Rect b = bounds();
  if (b.contains(t->locationInView(this))) sendTouchUpInside();
}

std::optional<platform::image::Image> bundleImage(const std::string& name, const std::string& type,
                                                  std::string* source) {
  auto path = platform::Bundle::main().pathForResource(name, type);
  if (source) *source = path ? path->string() : "";
  if (!path) return std::nullopt;
  return platform::image::load(*path);
}

}  // namespace rotor
