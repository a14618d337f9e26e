#pragma once
// The rounded box of the full-screen ad's loading indicator: stacked content
// (an indicator, a message) on a dark translucent background.

#include <memory>
#include <string>

#include "platform/ui/controls/label.h"
#include "platform/ui/view.h"

class LMMessageBox {
 public:
  static constexpr float kMaxHeight = 320;

  LMMessageBox();
  static std::unique_ptr<LMMessageBox> messageBox() { return std::make_unique<LMMessageBox>(); }

  platform::ui::View* view() const { return m_view.get(); }
  void setTitle(const std::string& title);
  void setMessage(const std::string& message);
  const std::string& message() const { return m_message; }
  // Stacks `view` below the content so far, centred.
  void addView(std::shared_ptr<platform::ui::View> view);
  void removeView(platform::ui::View* view);
  // Sized to its content (at most kMaxHeight tall), centred in `target`.
  void showInView(platform::ui::View& target);
  void hide();
  void sizeToFit();

 private:
  std::shared_ptr<platform::ui::View> m_view;
  std::shared_ptr<platform::ui::View> m_contentView;
  std::shared_ptr<platform::ui::Label> m_titleView, m_messageView;
  std::string m_message;
  float m_cornerRadius;
};
