#include "analytics/TallyUtil.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/ui/controls/alert_view.h"

namespace {
std::atomic<bool> gDebugLog{false};
std::atomic<bool> gShowErrorInLog{false};
std::mutex gAlertMutex;
// The alerts the agent put up; the platform keeps each alive while it is shown.
std::vector<std::weak_ptr<platform::ui::AlertView>> gAlerts;

std::vector<std::shared_ptr<platform::ui::AlertView>> alertsOnScreen() {
  std::lock_guard<std::mutex> lock(gAlertMutex);
  std::vector<std::shared_ptr<platform::ui::AlertView>> out;
  std::erase_if(gAlerts, [&](const std::weak_ptr<platform::ui::AlertView>& weak) {
    auto alert = weak.lock();
    if (!alert || !alert->isVisible()) return true;
    out.push_back(std::move(alert));
    return false;
  });
  return out;
}
}  // namespace

bool TallyUtil::isDebugLogEnabled() { return gDebugLog; }
void TallyUtil::setDebugLogEnabled(bool on) { gDebugLog = on; }
bool TallyUtil::isShowErrorInLogEnabled() { return gShowErrorInLog; }
void TallyUtil::setShowErrorInLogEnabled(bool on) { gShowErrorInLog = on; }

void TallyUtil::debugLog(const std::string& line) {
  if (gDebugLog) platform::logDiag("tally", "%s", line.c_str());
}

void TallyUtil::handleException(std::exception_ptr caught) {
  if (!caught || !gDebugLog || !gShowErrorInLog) return;
  try {
    std::rethrow_exception(caught);
  } catch (const platform::Exception& e) {
    platform::logDiag("tally", "Tally: exception %s: %s", e.name().c_str(), e.reason().c_str());
  } catch (const std::exception& e) {
    platform::logDiag("tally", "Tally: exception %s", e.what());
  } catch (...) {
    platform::logDiag("tally", "Tally: unknown exception");
  }
}

void TallyUtil::showAlert(const std::string& title, const std::string& message, const std::string& cancelButton) {
  platform::logDiag("tally", "alert [%s] %s (%s)", title.c_str(), message.c_str(), cancelButton.c_str());
  auto alert = platform::ui::AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      title, message, nullptr, cancelButton);
  alert->show();
  std::lock_guard<std::mutex> lock(gAlertMutex);
  gAlerts.push_back(alert);
}

std::vector<TallyUtil::Alert> TallyUtil::shownAlerts() {
  std::vector<Alert> out;
  for (const auto& alert : alertsOnScreen()) {
    out.push_back({alert->title().value_or(""), alert->message().value_or(""),
                   alert->buttonTitleAtIndex(alert->cancelButtonIndex()).value_or("")});
  }
  return out;
}

void TallyUtil::clearShownAlerts() {
  for (const auto& alert : alertsOnScreen()) {
    alert->dismissWithClickedButtonIndexAnimated(alert->cancelButtonIndex(), false);
  }
  std::lock_guard<std::mutex> lock(gAlertMutex);
  gAlerts.clear();
}
