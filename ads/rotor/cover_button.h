#pragma once
// The image button of the ad host's cover: a custom platform button whose
// normal image comes from a bundle file, sized to its image, with one action
// for a tap that ends inside.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/controls/button.h"

namespace rotor {

class CoverButton : public platform::ui::Button {
 public:
  CoverButton() : platform::ui::Button(platform::ui::ButtonType::custom) {}

  // The image of the normal state, with the file it came from ("" when none).
  void setImage(std::optional<platform::image::Image> image, std::string source);
  std::shared_ptr<const platform::image::Image> image() const {
    return imageForState(platform::ui::kControlStateNormal);
  }
  const std::string& imageSource() const { return source_; }
  // Makes the frame the image's size (empty without an image), origin kept.
  void sizeToFit();

  // Replaces the touch-up-inside action.
  void setTouchUpInsideAction(std::function<void()> action);
  // Performs the touch-up-inside action, as a tap would.
  void sendTouchUpInside() { sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside); }

  void setAdjustsImageWhenDisabled(bool v) { adjustsWhenDisabled_ = v; }
  bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
  void setAdjustsImageWhenHighlighted(bool v) { adjustsWhenHighlighted_ = v; }
  bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }

 private:
  std::string source_;
  bool adjustsWhenDisabled_ = true;
  bool adjustsWhenHighlighted_ = true;
};

// A "name.type" image of the main bundle; empty when missing or unreadable.
std::optional<platform::image::Image> bundleImage(const std::string& name, const std::string& type,
                                                  std::string* source = nullptr);

}  // namespace rotor
