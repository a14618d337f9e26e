#pragma once
// Alerts: a title, a message and buttons in a window of their own above the
// application's windows (it becomes the key window while shown). Tests find
// the alerts on screen with visibleAlerts() and press a button with
// clickButtonAtIndex(), which does what a tap on that button does.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/button.h"
#include "platform/ui/window.h"

namespace platform::ui {

class AlertView;

// Optional operations; an alert never retains its delegate.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView*, long /*buttonIndex*/) {}
  virtual void willPresentAlertView(AlertView*) {}
  virtual void didPresentAlertView(AlertView*) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView*, long /*buttonIndex*/) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView*, long /*buttonIndex*/) {}
};

class AlertView : public DrawnView {
 public:
  // The cancel button, when there is one, is button 0; the others follow in order.
  static std::shared_ptr<AlertView> initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      std::optional<std::string> title, std::optional<std::string> message, AlertViewDelegate* delegate,
      std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
  AlertView() = default;
  ~AlertView() override;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t);
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> m);
  AlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AlertViewDelegate* d) { delegate_ = d; }

  long addButtonWithTitle(const std::string& title);
  long numberOfButtons() const { return static_cast<long>(buttonTitles_.size()); }
  std::optional<std::string> buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return cancelIndex_; }  // -1: none
  void setCancelButtonIndex(long index);
  long firstOtherButtonIndex() const;

  bool isVisible() const { return window_ != nullptr; }
  // Puts the alert on screen (kept alive until it is dismissed); a second show does nothing.
  void show();
  // Takes the alert away as if that button had been pressed, without telling of a click.
  void dismissWithClickedButtonIndexAnimated(long buttonIndex, bool animated);
  // What a tap on the button does: the delegate hears of the click, then the alert goes.
  // Ignored when the alert is not shown or there is no such button.
  void clickButtonAtIndex(long buttonIndex);

  // The button views while shown (in button order).
  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
  Window* alertWindow() const { return window_.get(); }

  // Alerts on screen, oldest first.
  static std::vector<AlertView*> visibleAlerts();

  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  void layout();

  std::optional<std::string> title_;
  std::optional<std::string> message_;
  AlertViewDelegate* delegate_ = nullptr;
  std::vector<std::string> buttonTitles_;
  long cancelIndex_ = -1;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Window> window_;
  Window* previousKey_ = nullptr;
  float messageTop_ = 0, messageHeight_ = 0;
};

}  // namespace platform::ui
