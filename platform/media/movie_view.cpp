/*
 * Draws the current picture scaled to fit and centred in a black, clipped view; setPicture swaps
 * the picture and asks for a redraw.
 */
#include "platform/media/movie_view.h"

#include <algorithm>

namespace platform::media {

MovieView::MovieView(ui::Rect frame) : DrawnView(frame) {
  setBackgroundColor({0, 0, 0, 1});
  setClipsToBounds(true);
}

void MovieView::setPicture(std::shared_ptr<const image::Image> picture) {
  picture_ = std::move(picture);
  // Only non-null pictures are counted; a null one clears the view but still redraws.
  if (picture_) ++shown_;
  setNeedsDisplay();
}

void MovieView::drawRect(cairo_t* cr, ui::Rect) {
  if (!picture_ || picture_->width <= 0 || picture_->height <= 0) return;
  const ui::Rect b = bounds();
  // For bounds 320 x 480 and a 240 x 160 picture, scale is min(1.33, 3) = 1.33, giving 320 x 213.3
  // placed 133.3 down.
  const float scale = std::min(b.size.width / picture_->width, b.size.height / picture_->height);
  const float w = picture_->width * scale, h = picture_->height * scale;
  ui::paint::image(cr, *picture_, ui::makeRect((b.size.width - w) / 2, (b.size.height - h) / 2, w, h));
}

}  // namespace platform::media
