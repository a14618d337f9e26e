/*
 * Lays out and shows pages over a presenting view. placePage turns a page's frame request into a
 * frame and an autoresizing mask. presentAsView and dismissAsView are used as a pair: they share
 * the saved frame and touch setting of the presenter, so a dismissal restores what the latest
 * presentation changed. The loading cover is a single view that stays up until
 * dismissLoadingCover. Presenting the cover again while it is up does nothing.
 */
#include "webhost/page_host.h"

#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"

namespace webhost {

using platform::ui::makeRect;
using platform::ui::Rect;

// Each alignment makes the opposite margin flexible so the page stays pinned: right gives 1, left
// gives 4, bottom gives 8 and top gives 32. Centre alignment makes neither margin flexible, and
// any unrecognised string is treated as left or top. Example: bounds 0,0 320x480 with width 100,
// "right" and offset 10 gives x = 320 - 10 - 100 = 210 and mask 1.
Placement placePage(Rect B, platform::ui::Size current, const FrameRequest& r,
                    const std::function<std::optional<platform::ui::Point>(platform::ui::Size)>& centre) {
  const double width = r.width.value_or(current.width);
  const double height = r.height.value_or(current.height);
  const double hOffset = r.horizontalOffset, vOffset = r.verticalOffset;
  int mask = 0;
  double x, y;
  if (r.horizontal == "right") {
    x = B.minX() + B.size.width - hOffset - width;
    mask |= 1;
  } else if (r.horizontal == "center") {
    x = B.minX() + (B.size.width - width) / 2 + hOffset;
  } else {
    x = B.minX() + hOffset;
    mask |= 4;
  }
  if (r.vertical == "bottom") {
    y = B.minY() + B.size.height - vOffset - height;
    mask |= 8;
  } else if (r.vertical == "center") {
    y = B.minY() + (B.size.height - height) / 2 + vOffset;
  } else {
    y = B.minY() + vOffset;
    mask |= 32;
  }
  // Width is flexible only when the page spans the whole bounds with no offset. For example, width
  // 320 in bounds 320 wide with "left" alignment gives mask 4|2 = 6.
  if (B.size.width <= width && hOffset == 0) mask |= 2;
  if (B.size.height <= height && vOffset == 0) mask |= 16;
  // A centre point replaces both alignment results but leaves the mask as computed. A negative
  // coordinate on either axis makes the whole point ignored.
  if (centre) {
    auto c = centre({static_cast<float>(width), static_cast<float>(height)});
    if (c && c->x >= 0 && c->y >= 0) {
      x = c->x - width / 2;
      y = c->y - height / 2;
    }
  }
  // The frame is rounded outward. Example: x 10.4 with width 100 gives x0 = 10 and x1 =
  // ceil(110.4) = 111, so the width becomes 101 and is never smaller than the request.
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double x1 = std::ceil(x + width), y1 = std::ceil(y + height);
  return {makeRect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                   static_cast<float>(y1 - y0)),
          mask};
}

void PageHost::presentAsView(platform::ui::View& presenting, std::shared_ptr<platform::ui::View> page,
                             Rect applicationFrame) {
  // Cleared so that a presentation which did not resize the presenter does not restore a frame
  // saved by an earlier one.
  presentingFrame_.reset();
  const Rect bounds = presenting.bounds();
  const Rect frame = page->frame();
  // The edges are inclusive, so a page exactly the size of the bounds counts as inside.
  const bool containsFrame = frame.minX() >= bounds.minX() && frame.minY() >= bounds.minY() &&
                             frame.maxX() <= bounds.maxX() && frame.maxY() <= bounds.maxY();
  if (!containsFrame) {
    presentingFrame_ = presenting.frame();
    presenting.setFrame(applicationFrame);
  }
  // The presenter's own setting is saved and then forced on, because a view that ignores touches
  // would keep them from reaching the page it now carries.
  presentingInteractionEnabled_ = presenting.isUserInteractionEnabled();
  presenting.setUserInteractionEnabled(true);
  presenting.addSubview(std::move(page));
}

