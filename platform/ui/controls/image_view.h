#pragma once
// A view that shows one picture stretched over its bounds; like the phone's
// image views it takes no touches unless told to.

#include <memory>

#include "platform/image/image.h"
#include "platform/ui/controls/drawn_view.h"

namespace platform::ui {

class ImageView : public DrawnView {
 public:
  explicit ImageView(Rect frame = {}, std::shared_ptr<const image::Image> picture = nullptr);
  const std::shared_ptr<const image::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<const image::Image> picture);
  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  std::shared_ptr<const image::Image> image_;
};

}  // namespace platform::ui
