// The report: session records, event and error records, and the envelope
// with its CRC-32 trailer.

#include <algorithm>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallyFileCache.h"
#include "analytics/TallyProtocolData.h"
#include "analytics/TallySession.h"
#include "analytics/TallyUtil.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/device.h"

using P = TallyProtocolData;

namespace {

constexpr uint16_t kFormatVersion = 22;
constexpr uint16_t kAgentVersion = 78;

}  // namespace

// Nothing to build: crc32 needs no table prepared in advance.
void TallySession::generateChecksumTable() {
  // The CRC-32 of zlib (platform crypto) has its table built in.
}

int32_t TallySession::appendSessionsDataChecksum(platform::Data& data) {
  // The CRC covers every byte already in data, header included, and is then appended as a 4-byte
  // int. The returned value equals those 4 bytes.
  const uint32_t crc = platform::crypto::crc32(data.data(), data.size());
  P::appendIntToData(static_cast<int32_t>(crc), data);
  return static_cast<int32_t>(crc);
}

int64_t TallySession::timeIntervalSinceSessionStart(platform::Date d) const {
  return P::timeIntervalFromTo(startTime_, d);
}

int64_t TallySession::sessionLength() const {
  auto end = endTime();
  // -1 means the session has no end time yet. checkSessionRecord accepts -1 as the only negative
  // length.
  return end ? timeIntervalSinceSessionStart(*end) : -1;
}

std::optional<platform::Data> TallySession::data() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  platform::Data d;
  d.reserve(256 + eventLog_.size() * 48);
  // The fields below are in the order checkSessionRecord reads them. Moving, adding or resizing
  // one makes every saved record fail that check and be set aside.
  P::appendUshortToData(static_cast<uint16_t>(std::clamp(serializationVersion_, 0, 0xFFFF)), d);
  P::appendStringToData(appVersion_, d);
  P::appendTimestampToData(startTime_, d);
  P::appendLongToData(endTime_ ? P::timeIntervalFromTo(startTime_, *endTime_) : -1, d);
  P::appendLongToData(totalPauseIntervalMillis_, d);
  P::appendStringToData(locale_, d);
  P::appendStringToData(timeZone_, d);
  P::appendBooleanToData(internetAvailable_, d);
  P::appendStringToData(userID_.value_or(""), d);
  // The location flag is always 1; checkSessionRecord refuses a record in which it is not.
  P::appendBooleanToData(true, d);
  P::appendDoubleToData(latitude_, d);
  P::appendDoubleToData(longitude_, d);
  P::appendFloatToData(accuracy_, d);
  P::appendIntToData(pageViewCount_, d);
  // Two reserved bytes, which checkSessionRecord requires to be 0.
  P::appendByteToData(0, d);
  P::appendByteToData(0, d);
  P::appendByteToData(static_cast<int8_t>(gender_), d);
  P::appendBooleanToData(age_.has_value(), d);
  if (age_) P::appendTimestampToData(*age_, d);
  // Counts never exceed what their ushort fields hold; the records follow the counts.
  const size_t names = std::min<size_t>(eventCounts_.size(), 0xFFFF);
  P::appendUshortToData(static_cast<uint16_t>(names), d);
  for (size_t i = 0; i < names; ++i) {
    const auto& [name, count] = eventCounts_.entries()[i];
    P::appendStringToData(name, d);
    // Counts are clamped into int32; checkSessionRecord still refuses any count below 1.
    P::appendIntToData(static_cast<int32_t>(std::clamp<int64_t>(count.asInt(), INT32_MIN, INT32_MAX)), d);
  }
  const size_t events = std::min<size_t>(eventLog_.size(), 0xFFFF);
  P::appendUshortToData(static_cast<uint16_t>(events), d);
  for (size_t i = 0; i < events; ++i) eventLog_[i].appendDataRelativeToSessionStart(startTime_, d);
  P::appendBooleanToData(eventLogComplete_, d);
  P::appendIntToData(totalErrorCount_, d);
  const size_t errors = std::min<size_t>(errors_.size(), 0xFFFF);
  P::appendUshortToData(static_cast<uint16_t>(errors), d);
  for (size_t i = 0; i < errors; ++i) {
    const auto& r = errors_[i];
    // A negative error id is written as 0, and larger ids are capped to fit the ushort.
    P::appendUshortToData(P::capToUshort(static_cast<uint32_t>(std::max(r.errorLogId, 0))), d);
    P::appendTimestampToData(r.time, d);
    P::appendStringToData(r.errorId, d);
    P::appendStringToData(r.message, d);
    P::appendStringToData(r.exception, d);
  }
  for (const auto* log : {&adLog_, &appDeckAdLog_}) {
    const size_t n = std::min<size_t>(log->size(), 0xFFFF);
    P::appendUshortToData(static_cast<uint16_t>(n), d);
    // Impressions are copied raw with no length, so checkSessionRecord refuses a record in which
    // either count is non-zero.
    for (size_t i = 0; i < n; ++i) d.insert(d.end(), (*log)[i].begin(), (*log)[i].end());
  }
  return d;
}

platform::Data TallySession::dataForSessions(const std::vector<TallySessionItem>& sessions) {
  // Requests all four ad kinds.
  return dataForSessions(sessions, true, true, true, true);
}

