#include "platform/foundation/device.h"

#include <map>
#include <random>

#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"

namespace platform {

Device& Device::shared() {
  static Device d;
  return d;
}

Device::Device() { reset(); }

void Device::reset() {
  const Settings& s = Settings::shared();
  std::lock_guard<std::mutex> lock(mu_);
  model_ = "iPhone";
  machine_ = s.get("machine", "iPhone3,1");
  systemName_ = "iPhone OS";
  systemVersion_ = s.get("system-version", "4.2");
  idiom_ = toLowerAscii(s.get("idiom", "phone")) == "pad" ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
  multitasking_ = s.getBool("multitasking", true);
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
bool Device::systemVersionAtLeast(std::string_view v) const { return compareVersions(systemVersion(), v) >= 0; }
UserInterfaceIdiom Device::userInterfaceIdiom() const {
  std::lock_guard<std::mutex> lock(mu_);
  return idiom_;
}
bool Device::isMultitaskingSupported() const {
  std::lock_guard<std::mutex> lock(mu_);
  return multitasking_;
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
  while (!a.empty() || !b.empty()) {
    long x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace {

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
  std::lock_guard<std::mutex> lock(m);
  files::fs::path file = files::libraryDir() / "install-identifier";
  if (auto it = byFolder.find(file.string()); it != byFolder.end()) return it->second;
  std::string id;
  if (auto text = files::readText(file)) {
    std::string_view t = trimBlanks(*text);
    if (looksLikeUuid(t))
      id = std::string(t);
    else
      logDiag("device", "replacing the unreadable install identifier in %s", file.c_str());
  }
  if (id.empty()) {
    id = randomUuid();
    if (!files::writeAtomically(file, id + "\n"))
      logDiag("device", "cannot keep the install identifier in %s", file.c_str());
  }
  byFolder[file.string()] = id;
  return id;
}

}  // namespace platform
