/*
 * Holds the device profile behind a mutex. reset fills it from Settings and from the host's memory
 * size and processor clock. The getters and setters each read or replace one field under the lock.
 * setOrientation posts a change only while at least one begin call has no matching end. A separate
 * identifier for each data folder is read from or written to a file once, then served from a
 * process-wide cache.
 */
#include "platform/foundation/device.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"

namespace platform {

// A function-local static, so the profile is built on the first call and its constructor runs
// reset once.
Device& Device::shared() {
  static Device d;
  return d;
}

Device::Device() { reset(); }

namespace {

// Total memory is page count times page size. sysconf returns -1 on failure, so if either value is
// not positive the result is 0.
uint64_t machineMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

// The highest clock the kernel's frequency driver gives, else the first
// processor's "cpu MHz" line; virtual machines often have neither.
uint64_t machineCpuFrequency() {
  {
    // The driver reports kilohertz, so 3600000 becomes 3600000000 Hz.
    std::ifstream f("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    unsigned long long khz = 0;
    if (f >> khz && khz > 0) return khz * 1000;
  }
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  // Only the first 64 lines are scanned and only the first "cpu MHz" line is used. A malformed one
  // ends the search with 0 instead of trying a later processor.
  for (int n = 0; n < 64 && std::getline(f, line); ++n) {
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    try {
      const double mhz = std::stod(line.substr(colon + 1));
      // "2400.000" gives 2400000000 Hz; values outside 0 to 1e6 MHz fall through to 0.
      if (mhz > 0 && mhz < 1e6) return static_cast<uint64_t>(mhz * 1e6);
    } catch (const std::exception&) {
    }
    break;
  }
  return 0;
}

}  // namespace

void Device::reset() {
  const Settings& s = Settings::shared();
  std::lock_guard<std::mutex> lock(mu_);
  model_ = "iPhone";
  machine_ = s.get("machine", "iPhone3,1");
  systemName_ = "iPhone OS";
  systemVersion_ = s.get("system-version", "4.2");
  // Any idiom text other than "pad", in any letter case, gives Phone.
  idiom_ = toLowerAscii(s.get("idiom", "phone")) == "pad" ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
  multitasking_ = s.getBool("multitasking", true);
  // The machine does not change while the process runs.
  static const uint64_t memory = machineMemory(), frequency = machineCpuFrequency();
  // memory and frequency are statics, so a later reset restores the values first read from the
  // system, drops what the setters stored, and does not read the system again.
  physicalMemory_ = memory;
  cpuFrequency_ = frequency;
  // The observer count also goes back to zero, so notifications stop even if begins are still
  // outstanding.
  orientation_ = 1;
  orientationObservers_ = 0;
}

int Device::orientation() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Reads as unknown (0) whenever no begin is outstanding, even though orientation_ keeps the last
  // value set.
  return orientationObservers_ > 0 ? orientation_ : 0;
}

void Device::setOrientation(int orientation) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The value is stored even while unobserved, so after a begin the getter shows it without any
    // post. A post needs both a different value and an observer.
    post = orientation != orientation_ && orientationObservers_ > 0;
    orientation_ = orientation;
  }
  // Outside the lock: observers read the device.
  if (post) NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

void Device::beginGeneratingDeviceOrientationNotifications() {
  std::lock_guard<std::mutex> lock(mu_);
  ++orientationObservers_;
}

void Device::endGeneratingDeviceOrientationNotifications() {
  std::lock_guard<std::mutex> lock(mu_);
  // Extra end calls are ignored, so the count never goes negative.
  if (orientationObservers_ > 0) --orientationObservers_;
}

bool Device::isGeneratingDeviceOrientationNotifications() const {
  std::lock_guard<std::mutex> lock(mu_);
  return orientationObservers_ > 0;
}

std::string Device::model() const {
  std::lock_guard<std::mutex> lock(mu_);
  return model_;
}
std::string Device::machine() const {
  std::lock_guard<std::mutex> lock(mu_);
  return machine_;
}
std::string Device::systemName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return systemName_;
}
std::string Device::systemVersion() const {
  std::lock_guard<std::mutex> lock(mu_);
  return systemVersion_;
}
// Compares a copy taken under the lock. "4.2" against "4.10" gives -1, so the result is false.
bool Device::systemVersionAtLeast(std::string_view v) const { return compareVersions(systemVersion(), v) >= 0; }
UserInterfaceIdiom Device::userInterfaceIdiom() const {
  std::lock_guard<std::mutex> lock(mu_);
  return idiom_;
}
bool Device::isMultitaskingSupported() const {
  std::lock_guard<std::mutex> lock(mu_);
  return multitasking_;
}

