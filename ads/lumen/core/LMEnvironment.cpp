/*
 * Answers process and device questions from static state. The session start is taken once, under a
 * mutex, on the first call, and it is cleared through a reset hook that is registered with the
 * platform's instance resets. Folders derive from the caches folder: the base path, then LM, then
 * Content. The device identifier is the lower-case SHA-1 hex of the install identifier.
 */
#include "ads/lumen/core/LMEnvironment.h"

#include <cmath>
#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/device.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace fs = std::filesystem;

namespace {

std::mutex gLumenSessionMutex;
std::optional<int64_t> gLumenSessionStart;

// This runs at static initialization and registers the reset, so a platform-wide instance reset
// also starts a new session.
[[maybe_unused]] const bool kLumenSessionResets =
    platform::registerInstanceReset([] { LMEnvironment::resetSessionForTesting(); });

}  // namespace

int64_t LMEnvironment::sessionStart() {
  std::lock_guard<std::mutex> lock(gLumenSessionMutex);
  if (!gLumenSessionStart)
    gLumenSessionStart = static_cast<int64_t>(std::floor(platform::Clock::shared().wallSeconds() * 1000.0));
  return *gLumenSessionStart;
}

void LMEnvironment::resetSessionForTesting() {
  std::lock_guard<std::mutex> lock(gLumenSessionMutex);
  gLumenSessionStart.reset();
}

fs::path LMEnvironment::localFileBasePath() { return platform::files::cachesDir(); }

std::string LMEnvironment::localFileBaseURL() {
  // The cache path is percent-encoded, so blanks and similar characters in it give a valid file
  // URL that ends in "/".
  return "file://" + platform::percentEncode(localFileBasePath().string(), platform::kUrlLegal) + "/";
}

fs::path LMEnvironment::lmBaseDir() { return localFileBasePath() / "LM"; }

fs::path LMEnvironment::lmContentDir() { return lmBaseDir() / "Content"; }

std::optional<std::string> LMEnvironment::sha1HashedID(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return stringFromHashedData(platform::crypto::sha1(*text));
}

std::string LMEnvironment::stringFromHashedData(const platform::Data& data) { return platform::crypto::toHex(data); }

// SHA-1 gives 20 bytes, so the identifier is always 40 hex characters.
std::string LMEnvironment::deviceUID() { return *sha1HashedID(platform::Device::installIdentifier()); }

std::string LMEnvironment::deviceName() {
  const auto& device = platform::Device::shared();
  std::string name = device.model() + " - " + device.systemVersion();
  // For example, model "iPhone Simulator" and version "6.1" give "iPhone Simulator - 6.1", which
  // becomes "iPhoneSimulator-6.1".
  std::erase(name, ' ');
  return name;
}
