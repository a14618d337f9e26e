#pragma once
// A row of segments, each with a title or a picture, one of which may be
// selected; a tap on an enabled segment selects it and sends value-changed.
// A momentary control shows the tap only while the finger is down and keeps
// no selection. The bar style is the small dark kind that sits in bars,
// tinted by the tint colour.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/control.h"

namespace platform::ui {

enum SegmentedControlStyle : int {
  kSegmentedControlStylePlain = 0,
  kSegmentedControlStyleBordered = 1,
  kSegmentedControlStyleBar = 2,
};

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;

  explicit SegmentedControl(Rect frame = {});

  int numberOfSegments() const { return static_cast<int>(segments_.size()); }
  // Appends a segment (the index is clamped to the end).
  void insertSegmentWithImageAtIndex(std::shared_ptr<const image::Image> picture, int index);
  void insertSegmentWithTitleAtIndex(std::string title, int index);
  void setImageForSegmentAtIndex(std::shared_ptr<const image::Image> picture, int index);
  std::shared_ptr<const image::Image> imageForSegmentAtIndex(int index) const;
  std::optional<std::string> titleForSegmentAtIndex(int index) const;
  void setEnabledForSegmentAtIndex(bool enabled, int index);
  bool isEnabledForSegmentAtIndex(int index) const;
  // 0 shares the control's width among the segments that have none.
  void setWidthForSegmentAtIndex(float width, int index);
  float widthForSegmentAtIndex(int index) const;
  // The segment's area in the control's bounds.
  Rect rectForSegmentAtIndex(int index) const;

  int selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(int index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool on) { momentary_ = on; }
  int segmentedControlStyle() const { return style_; }
  void setSegmentedControlStyle(int style);
  Color tintColor() const { return tint_; }
  void setTintColor(Color c);
  // The segment under the finger while it is down (momentary highlight).
  int highlightedSegmentIndex() const { return pressed_; }

  // As a tap on the segment: selects it and sends value-changed when it is enabled.
  void tapSegmentAtIndex(int index);

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  struct Segment {
    std::shared_ptr<const image::Image> image;
    std::optional<std::string> title;
    bool enabled = true;
    float width = 0;
  };
  int segmentAt(Point p) const;
  bool valid(int index) const { return index >= 0 && index < numberOfSegments(); }

  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
  int pressed_ = kNoSegment;
  bool momentary_ = false;
  int style_ = kSegmentedControlStylePlain;
  Color tint_{0.5f, 0.5f, 0.5f, 1};
};

}  // namespace platform::ui
