/*
 * Keeps one process-wide statistics object. Counters and flags live in a KiteStatisticsCore under
 * short keys, and timings live in a KiteTimingManager by category; both are named "shared".
 * parameters() drains them into one ad request's dictionary, forgetting timings and flags as it
 * goes, while parametersSnapshot() reads the same values without changing them. Click handling
 * starts the click timings that the next parameters() call reports. An instance-reset hook drops
 * the shared object and lets the random generator be seeded again.
 */
#include "ads/kite/net/KiteStatistics.h"

#include <cmath>
#include <functional>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_shared.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/net/KiteNotification.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/random.h"

namespace {

// Seeding happens once per process, or once after each instance reset.
bool gSeeded = false;

const bool kStatisticsResetRegistered = platform::registerInstanceReset([] {
  KiteStatistics::releaseSharedStatistics();
  gSeeded = false;
});

// Gives the comma-joined text of an array value, or nullopt for a non-array or an empty one.
std::optional<std::string> joined(const platform::Value& list) {
  if (!list.isArray() || list.array().empty()) return std::nullopt;
  std::string s;
  for (const auto& v : list.array()) s += (s.empty() ? "" : ",") + v.asString();
  return s;
}

double nowWall() { return platform::Clock::shared().wallSeconds(); }

}  // namespace

KiteStatistics& KiteStatistics::sharedStatistics() {
  (void)kStatisticsResetRegistered;
  return kite::SharedInstance<KiteStatistics>::get();
}

void KiteStatistics::releaseSharedStatistics() { kite::SharedInstance<KiteStatistics>::release(); }

const std::vector<std::string>& KiteStatistics::allTimingNames() {
  static const std::vector<std::string> names = {"prl", "pcl", "pai", "ppcl", "pcrl", "plpl", "plpd", "ptime", "prnl"};
  return names;
}

const std::vector<std::string>& KiteStatistics::sessionTimingNames() {
  static const std::vector<std::string> names = {"ptime"};
  return names;
}

const std::vector<std::string>& KiteStatistics::sessionStatsNames() {
  static const std::vector<std::string> names = {"preqs"};
  return names;
}

void KiteStatistics::seedRandomIfNecessary() {
  if (gSeeded) return;
  gSeeded = true;
  // The seed is the hash of a fresh UUID.
  platform::random::seed(static_cast<uint32_t>(std::hash<std::string>{}(platform::crypto::uuidString())));
}

uint64_t KiteStatistics::randomUInt64() {
  // Each draw contributes only its low 32 bits, and two draws fill the 64-bit value.
  const uint64_t low = static_cast<uint32_t>(platform::random::nextLong());
  const uint64_t high = static_cast<uint32_t>(platform::random::nextLong());
  return low | (high << 32);
}

KiteStatistics::KiteStatistics()
    : statistics_(std::make_unique<KiteStatisticsCore>("shared")),
      timingMgr_(std::make_unique<KiteTimingManager>("shared")) {
  seedRandomIfNecessary();
  sessionId_ = randomUInt64();
  // preqs starts at -1, which is nonzero and so is reported; toar starts at 0.
  statistics_->setNumberForKey(platform::Value(-1), "preqs");
  statistics_->setNumberForKey(platform::Value(0), "toar");
}

