#include "analytics/TallyUtil.h"

#include <atomic>

#include "platform/foundation/error.h"
#include "platform/foundation/log.h"

namespace {
std::atomic<bool> gDebugLog{false};
std::atomic<bool> gShowErrorInLog{false};
std::mutex gAlertMutex;
std::vector<TallyUtil::Alert> gAlerts;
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
  std::lock_guard<std::mutex> lock(gAlertMutex);
  gAlerts.push_back({title, message, cancelButton});
}

std::vector<TallyUtil::Alert> TallyUtil::shownAlerts() {
  std::lock_guard<std::mutex> lock(gAlertMutex);
  return gAlerts;
}

void TallyUtil::clearShownAlerts() {
  std::lock_guard<std::mutex> lock(gAlertMutex);
  gAlerts.clear();
}