void PageHost::dismissAsView(platform::ui::View& page) {
  platform::ui::View* superview = page.superview();
  page.removeFromSuperview();
  // With no superview there is nothing to restore, and the saved state is left for the next
  // dismissal.
  if (!superview) return;
  superview->setUserInteractionEnabled(presentingInteractionEnabled_);
  // A saved frame with zero width or height is never restored.
  if (presentingFrame_ && presentingFrame_->size.width > 0 && presentingFrame_->size.height > 0)
    superview->setFrame(*presentingFrame_);
}

void PageHost::presentLoadingCover(platform::ui::View* presenting, Rect frame, float alpha,
                                   std::function<void()> onClose, double slideInSeconds,
                                   std::shared_ptr<const platform::image::Image> closeGlyph) {
  // Only one cover exists at a time; a second call leaves the first cover's frame, alpha and
  // onClose unchanged.
  if (loadingCover_) return;
  using platform::ui::kAutoresizingFlexibleBottomMargin;
  using platform::ui::kAutoresizingFlexibleLeftMargin;
  using platform::ui::kAutoresizingFlexibleRightMargin;
  using platform::ui::kAutoresizingFlexibleTopMargin;
  // Each piece keeps its place in the middle as the cover turns or resizes.
  constexpr unsigned kFloating = kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                                 kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin;
  loadingCover_ = std::make_shared<platform::ui::View>(frame);
  loadingCover_->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  loadingCover_->setBackgroundColor(platform::ui::Color{0, 0, 0, 1});
  const float W = frame.size.width, H = frame.size.height;
  auto indicator = std::make_shared<platform::ui::ActivityIndicatorView>(0);
  {
    auto f = indicator->frame();
    // The indicator is centred using its own default size.
    indicator->setFrame(makeRect((W - f.size.width) / 2, (H - f.size.height) / 2, f.size.width, f.size.height));
  }
  indicator->setAutoresizingMask(kFloating);
  indicator->startAnimating();
  loadingCover_->addSubview(indicator);
  auto label = std::make_shared<platform::ui::Label>();
  label->setTextAlignment(platform::text::Alignment::Center);
  label->setTextColor(platform::ui::Color{1, 1, 1, 1});
  label->setBackgroundColor(platform::ui::Color::clear());
  label->setAutoresizingMask(kFloating);
  label->setFont({"Helvetica", 18});
  label->setText("loading");
  label->sizeToFit();
  const auto size = label->frame().size;
  // The label's centre sits below the cover's centre by the indicator's height plus 5 points.
  label->setFrame(makeRect((W - size.width) / 2, (H - size.height) / 2 + indicator->frame().size.height + 5,
                           size.width, size.height));
  loadingCover_->addSubview(label);
  auto close = platform::ui::Button::buttonWithType(platform::ui::ButtonType::custom);
  // The close button is 24 points square, with its right edge 8 points from the cover's right edge
  // and its top 28 points down.
  close->setFrame(makeRect(W - 32, 28, 24, 24));
  close->setAutoresizingMask(kFloating);
  close->setBackgroundImageForState(std::move(closeGlyph), platform::ui::kControlStateNormal);
  // onClose is moved into the action, and an empty function is allowed and does nothing when
  // tapped.
  close->addTargetActionForControlEvents(
      this, [onClose = std::move(onClose)](platform::ui::Control*) {
        if (onClose) onClose();
      },
      platform::ui::kControlEventTouchUpInside);
  loadingCover_->addSubview(close);
  // Written as !(x > 0) so that zero, negative and NaN durations all show the cover at once
  // without animating.
  if (!(slideInSeconds > 0)) {
    loadingCover_->setAlpha(alpha);
    if (presenting) presenting->addSubview(loadingCover_);
    return;
  }
  loadingCover_->setAlpha(0);
  // The cover starts one full height below its final frame and slides up into place.
  loadingCover_->setFrame(makeRect(frame.origin.x, frame.origin.y + frame.size.height, frame.size.width, frame.size.height));
  if (presenting) presenting->addSubview(loadingCover_);
  auto cover = loadingCover_;
  platform::ui::animateWithDuration(slideInSeconds, [&] {
    cover->setAlpha(alpha);
    cover->setFrame(frame);
  });
}

// Does nothing when no cover is up; once the cover is dismissed, a new one can be presented.
void PageHost::dismissLoadingCover() {
  if (!loadingCover_) return;
  loadingCover_->removeFromSuperview();
  loadingCover_.reset();
}

}  // namespace webhost
