/*
 * Builds alerts, lays out their buttons and shows each one in a full-screen, darkened window of
 * alert level that becomes key. A file-wide list holds a shared pointer to every shown alert, so
 * an alert lives from show to dismissal even when the caller drops it. Dismissal takes it off that
 * list and hands key status back to the window that had it, if the application still lists that
 * window. Layout rebuilds every button view each time it runs, and it reruns when the title,
 * message or buttons change while the alert is visible.
 */
#include "platform/ui/controls/alert_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"

namespace platform::ui {

namespace {

constexpr float kWidth = 284;
constexpr float kMargin = 12;
constexpr float kButtonHeight = 43;
const text::Font kTitleFont{"Helvetica-Bold", 17};
const text::Font kMessageFont{"Helvetica", 15};

// Allocated once and never destroyed, so alerts still listed at exit are not destroyed during
// static teardown.
std::vector<std::shared_ptr<AlertView>>& shown() {
  static auto* alerts = new std::vector<std::shared_ptr<AlertView>>;
  return *alerts;
}

// The stored previous key window is a raw pointer; it is used only while the application still
// lists it.
bool windowAlive(Window* w) {
  const auto& all = Application::shared().windows();
  return std::find(all.begin(), all.end(), w) != all.end();
}

}  // namespace

// A cancel title is added first and so gets index 0; without one the cancel index stays -1.
std::shared_ptr<AlertView> AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
    std::optional<std::string> title, std::optional<std::string> message, AlertViewDelegate* delegate,
    std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles) {
  auto alert = std::make_shared<AlertView>();
  alert->title_ = std::move(title);
  alert->message_ = std::move(message);
  alert->delegate_ = delegate;
  if (cancelButtonTitle) alert->cancelIndex_ = alert->addButtonWithTitle(*cancelButtonTitle);
  for (const std::string& t : otherButtonTitles) alert->addButtonWithTitle(t);
  return alert;
}

// Restores the previous key window only while the alert's own window is still key; after a
// dismissal window_ is null and this does nothing.
AlertView::~AlertView() {
  if (window_ && previousKey_ && windowAlive(previousKey_) && window_->isKeyWindow()) {
    Application::shared().setKeyWindow(previousKey_);
  }
}

void AlertView::setTitle(std::optional<std::string> t) {
  title_ = std::move(t);
  if (isVisible()) layout();
}

void AlertView::setMessage(std::optional<std::string> m) {
  message_ = std::move(m);
  if (isVisible()) layout();
}

long AlertView::addButtonWithTitle(const std::string& title) {
  buttonTitles_.push_back(title);
  if (isVisible()) layout();
  return static_cast<long>(buttonTitles_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return std::nullopt;
  return buttonTitles_[static_cast<size_t>(index)];
}

// An index out of range clears the cancel button instead of being stored.
void AlertView::setCancelButtonIndex(long index) { cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1; }

// With cancel at 0 and three buttons this gives 1; with no buttons, or only the cancel button, it
// gives -1.
long AlertView::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i != cancelIndex_) return i;
  }
  return -1;
}

