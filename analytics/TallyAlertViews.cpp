/*
 * Presents the agent's alerts as platform alert views and keeps only weak references to them.
 * onScreen and dismissAll therefore see just the alerts that are still alive and visible. The
 * mutex guards the list, while the alerts are shown and dismissed outside it. makeTallyAlertViews
 * returns a new presenter on each call.
 */
#include "analytics/TallyAlertViews.h"

#include <mutex>
#include <vector>

#include "platform/ui/controls/alert_view.h"

namespace {

class AlertViews final : public TallyUtil::AlertPresenter {
 public:
  void show(const TallyUtil::Alert& a) override {
    auto alert = platform::ui::AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        a.title, a.message, nullptr, a.cancelButton);
    // The alert is shown before it is recorded, so the lock is never held during the platform
    // call.
    alert->show();
    std::lock_guard<std::mutex> lock(mu_);
    alerts_.push_back(alert);
  }
  std::vector<TallyUtil::Alert> onScreen() override {
    std::vector<TallyUtil::Alert> out;
    for (const auto& alert : visible())
      out.push_back({alert->title().value_or(""), alert->message().value_or(""),
                     alert->buttonTitleAtIndex(alert->cancelButtonIndex()).value_or("")});
    return out;
  }
  void dismissAll() override {
    // Each alert is dismissed through its cancel button without animation, and then the whole list
    // is emptied.
    for (const auto& alert : visible()) alert->dismissWithClickedButtonIndexAnimated(alert->cancelButtonIndex(), false);
    std::lock_guard<std::mutex> lock(mu_);
    alerts_.clear();
  }

 private:
  // The platform keeps each alert alive while it is shown.
  std::vector<std::shared_ptr<platform::ui::AlertView>> visible() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::shared_ptr<platform::ui::AlertView>> out;
    // Drops entries that have expired or are no longer visible, and keeps strong references to the
    // rest. This keeps the returned alerts alive for the caller's loop even if the platform lets
    // them go meanwhile.
    std::erase_if(alerts_, [&](const std::weak_ptr<platform::ui::AlertView>& weak) {
      auto alert = weak.lock();
      if (!alert || !alert->isVisible()) return true;
      out.push_back(std::move(alert));
      return false;
    });
    return out;
  }
  std::mutex mu_;
  std::vector<std::weak_ptr<platform::ui::AlertView>> alerts_;
};

}  // namespace

std::shared_ptr<TallyUtil::AlertPresenter> makeTallyAlertViews() { return std::make_shared<AlertViews>(); }
