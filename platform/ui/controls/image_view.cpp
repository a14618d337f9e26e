/*
 * Shows one shared picture stretched over the view's bounds; replacing it marks the view for
 * redisplay, and a null picture draws nothing.
 */
#include "platform/ui/controls/image_view.h"

namespace platform::ui {

ImageView::ImageView(Rect frame, std::shared_ptr<const image::Image> picture)
    : DrawnView(frame), image_(std::move(picture)) {
  setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<const image::Image> picture) {
  image_ = std::move(picture);
  setNeedsDisplay();
}

void ImageView::drawRect(cairo_t* cr, Rect) {
  if (image_) paint::image(cr, *image_, bounds());
}

}  // namespace platform::ui