void AlertView::layout() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  // 284 - 2 × 12 = 260 points. A title adds one line plus 6, and a message is measured in a 260 ×
  // 400 box and adds its height plus 8.
  const float inner = kWidth - 2 * kMargin;
  float y = 16;
  if (title_ && !title_->empty()) y += text::lineHeight(kTitleFont) + 6;
  messageTop_ = y;
  messageHeight_ = 0;
  if (message_ && !message_->empty()) {
    messageHeight_ = text::measureTextInBox(*message_, kMessageFont, {inner, 400}).height;
    y += messageHeight_ + 8;
  }
  y += 6;
  // Two buttons sit side by side; otherwise they are stacked, the cancel button last.
  std::vector<long> order;
  // Non-cancel buttons come in index order. The cancel button goes first when there are exactly
  // two buttons and last otherwise. For example, cancel 0 with others 1 and 2 gives 1, 2, 0, while
  // cancel 0 with one other gives 0, 1, cancel on the left.
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i != cancelIndex_) order.push_back(i);
  }
  if (cancelIndex_ >= 0) {
    if (numberOfButtons() == 2) {
      order.insert(order.begin(), cancelIndex_);
    } else {
      order.push_back(cancelIndex_);
    }
  }
  // buttons_ is indexed by button index, not screen order, so each view is stored at its own
  // index.
  buttons_.resize(order.size());
  const bool sideBySide = order.size() == 2;
  for (size_t k = 0; k < order.size(); ++k) {
    const long index = order[k];
    auto b = std::make_shared<Button>(ButtonType::roundedRect);
    b->setTitleForState(buttonTitles_[static_cast<size_t>(index)], kControlStateNormal);
    if (sideBySide) {
      // Side by side, each button is (260 - 8) / 2 = 126 wide with an 8-point gap; stacked buttons
      // are 260 wide and y advances 51 per button.
      const float w = (inner - 8) / 2;
      b->setFrame(makeRect(kMargin + static_cast<float>(k) * (w + 8), y, w, kButtonHeight));
    } else {
      b->setFrame(makeRect(kMargin, y, inner, kButtonHeight));
      y += kButtonHeight + 8;
    }
    // A tap goes through clickButtonAtIndex with the button's own index, the same path a test
    // click takes.
    b->addTargetActionForControlEvents(
        this, [this, index](Control*) { clickButtonAtIndex(index); }, kControlEventTouchUpInside);
    addSubview(b);
    buttons_[static_cast<size_t>(index)] = b;
  }
  if (sideBySide) y += kButtonHeight + 8;
  // The height is at least 80, and the alert is centred on the 320 × 480 screen at rounded
  // coordinates.
  const float height = std::max(y + 8, 80.0f);
  const Rect screen = Screen::bounds();
  setFrame(makeRect(std::round((screen.size.width - kWidth) / 2), std::round((screen.size.height - height) / 2),
                    kWidth, height));
  setNeedsDisplay();
}

void AlertView::show() {
  if (isVisible()) return;
  // The alert must be held by a shared_ptr, as the factory's is.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  if (delegate_) delegate_->willPresentAlertView(this);
  layout();
  window_ = std::make_shared<Window>(Screen::bounds());
  window_->setWindowLevel(Window::kLevelAlert);
  window_->setBackgroundColor({0, 0, 0, 0.4f});
  window_->addSubview(self);
  // Read before makeKeyAndVisible makes the alert's window key.
  previousKey_ = Application::shared().keyWindow();
  window_->makeKeyAndVisible();
  shown().push_back(self);
  if (delegate_) delegate_->didPresentAlertView(this);
}

void AlertView::dismissWithClickedButtonIndexAnimated(long buttonIndex, bool) {
  if (!isVisible()) return;
  // Erasing the alert from the shown list may drop the last other owner, so this keeps it alive
  // through the delegate's call.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());  // until the end of this call
  if (delegate_) delegate_->alertViewWillDismissWithButtonIndex(this, buttonIndex);
  removeFromSuperview();
  // Read before the window is released, since afterwards there is no window to ask.
  const bool wasKey = window_->isKeyWindow();
  window_.reset();
  if (wasKey && previousKey_ && windowAlive(previousKey_)) Application::shared().setKeyWindow(previousKey_);
  previousKey_ = nullptr;
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(this, buttonIndex);
}

void AlertView::clickButtonAtIndex(long buttonIndex) {
  if (!isVisible() || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  // The delegate hears of the click while the alert is still visible, before dismissal begins.
  if (delegate_) delegate_->alertViewClickedButtonAtIndex(this, buttonIndex);
  dismissWithClickedButtonIndexAnimated(buttonIndex, true);
}

std::vector<AlertView*> AlertView::visibleAlerts() {
  std::vector<AlertView*> out;
  for (const auto& a : shown()) out.push_back(a.get());
  return out;
}

// The panel and border fill rect, while the title and message use the margins and positions that
// layout stored.
void AlertView::drawRect(cairo_t* cr, Rect rect) {
  paint::roundedRectPath(cr, rect, 10);
  paint::setColor(cr, {0.05f, 0.1f, 0.3f, 0.92f});
  cairo_fill_preserve(cr);
  paint::setColor(cr, {1, 1, 1, 0.8f});
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  const float inner = rect.size.width - 2 * kMargin;
  if (title_ && !title_->empty()) {
    paint::textLine(cr, *title_, kTitleFont, makeRect(kMargin, 16, inner, text::lineHeight(kTitleFont)),
                    {1, 1, 1, 1}, text::Alignment::Center);
  }
  if (message_ && !message_->empty() && messageHeight_ > 0) {
    paint::textBox(cr, *message_, kMessageFont, makeRect(kMargin, messageTop_, inner, messageHeight_), {1, 1, 1, 1},
                   text::Alignment::Center);
  }
}

}  // namespace platform::ui
