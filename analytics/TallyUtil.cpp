/*
 * Holds the agent's process-wide helpers: logging switches kept in atomics so any thread can read
 * them, a system version parsed once and cached, a strict decimal number reader, a handler that
 * logs caught exceptions by type, and alerts routed to a replaceable presenter. debugLog and
 * handleException read the same debug switch, so caught exceptions are logged only while debug
 * logging is on. When no presenter has been installed, alerts are kept in memory by KeptAlerts
 * until they are cleared.
 */
#include "analytics/TallyUtil.h"

#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"

namespace {
std::atomic<bool> gDebugLog{false};
std::atomic<bool> gShowErrorInLog{false};
// A value of 0 means the version has not been computed yet.
std::atomic<int32_t> gSystemVersion{0};
// Keeps the alerts it is shown until they are dismissed.
class KeptAlerts final : public TallyUtil::AlertPresenter {
 public:
  void show(const TallyUtil::Alert& alert) override {
    std::lock_guard<std::mutex> lock(mu_);
    alerts_.push_back(alert);
  }
  // Returns a copy of the kept alerts, taken under the lock, oldest first.
  std::vector<TallyUtil::Alert> onScreen() override {
    std::lock_guard<std::mutex> lock(mu_);
    return alerts_;
  }
  void dismissAll() override {
    std::lock_guard<std::mutex> lock(mu_);
    alerts_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<TallyUtil::Alert> alerts_;
};

std::mutex gPresenterMutex;
// Allocated once and never deleted.
std::shared_ptr<TallyUtil::AlertPresenter>& presenterSlot() {
  static auto* slot = new std::shared_ptr<TallyUtil::AlertPresenter>();
  return *slot;
}

// Installs a KeptAlerts on first use, or after a nullptr was set, and hands back a shared copy. A
// presenter replaced meanwhile therefore lives until the caller's call ends.
std::shared_ptr<TallyUtil::AlertPresenter> presenter() {
  std::lock_guard<std::mutex> lock(gPresenterMutex);
  if (!presenterSlot()) presenterSlot() = std::make_shared<KeptAlerts>();
  return presenterSlot();
}
}  // namespace

int32_t TallyUtil::getSystemVersionAsAnInteger() {
  // Concurrent first calls may each parse the string, but they store the same value.
  int32_t v = gSystemVersion;
  if (v != 0) return v;
  const std::string text = platform::Device::shared().systemVersion();
  int64_t parts[3] = {0, 0, 0};
  size_t start = 0;
  // Reads at most three dot-separated parts. Each goes through atoll, so text without leading
  // digits counts as 0, and each is held to 0..99999. A trailing dot leaves an empty last part,
  // which reads as 0.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    parts[i] = std::clamp<long long>(std::atoll(part.c_str()), 0, 99999);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // For example, 5.0.1 gives 5*10000 + 0*100 + 1 = 50001. The result is capped at INT32_MAX.
  v = static_cast<int32_t>(std::min<int64_t>(parts[0] * 10000 + parts[1] * 100 + parts[2], INT32_MAX));
  gSystemVersion = v;
  return v;
}

bool TallyUtil::isIPad() {
  return platform::Device::shared().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad;
}

bool TallyUtil::addSkipBackupAttributeToItemAtURL(const std::string& path) {
  // Versions below 50001 answer false without touching the file.
  if (getSystemVersionAsAnInteger() < 50001) return false;
  const uint8_t one = 1;
  return setxattr(path.c_str(), "user.com.apple.MobileBackup", &one, 1, 0) == 0;
}

void TallyUtil::resetForTesting() { gSystemVersion = 0; }

std::optional<double> TallyUtil::convertStrToNum(const std::string& text) {
  // A decimal formatter of the C locale: an optional sign, digits in groups of
  // three separated by commas (or none at all), an optional fraction.
  size_t i = 0;
  const size_t n = text.size();
  std::string plain;
  if (i < n && (text[i] == '-' || text[i] == '+')) plain.push_back(text[i++]);
  const size_t firstDigit = i;
  size_t groupDigits = 0;
  bool grouped = false;
  // For "-1,234.5" the sign is kept, 1 closes a first group of one at the comma, and 234 fills a
  // group of three. The fraction then follows, so plain becomes "-1234.5".
  while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ',')) {
    if (text[i] == ',') {
      // The first group has 1 to 3 digits, every later one exactly 3.
      if (groupDigits == 0 || groupDigits > 3 || (grouped && groupDigits != 3)) return std::nullopt;
      grouped = true;
      groupDigits = 0;
    } else {
      plain.push_back(text[i]);
      ++groupDigits;
    }
    ++i;
  }
  // Rejects a last group of other than three digits, as in "12,34".
  if (grouped && groupDigits != 3) return std::nullopt;
  const bool whole = i > firstDigit;
  bool fraction = false;
  if (i < n && text[i] == '.') {
    plain.push_back('.');
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
      plain.push_back(text[i++]);
      fraction = true;
    }
  }
  // Rejects trailing text, leading spaces, and a lone sign or dot. Both ".5" and "5." are
  // accepted.
  if (i != n || (!whole && !fraction)) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(plain.c_str(), &end);
  // Digit runs too large for a double give infinity and are rejected.
  if (end != plain.c_str() + plain.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool TallyUtil::isDebugLogEnabled() { return gDebugLog; }
void TallyUtil::setDebugLogEnabled(bool on) { gDebugLog = on; }
bool TallyUtil::isShowErrorInLogEnabled() { return gShowErrorInLog; }
void TallyUtil::setShowErrorInLogEnabled(bool on) { gShowErrorInLog = on; }

void TallyUtil::debugLog(const std::string& line) {
  if (gDebugLog) platform::logDiag("tally", "%s", line.c_str());
}

void TallyUtil::handleException(std::exception_ptr caught) {
  // Does nothing for an empty pointer, or while either switch is off.
  if (!caught || !gDebugLog || !gShowErrorInLog) return;
  try {
    // Rethrows the exception to sort it by type. The clauses are tried in order, so a type that
    // matches more than one is logged by the first.
    std::rethrow_exception(caught);
  } catch (const platform::Exception& e) {
    platform::logDiag("tally", "Tally: Caught Exception in Tally Analytics Code");
    platform::logDiag("tally", "Tally: -----------------------------------------");
    platform::logDiag("tally", "Tally: Name:%s Reason:%s", e.name().c_str(), e.reason().c_str());
  } catch (const platform::Error& e) {
    platform::logDiag("tally", "Tally: Caught Error in Tally Analytics Code");
    platform::logDiag("tally", "Tally: -----------------------------------------");
    platform::logDiag("tally", "Tally: Code:%ld Domain:%s", e.code, e.domain.c_str());
    platform::logDiag("tally", "Tally: %s", e.localizedDescription().c_str());
  } catch (const std::exception& e) {
    platform::logDiag("tally", "Tally: Caught Error in Tally Analytics Code");
    platform::logDiag("tally", "Tally: %s", e.what());
  } catch (...) {
    platform::logDiag("tally", "Tally: Caught Error in Tally Analytics Code");
    platform::logDiag("tally", "Tally: (unknown object)");
  }
}

void TallyUtil::showAlert(const std::string& title, const std::string& message, const std::string& cancelButton) {
  // The alert is logged whether or not debug logging is on.
  platform::logDiag("tally", "alert [%s] %s (%s)", title.c_str(), message.c_str(), cancelButton.c_str());
  presenter()->show(Alert{title, message, cancelButton});
}

std::vector<TallyUtil::Alert> TallyUtil::shownAlerts() { return presenter()->onScreen(); }

void TallyUtil::clearShownAlerts() { presenter()->dismissAll(); }

void TallyUtil::setAlertPresenter(std::shared_ptr<AlertPresenter> p) {
  std::lock_guard<std::mutex> lock(gPresenterMutex);
  // A nullptr here makes the next presenter() call install a new, empty KeptAlerts.
  presenterSlot() = std::move(p);
}