platform::Dictionary KiteStatistics::parameters() {
  platform::Dictionary p;
  p.set("session_id", platform::Value(std::to_string(sessionId_)));
  // A ppcl timing is reported only alongside a pcl timing.
  if (!timingNamed("pcl")) removeTimingNamed("ppcl");

  long long sinceClick = 0;
  if (auto pcl = timingNamed("pcl")) {
    const platform::Value date = pcl->valueForKey("date");
    // This gives the milliseconds since the click, but only when the click backgrounded the app
    // (pclb) and a date was stamped: a click 2.5 s ago gives 2500. The date is then removed so it
    // does not go out among the timing's key-values below.
    if (statistics_->contains("pclb") && date.isDate())
      sinceClick = static_cast<long long>(std::fabs(nowWall() - date.date().secondsSince1970) * 1000);
    pcl->removeValueForKey("date");
  }

  // Each timing adds its elapsed milliseconds under its name, plus its own key-values such as pai
  // or pit. Every timing except ptime is removed afterwards, so it goes out once.
  for (const auto& name : allTimingNames()) {
    auto timing = timingNamed(name);
    if (!timing) continue;
    p.set(name, platform::Value(timing->elapsedMillisecondsString()));
    for (const auto& [key, value] : timing->keysAndValues()) p.set(key, value);
    if (name != "ptime") removeTimingNamed(name);
  }

  p.set("toar", platform::Value(offlineAdRequestCount()));
  // A nonzero since-click value replaces the pcl elapsed string set above.
  if (sinceClick != 0) p.set("pcl", platform::Value(sinceClick));

  for (const char* name : {"preqs", "pcbo", "aoi_timedout", "aoi_nofill", "pclb", "plpnc", "plpsnc", "pcc"}) {
    const platform::Value& v = statistics_->numberForKey(name);
    // Only nonzero counters and flags are sent; a missing or non-number key is skipped.
    if (v.isNumber() && static_cast<int>(v.asInt()) != 0) p.set(name, v);
  }

  // Flags are cleared and navigation counts zeroed after reporting, while preqs, pcc and toar are
  // kept.
  for (const char* flag : {"pcbo", "aoi_timedout", "aoi_nofill", "pclb"}) resetFlagWithParameterName(flag);
  resetPageNavigationCount();
  resetSSLPageNavigationCount();
  return p;
}

platform::Dictionary KiteStatistics::parametersSnapshot() const {
  platform::Dictionary p;
  p.set("session_id", platform::Value(std::to_string(sessionId_)));
  // Unlike parameters(), this leaves out timing key-values and the since-click value, and removes
  // nothing.
  for (const auto& name : allTimingNames())
    if (auto timing = timingNamed(name)) p.set(name, platform::Value(timing->elapsedMillisecondsString()));
  p.set("toar", platform::Value(offlineAdRequestCount()));
  for (const char* name : {"preqs", "pcbo", "aoi_timedout", "aoi_nofill", "pclb", "plpnc", "plpsnc", "pcc"}) {
    const platform::Value& v = statistics_->numberForKey(name);
    if (v.isNumber() && static_cast<int>(v.asInt()) != 0) p.set(name, v);
  }
  return p;
}

void KiteStatistics::synchronize() {
  statistics_->synchronize();
  timingMgr_->synchronize();
}

int KiteStatistics::incrementAdRequestCount() { return statistics_->addValueNumberForKey(1, "preqs"); }

int KiteStatistics::adRequestCount() const {
  return static_cast<int>(statistics_->numberForKey("preqs").asInt(0));
}

void KiteStatistics::setAdRequestCount(int count) { statistics_->setNumberForKey(platform::Value(count), "preqs"); }

void KiteStatistics::incrementOfflineAdRequestCount() { statistics_->addValueNumberForKey(1, "toar"); }

unsigned KiteStatistics::offlineAdRequestCount() const {
  const platform::Value& v = statistics_->numberForKey("toar");
  // A missing or non-number toar reads as 0.
  return v.isNumber() ? static_cast<unsigned>(v.asInt()) : 0u;
}

std::shared_ptr<KiteTiming> KiteStatistics::timingNamed(const std::string& name) const {
  return timingMgr_->timingForCategory(name);
}

void KiteStatistics::startTimingNamed(const std::string& name) {
  // Removing first means a restart begins a fresh timing instead of continuing the old one.
  timingMgr_->removeTimingForCategory(name);
  timingMgr_->addTimingWithCategory(name)->start();
}