platform::Data TallySession::dataForSessions(const std::vector<TallySessionItem>& sessions, bool requestAppRingAds,
                                             bool requestVideoAds, bool requestAppDeckAds,
                                             bool requestReengageAds) {
  // One snapshot of the current session for the whole header: the main
  // thread may replace it meanwhile.
  const std::shared_ptr<TallySession> current = currentSession();
  platform::Data d;
  P::appendUshortToData(kFormatVersion, d);
  // With no ad kind requested a single 0 is written. Otherwise a 3 and two codes follow, so the
  // header length depends on the flags.
  if (!requestAppRingAds && !requestVideoAds && !requestAppDeckAds && !requestReengageAds) {
    P::appendUshortToData(0, d);
  } else {
    // Creating the file cache and the image cache here gives TallyImageCache::instance() below
    // something to return.
    auto* fileCache = TallyFileCache::createInstanceWithApiKeyAgentVersion(current ? current->apiKey() : "",
                                                                           getAgentVersion());
    TallyImageCache::createInstanceWithFileCache(fileCache);
    P::appendUshortToData(3, d);
    // Only one code is sent, chosen in the order re-engage, video, app-ring: asking for video and
    // app-ring ads gives 3.
    P::appendUshortToData(requestReengageAds ? 5 : requestVideoAds ? 3 : requestAppRingAds ? 1 : 0, d);
    P::appendUshortToData(requestAppDeckAds ? 1 : 0, d);
  }
  // With no ad kind requested, no instance may exist yet. The report then carries a 0 timestamp
  // and no ids.
  TallyImageCache* images = TallyImageCache::instance();
  P::appendLongToData(images ? images->cacheUpdateTimestamp() : 0, d);
  const std::vector<int64_t> ids = images ? images->storedIds() : std::vector<int64_t>{};
  // Ids past 0xFFFF are left out so that the count matches the entries written.
  const size_t idCount = std::min<size_t>(ids.size(), 0xFFFF);
  P::appendUshortToData(static_cast<uint16_t>(idCount), d);
  for (size_t i = 0; i < idCount; ++i) {
    P::appendByteToData(1, d);
    P::appendLongToData(ids[i], d);
  }
  P::appendUshortToData(TallyUtil::isIPad() ? 8 : 2, d);
  P::appendUshortToData(kAgentVersion, d);
  P::appendTimestampToData(tallyNow(), d);
  P::appendStringToData(current ? std::optional<std::string>(current->apiKey()) : std::nullopt, d);
  P::appendStringToData(current ? std::optional<std::string>(current->appVersion()) : std::nullopt, d);
  P::appendUshortToData(4, d);
  P::appendUshortToData(0, d);
  P::appendStringToData(phoneID(), d);
  P::appendUshortToData(2, d);
  P::appendShortDataToData(getMACBasedUID(), d);
  P::appendUshortToData(4, d);
  P::appendShortDataToData(getMACUID(), d);
  P::appendUshortToData(3, d);
  int32_t status = 0;
  // This call may write a new identifier to the pasteboard as a side effect; its status byte
  // follows the identifier.
  P::appendStringToData(getCFUUIDBasedUIDAndStatus(&status), d);
  P::appendByteToData(static_cast<int8_t>(status), d);
  // The first report of an installation stores the first-run time here.
  P::appendTimestampToData(initialTimestamp(), d);
  P::appendTimestampToData(current ? std::optional<platform::Date>(current->startTime()) : std::nullopt, d);
  const platform::Device& device = platform::Device::shared();
  const std::pair<std::string, std::string> properties[] = {
      {"device.model.1", devicePlatform()},
      {"device.os.version", device.systemVersion()},
      {"scr.width", std::to_string(static_cast<long long>(device.screenWidth()))},
      {"scr.height", std::to_string(static_cast<long long>(device.screenHeight()))},
  };
  P::appendUshortToData(4, d);
  for (const auto& [key, value] : properties) {
    P::appendStringToData(key, d);
    P::appendStringToData(value, d);
  }
  platform::Data records;
  size_t count = 0;
  for (const auto& item : sessions) {
    // Sessions past 0xFFFF are not in this report. The caller decides whether they stay saved.
    if (count == 0xFFFF) break;  // the count field holds no more; the rest wait for the next report
    if (const auto* record = std::get_if<platform::Data>(&item)) {
      // Saved records are copied as they are; they were checked when loaded.
      records.insert(records.end(), record->begin(), record->end());
      ++count;
      continue;
    }
    const auto& session = std::get<std::shared_ptr<TallySession>>(item);
    if (!session) continue;
    try {
      if (auto record = session->data()) {
        // The first record is moved rather than copied.
        if (records.empty()) records = std::move(*record);
        else records.insert(records.end(), record->begin(), record->end());
        // Count rises only for sessions that serialized, so a session that throws is left out and
        // the count still matches the bytes.
        ++count;
      }
    } catch (...) {
      TallyUtil::handleException(std::current_exception());
    }
  }
  P::appendUshortToData(static_cast<uint16_t>(count), d);
  d.insert(d.end(), records.begin(), records.end());
  // Must come last: the CRC covers everything before it.
  appendSessionsDataChecksum(d);
  return d;
}
