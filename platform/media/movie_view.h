#pragma once
// The player's picture in the view tree: black, with the current picture
// scaled to fit and centred, so it keeps its shape on any screen.

#include <memory>

#include "platform/image/image.h"
#include "platform/ui/controls/drawn_view.h"

namespace platform::media {

class MovieView : public ui::DrawnView {
 public:
  explicit MovieView(ui::Rect frame = {});
  void setPicture(std::shared_ptr<const image::Image> picture);
  const std::shared_ptr<const image::Image>& picture() const { return picture_; }
  // Pictures shown so far.
  long picturesShown() const { return shown_; }
  void drawRect(cairo_t* cr, ui::Rect rect) override;

 private:
  std::shared_ptr<const image::Image> picture_;
  long shown_ = 0;
};

}  // namespace platform::media