uint64_t Device::physicalMemory() const {
  std::lock_guard<std::mutex> lock(mu_);
  return physicalMemory_;
}
uint64_t Device::cpuFrequency() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cpuFrequency_;
}
void Device::setPhysicalMemory(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  physicalMemory_ = bytes;
}
void Device::setCpuFrequency(uint64_t hertz) {
  std::lock_guard<std::mutex> lock(mu_);
  cpuFrequency_ = hertz;
}

void Device::setModel(std::string v) {
  std::lock_guard<std::mutex> lock(mu_);
  model_ = std::move(v);
}
void Device::setMachine(std::string v) {
  std::lock_guard<std::mutex> lock(mu_);
  machine_ = std::move(v);
}
void Device::setSystemName(std::string v) {
  std::lock_guard<std::mutex> lock(mu_);
  systemName_ = std::move(v);
}
void Device::setSystemVersion(std::string v) {
  std::lock_guard<std::mutex> lock(mu_);
  systemVersion_ = std::move(v);
}
void Device::setUserInterfaceIdiom(UserInterfaceIdiom v) {
  std::lock_guard<std::mutex> lock(mu_);
  idiom_ = v;
}
void Device::setMultitaskingSupported(bool v) {
  std::lock_guard<std::mutex> lock(mu_);
  multitasking_ = v;
}

int Device::compareVersions(std::string_view a, std::string_view b) {
  // Reads one dotted part and consumes it through its dot. Once the value reaches 100000000,
  // further digits are skipped, so long parts stop growing instead of overflowing.
  auto next = [](std::string_view& s) -> long {
    long n = 0;
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (n < 100000000) n = n * 10 + (s[i] - '0');
      ++i;
    }
    while (i < s.size() && s[i] != '.') ++i;  // "4.2b1": the tail of a part is ignored
    s.remove_prefix(i < s.size() ? i + 1 : i);
    return n;
  };
  // The shorter string yields 0 for its missing parts. "4.2" against "4.2.0" compares 4 with 4, 2
  // with 2, 0 with 0, and returns 0.
  while (!a.empty() || !b.empty()) {
    long x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace {

// Only the upper-case form that randomUuid writes passes. It needs 36 characters, hyphens at 8,
// 13, 18 and 23, and 0-9 or A-F elsewhere, so a lower-case file is replaced.
bool looksLikeUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string randomUuid() {
  std::random_device rd;
  uint8_t b[16];
  // Four 32-bit draws fill the sixteen bytes, each draw stored low byte first.
  for (int i = 0; i < 16; i += 4) {
    uint32_t r = rd();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return format("%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4],
                b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

}  // namespace

std::string Device::installIdentifier() {
  static std::mutex m;
  static std::map<std::string, std::string> byFolder;
  // The mutex covers the whole read-or-create, so concurrent first calls agree on one identifier.
  std::lock_guard<std::mutex> lock(m);
  files::fs::path file = files::libraryDir() / "install-identifier";
  // The cache is keyed by file path, so a different libraryDir gets its own identifier. Each
  // folder's file is read at most once per process.
  if (auto it = byFolder.find(file.string()); it != byFolder.end()) return it->second;
  std::string id;
  if (auto text = files::readText(file)) {
    std::string_view t = trimBlanks(*text);
    if (looksLikeUuid(t))
      id = std::string(t);
    else
      logDiag("device", "replacing the unreadable install identifier in %s", file.c_str());
  }
  // Reached both when the file is missing and when its text fails the check.
  if (id.empty()) {
    id = randomUuid();
    // A failed write is only logged. The new id is still cached, so this process keeps returning
    // it, while the next process makes another.
    if (!files::writeAtomically(file, id + "\n"))
      logDiag("device", "cannot keep the install identifier in %s", file.c_str());
  }
  byFolder[file.string()] = id;
  return id;
}

}  // namespace platform
