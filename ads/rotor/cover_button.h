#pragma once
// An image button for the ad host's cover. The platform has no controls yet;
// this is the little the cover needs: an image, sizing to it, and one action on
// a tap that ends inside.

#include <functional>
#include <optional>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/view.h"

namespace rotor {

class CoverButton : public platform::ui::View {
 public:
  // The image of the normal state, with the file it came from ("" when none).
  void setImage(std::optional<platform::image::Image> image, std::string source);
  const std::optional<platform::image::Image>& image() const { return image_; }
  const std::string& imageSource() const { return source_; }
  // Makes the frame the image's size (empty without an image), origin kept.
  void sizeToFit();

  void setTouchUpInsideAction(std::function<void()> action) { action_ = std::move(action); }
  // Performs the touch-up-inside action, as a tap would.
  void sendTouchUpInside() const;

  void setAdjustsImageWhenDisabled(bool v) { adjustsWhenDisabled_ = v; }
  bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
  void setAdjustsImageWhenHighlighted(bool v) { adjustsWhenHighlighted_ = v; }
  bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }

  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;

 private:
  std::optional<platform::image::Image> image_;
  std::string source_;
  std::function<void()> action_;
  bool adjustsWhenDisabled_ = true;
  bool adjustsWhenHighlighted_ = true;
};

// A "name.type" image of the main bundle; empty when missing or unreadable.
std::optional<platform::image::Image> bundleImage(const std::string& name, const std::string& type,
                                                  std::string* source = nullptr);

}  // namespace rotor