void KiteStatistics::endTimingNamed(const std::string& name) {
  if (auto t = timingNamed(name)) t->end();
}

void KiteStatistics::removeTimingNamed(const std::string& name) { timingMgr_->removeTimingForCategory(name); }

bool KiteStatistics::isTimingClick() const {
  auto t = timingNamed("pcl");
  return t && t->isActive();
}

void KiteStatistics::setFlagWithParameterName(const std::string& name) {
  statistics_->setNumberForKey(platform::Value(1), name);
}

void KiteStatistics::resetFlagWithParameterName(const std::string& name) { statistics_->removeObjectForKey(name); }

std::optional<std::string> KiteStatistics::urlForClick(const std::optional<std::string>& url) {
  // A missing URL comes back as nullopt.
  if (!url || KiteNotification::isNotificationURL(*url) || *url == "about:blank") return url;
  incrementClickCount();
  // pcl and pcrl restart on every counted click, and ppcl ends here.
  startTimingNamed("pcl");
  startTimingNamed("pcrl");
  endTimingNamed("ppcl");

  std::optional<std::string> result = url;
  const auto parts = kite::splitURL(*url);
  const std::string suffix = kite::clickDomainSuffix();
  // Decoration applies only to hosts ending with the click domain suffix and to URLs with a
  // non-empty query. pcl exists here because it was just started.
  if (parts && !suffix.empty() && platform::hasSuffix(parts->host, suffix) && parts->query && !parts->query->empty()) {
    auto pcl = timingNamed("pcl");
    pcl->setValueForKey(platform::Value(platform::Date{nowWall()}), "date");
    const auto ai = KiteNetworkUtilities::parameterValueForKeyFromURL("ai", url);
    // A non-empty ai value is kept as pai, and the click signal is appended as a bare key:
    // "...?ai=7" with signal "s" gives "...?ai=7&s".
    if (ai && !ai->empty()) {
      pcl->setValueForKey(platform::Value(*ai), "pai");
      if (!clickSignal_.empty())
        result = KiteNetworkUtilities::appendQueryKeyValueToURL(clickSignal_, std::nullopt, result);
    }
  }
  // pcrl spans only the work done inside this method.
  endTimingNamed("pcrl");
  return result;
}

void KiteStatistics::addClickTrackingURL(const std::optional<std::string>& url) {
  if (!url) return;
  const auto parts = kite::splitURL(*url);
  if (!parts) return;
  const auto ticket = KiteNetworkUtilities::getImpressionTicketFromUrlPath(parts->path);
  auto pcl = timingNamed("pcl");
  // The ticket is kept only while a pcl timing exists; the path "/x/y/z/w" stores "y/z".
  if (ticket && pcl) pcl->setValueForKey(platform::Value(*ticket), "pit");
}

void KiteStatistics::endTimingAdapterWithExitCode(int exitCode) {
  endTimingNamed("adapter");
  auto t = timingNamed("adapter");
  // A missing adapter timing records "0".
  const std::string ms = t ? t->elapsedMillisecondsString() : "0";
  statistics_->appendValueArrayForKey(platform::Value(ms), "adapter_duration");
  // Both arrays grow by one entry per attempt. Exit codes are stored cast to unsigned, so -1 is
  // written as the largest unsigned value.
  statistics_->appendValueArrayForKey(platform::Value(std::to_string(static_cast<unsigned>(exitCode))), "adapter_exit");
}

void KiteStatistics::resetTimingAdapters() {
  statistics_->removeObjectForKey("adapter_exit");
  statistics_->removeObjectForKey("adapter_duration");
}

std::optional<std::string> KiteStatistics::adapterExitCodesParameter() const {
  return joined(statistics_->arrayForKey("adapter_exit"));
}

std::optional<std::string> KiteStatistics::adapterDurationsParameter() const {
  return joined(statistics_->arrayForKey("adapter_duration"));
}
