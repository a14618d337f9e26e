#pragma once
// Where a shown page sits: laid over a presenting view (which grows to the
// application frame when the page would stick out of it, and gets its frame
// and touch handling back afterwards), placed by the page's own frame
// parameters, and covered by a loading cover while its content comes. The
// SDK decides when; this does the views. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace platform::image {
struct Image;
}  // namespace platform::image

namespace webhost {

// A page's request for a frame of its own: size, alignments ("left",
// "center", "right"; "top", "center", "bottom") and offsets.
struct FrameRequest {
  std::optional<double> width, height;  // the current size where absent
  std::string horizontal, vertical;
  double horizontalOffset = 0, verticalOffset = 0;
};

struct Placement {
  platform::ui::Rect frame;
  // Flexible margins and sizes: 1 left, 2 width, 4 right, 8 top, 16 height, 32 bottom.
  int autoresizingMask = 0;
};

// The page's frame inside `bounds`, outward to whole points. `centre`, when
// it answers a point with both coordinates at 0 or more, puts the page's
// centre there instead.
Placement placePage(platform::ui::Rect bounds, platform::ui::Size current, const FrameRequest& request,
                    const std::function<std::optional<platform::ui::Point>(platform::ui::Size)>& centre = {});
// The mask of a page that fills its presenter (flexible width and height).
inline constexpr int kFullScreenMask = 18;

class PageHost {
 public:
  PageHost() = default;
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Adds `page` to `presenting`. When the page's frame is not inside the
  // presenter's bounds, the presenter first takes `applicationFrame`.
  void presentAsView(platform::ui::View& presenting, std::shared_ptr<platform::ui::View> page,
                     platform::ui::Rect applicationFrame);
  // Takes `page` off its superview and gives that view back what it had.
  void dismissAsView(platform::ui::View& page);

  // Covers `presenting` (when there is one) with a black cover of `frame`:
  // a spinning indicator, the word "loading" and a close button (drawn with
  // `closeGlyph`) that calls `onClose`. Nothing when a cover is up already.
  // The cover follows its presenter's size and its pieces stay centred.
  // With `slideInSeconds`, it comes up from its own height below, fading in
  // to `alpha`, over that time.
  void presentLoadingCover(platform::ui::View* presenting, platform::ui::Rect frame, float alpha,
                           std::function<void()> onClose, double slideInSeconds = 0,
                           std::shared_ptr<const platform::image::Image> closeGlyph = nullptr);
  void dismissLoadingCover();
  platform::ui::View* loadingCover() const { return loadingCover_.get(); }

 private:
  bool presentingInteractionEnabled_ = true;
  std::optional<platform::ui::Rect> presentingFrame_;
  std::shared_ptr<platform::ui::View> loadingCover_;
};

}  // namespace webhost
