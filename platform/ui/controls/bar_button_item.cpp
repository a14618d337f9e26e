/*
 * Builds bar items and the button each one shows. The three factories set one kind of content: an
 * image with a style, a system item, or a caller's view. On its first call view() builds the
 * button from that content, the style, the enabled flag and width(), and later calls return that
 * same button. The button's touch-up-inside event calls tap(), and setEnabled() also reaches the
 * button once it exists.
 */
#include "platform/ui/controls/bar_button_item.h"

#include <cmath>
#include <cstdint>

#include "platform/ui/controls/drawn_view.h"

namespace platform::ui {
namespace {

constexpr float kImageItemPadding = 10;  // each side of an image
const Color kDoneBlue{0.16f, 0.36f, 0.78f, 1};

// The system's "action" glyph: a tray with an arrow leaving it, in white.
std::shared_ptr<const image::Image> actionGlyph() {
  // Drawn once, on first use, and the same image goes to every action item.
  static const auto glyph = std::make_shared<const image::Image>(paint::drawnImage(24, 24, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The tray, open at the top right.
    cairo_move_to(cr, 10, 8);
    cairo_line_to(cr, 4, 8);
    cairo_line_to(cr, 4, 21);
    cairo_line_to(cr, 19, 21);
    cairo_line_to(cr, 19, 15);
    cairo_stroke(cr);
    // The arrow, curving up and out to the right.
    cairo_move_to(cr, 9, 16);
    cairo_curve_to(cr, 9, 10, 13, 7, 18, 7);
    cairo_stroke(cr);
    cairo_move_to(cr, 22, 7);
    cairo_line_to(cr, 16, 2.5);
    cairo_line_to(cr, 16, 11.5);
    cairo_close_path(cr);
    cairo_fill(cr);
  }));
  return glyph;
}

// The done style's blue bezel, stretched over the button.
std::shared_ptr<const image::Image> doneBezel(int width, int height) {
  return std::make_shared<const image::Image>(paint::drawnImage(width, height, [width, height](cairo_t* cr) {
    // Inset by half a point so the 1-point stroke lands on whole pixels inside the image; for a 60
    // by 30 bezel the path runs from 0.5 to 59.5 across.
    const Rect r = makeRect(0.5f, 0.5f, static_cast<float>(width) - 1, static_cast<float>(height) - 1);
    paint::roundedRectPath(cr, r, 5);
    paint::setColor(cr, kDoneBlue);
    // The path is kept so the outline is stroked over the same shape.
    cairo_fill_preserve(cr);
    paint::setColor(cr, {0, 0, 0, 0.5f});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }));
}

// A copy drawn faded, for the disabled state.
std::shared_ptr<const image::Image> faded(const image::Image& picture) {
  auto copy = std::make_shared<image::Image>(picture);
  // Scaling every byte, alpha included, fades evenly only on premultiplied pixels: a premultiplied
  // (200, 100, 0, 255) becomes (70, 35, 0, 89).
  if (!copy->premultiplied) image::premultiply(*copy);
  for (auto& byte : copy->rgba) byte = static_cast<std::uint8_t>(byte * 0.35f);
  // The faded copy has partial alpha even when the source was opaque.
  copy->hasAlpha = true;
  return copy;
}

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const image::Image> picture, int style,
                                                        Action action) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->image_ = std::move(picture);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(int systemItem, Action action) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->systemItem_ = systemItem;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->customView_ = std::move(view);
  return item;
}

void BarButtonItem::setEnabled(bool on) {
  // Kept even before the button exists, so view() can apply it when it builds one.
  enabled_ = on;
  if (button_) button_->setEnabled(on);
}

std::shared_ptr<View> BarButtonItem::view() {
  if (customView_) return customView_;
  if (isFlexibleSpace()) return nullptr;
  // Built on the first call only, so style, image or width changes made afterwards do not reach
  // the button.
  if (!button_) {
    button_ = std::make_shared<Button>(ButtonType::custom);
    // The item's own image comes first, then the action glyph for the action system item; any
    // other item gets a title instead.
    const auto picture = image_ ? image_ : systemItem_ == kBarButtonSystemItemAction ? actionGlyph() : nullptr;
    if (picture) {
      button_->setImageForState(picture, kControlStateNormal);
      // Disabled items are drawn faded.
      button_->setImageForState(faded(*picture), kControlStateDisabled);
    } else {
      // Any system item but Done, refresh included, gets the second title.
      button_->setTitleForState(systemItem_ == kBarButtonSystemItemDone ? "Done" : "\u21bb", kControlStateNormal);
      button_->setTitleColorForState(Color{1, 1, 1, 1}, kControlStateNormal);
      button_->setTitleColorForState(Color{1, 1, 1, 0.4f}, kControlStateDisabled);
    }
    if (style_ == kBarButtonItemStyleDone) {
      // The bezel is sized once from width(): a done item with no width set gets a 60 by 30 bezel.
      const int w = static_cast<int>(std::lround(width())), h = 30;
      button_->setBackgroundImageForState(doneBezel(w, h), kControlStateNormal);
      button_->setFont({"Helvetica-Bold", 12});
    }
    button_->setEnabled(enabled_);
    button_->addTargetActionForControlEvents(this, [this](Control*) { tap(); }, kControlEventTouchUpInside);
  }
  return button_;
}

float BarButtonItem::width() {
  if (width_ > 0) return width_;
  if (customView_) return customView_->frame().size.width;
  if (isFlexibleSpace()) return 0;
  // Padding goes on both sides: a 24-point image gives 24 + 2 × 10 = 44.
  if (image_) return image_->pointWidth() + 2 * kImageItemPadding;
  return systemItem_ == kBarButtonSystemItemDone ? 60 : 44;
}

void BarButtonItem::tap() {
  // Custom-view items are given no action, so tapping one does nothing.
  if (enabled_ && action_) action_(*this);
}

}  // namespace platform::ui
