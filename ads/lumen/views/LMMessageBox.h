#pragma once
// The rounded box of the full-screen ad's loading indicator: its content (an
// activity indicator, a bold title, a message) stacked from the top in a
// scrolling area inset by the corner radius, on a drawn background of a
// translucent grey-to-black gradient inside a white outline.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls/drawn_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/scroll_view.h"

class LMMessageBoxView : public platform::ui::DrawnView {
 public:
  // No box grows taller than this; taller content scrolls.
  static constexpr float kMaxHeight = 320;
  static constexpr float kStrokeWidth = 4.0f;

  explicit LMMessageBoxView(platform::ui::Rect frame);

  float cornerRadius() const { return m_cornerRadius; }
  platform::ui::ScrollView* contentView() const { return m_contentView.get(); }
  platform::ui::Size contentSize() const { return m_contentSize; }
  void setContentSize(platform::ui::Size size);

  // Stacks `view` below the content so far, centred across the box.
  void addView(std::shared_ptr<platform::ui::View> view);
  // Takes a contained view out and moves the ones below it up.
  void removeView(platform::ui::View* view);
  // Restacks every subview from the top, centred on the content's width.
  void layoutViews();
  // Sized to its content plus the corner radius around it, at most kMaxHeight tall.
  void sizeToFit();
  // The background is drawn for a box of `size` (the size it was last made for).
  void updateBackgroundLayerForSize(platform::ui::Size size);
  std::optional<platform::ui::Size> backgroundLayerSize() const { return m_bgLayerSize; }
  void drawRect(cairo_t* cr, platform::ui::Rect rect) override;

 private:
  std::optional<platform::ui::Size> m_bgLayerSize;
  float m_cornerRadius = 0;
  platform::ui::Size m_contentSize;
  std::shared_ptr<platform::ui::ScrollView> m_contentView;
};

class LMMessageBox {
 public:
  // The grow-in and fade-out of showInView and hide.
  static constexpr double kAnimationSeconds = 0.5;

  LMMessageBox();
  static std::unique_ptr<LMMessageBox> messageBox() { return std::make_unique<LMMessageBox>(); }

  LMMessageBoxView* view() const { return m_view.get(); }
  platform::ui::Label* titleView() const { return m_titleView.get(); }
  platform::ui::Label* messageView() const { return m_messageView.get(); }
  const std::string& message() const { return m_message; }
  // Replace the title (bold, two lines at most, shrinking to fit) or the
  // message (as many lines as it needs), added below the content so far.
  void setTitle(const std::string& title);
  void setMessage(const std::string& message);
  void addView(std::shared_ptr<platform::ui::View> view) { m_view->addView(std::move(view)); }
  void removeView(platform::ui::View* view) { m_view->removeView(view); }
  void setTransform(platform::ui::AffineTransform t) { m_view->setTransform(t); }
  // Sized to fit, centred in `target`, growing in from 1.25 times its size.
  void showInView(platform::ui::View& target);
  // Fades out and leaves its superview at once.
  void hide();

 private:
  std::shared_ptr<platform::ui::Label> makeLabel(const std::string& text);

  std::shared_ptr<LMMessageBoxView> m_view;
  std::shared_ptr<platform::ui::Label> m_titleView, m_messageView;
  std::string m_message;
};
