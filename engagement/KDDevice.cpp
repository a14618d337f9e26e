/*
 * Turns the machine string, system version and screen scale into the hardware figures the
 * engagement server is told about, and answers system queries from sysconf, uname and sysinfo. The
 * classify, name and version helpers are pure static functions. The shared instance lazily caches
 * their results under `mu_` on the first accessor call. It also tracks the on-screen keyboard
 * through notification observers and passes each change on to the delegate. A registered instance
 * reset clears the cache so test device profiles take effect.
 */
#include "engagement/KDDevice.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>

#include "platform/foundation/device.h"
#include "platform/runloop/clock.h"
#include "platform/ui/controls/text_field.h"

#include "engagement/Kudos.h"

namespace {

// `rfind` starting at position 0 can only match at index 0, so this is a prefix test that never
// scans the rest of the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Maps a family's major and minor numbers to a generation. For example, "iPhone1,2" gives 2 and
// "iPod4,1" gives 4 (no iPod gives 3). Any pair not listed, and any unmatched family, gives
// `kGenerationUnknown`.
int32_t generationFor(int32_t family, long major, long minor) {
  switch (family) {
    case KDDevice::FamilyiPhone:
      if (major == 1 && minor == 1) return 1;
      if (major == 1 && minor == 2) return 2;
      if (major == 2) return 3;
      if (major == 3) return 4;
      break;
    case KDDevice::FamilyiPod:
      if (major == 1) return 0;
      if (major == 2) return 1;
      if (major == 3) return 2;
      if (major == 4) return 4;
      break;
    case KDDevice::FamilyiPad:
      if (major == 1) return 0;
      if (major == 2) return 1;
      break;
  }
  return KDDevice::kGenerationUnknown;
}

// For example, "iPhone3,3" has generation 4 and minor 3, so it gets CDMA. "iPad2,2" has generation
// 1 and minor 2, so it gets GSM. Simulator and iPod always get BandNone, and every unmatched case
// gets BandUnknown.
int32_t bandFor(int32_t family, int32_t generation, long minor) {
  if (family == KDDevice::FamilySimulator || family == KDDevice::FamilyiPod) return KDDevice::BandNone;
  if (family == KDDevice::FamilyiPhone) {
    if (generation >= 1 && generation <= 3) return KDDevice::BandGSM;
    if (generation == 4) {
      if (minor == 1) return KDDevice::BandGSM;
      if (minor == 2) return KDDevice::BandVerizon;
      if (minor == 3) return KDDevice::BandCDMA;
    }
  }
  if (family == KDDevice::FamilyiPad) {
    if (generation == 0) return KDDevice::BandNone;
    if (generation == 1) {
      if (minor == 1) return KDDevice::BandNone;
      if (minor == 2) return KDDevice::BandGSM;
      if (minor == 3) return KDDevice::BandCDMA;
    }
  }
  return KDDevice::BandUnknown;
}

}  // namespace

KDDevice::Hardware KDDevice::classify(const std::string& machine) {
  Hardware h;
  // The simulator prefixes are tested first. A string matching no prefix keeps FamilyUnknown, and
  // `generationFor` then always answers unknown.
  if (startsWith(machine, "x86_64") || startsWith(machine, "i386")) h.family = FamilySimulator;
  else if (startsWith(machine, "iPhone")) h.family = FamilyiPhone;
  else if (startsWith(machine, "iPod")) h.family = FamilyiPod;
  else if (startsWith(machine, "iPad")) h.family = FamilyiPad;
  const size_t digit = machine.find_first_of("0123456789");
  // A string with no digit at all gets BandNone, not BandUnknown, unlike a digit-bearing string
  // that matches nothing.
  if (digit == std::string::npos) {
    h.generation = kGenerationUnknown;
    h.band = BandNone;
  } else {
    // The whole major number (an "iPad11,1" is no iPad 1), one separator, the minor number.
    size_t i = digit;
    long major = 0, minor = 0;
    // The 100000 cap keeps `major` from overflowing on an endless run of digits.
    while (i < machine.size() && std::isdigit(static_cast<unsigned char>(machine[i])) && major < 100000)
      major = major * 10 + (machine[i++] - '0');
    // Exactly one character is skipped, whatever it is. For "iPad11,1" this reads major 11 and
    // minor 1, so the iPad case finds no generation and answers unknown.
    if (i < machine.size()) ++i;
    while (i < machine.size() && std::isdigit(static_cast<unsigned char>(machine[i])) && minor < 100000)
      minor = minor * 10 + (machine[i++] - '0');
    h.generation = generationFor(h.family, major, minor);
    h.band = bandFor(h.family, h.generation, minor);
  }
  // Every iPhone counts as having a camera, but an iPad only at generation 1.
  h.hasCamera = h.family == FamilyiPhone || (h.family == FamilyiPad && h.generation == 1);
  return h;
}

// iPhone generations 1–5 index `names[generation - 1]`, while iPad generations 0–2 index `names`
// directly. iPod generation 3 has no name and falls to "iPod Touch ?".
std::string KDDevice::familyAndGenerationName(int32_t family, int32_t generation) {
  switch (family) {
    case FamilySimulator:
      return "Simulator";
    case FamilyiPhone: {
      static const char* names[] = {"iPhone 1", "iPhone 3G", "iPhone 3LM", "iPhone 4", "iPhone 5"};
      return generation >= 1 && generation <= 5 ? names[generation - 1] : "iPhone ?";
    }
    case FamilyiPod:
      switch (generation) {
        case 0: return "iPod Touch 1G";
        case 1: return "iPod Touch 2G";
        case 2: return "iPod Touch 3G";
        case 4: return "iPod Touch 4G";
        case 5: return "iPod Touch 5G";
        default: return "iPod Touch ?";
      }
    case FamilyiPad: {
      static const char* names[] = {"iPad 1", "iPad 2", "iPad 3"};
      return generation >= 0 && generation <= 2 ? names[generation] : "iPad ?";
    }
  }
  return "Unknown";
}

std::string KDDevice::bandNameFor(int32_t band) {
  switch (band) {
    case BandNone: return "None";
    case BandGSM: return "GSM";
    case BandCDMA: return "CDMA";
    case BandVerizon: return "Verizon";
  }
  return "Unknown";
}

// For "4.3.2", the integer loop reads 4. The fraction loop then adds 3 × 0.1 and 2 × 0.01, giving
// 4.32. A string with no leading digit, or with no "." after the leading digits, is logged but
// still parsed. For example, "5" returns 5.0.
float KDDevice::versionNumber(const std::string& version) {
  size_t i = 0;
  double value = 0;
  while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])) && value < 1e6)
    value = value * 10 + (version[i++] - '0');
  if (i == 0 || i >= version.size() || version[i] != '.')
    kudosLogDetail(__func__, __LINE__, "Error: " + std::string(__func__) + ": Cannot parse iOS version string \"" +
                                           version + "\"");
  double place = 0.1;
  for (; i < version.size(); ++i) {
    const char c = version[i];
    // Every dot is skipped, so all later parts run together as decimal places. The first other
    // non-digit ends the value: "4.3b" gives 4.3.
    if (c == '.') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value += (c - '0') * place;
    place /= 10;
  }
  return static_cast<float>(value);
}

// The instance is never deleted, because the keyboard observers hold `this`. The function-local
// mutex makes the first creation race-free.
KDDevice* KDDevice::sharedInstance() {
  static std::mutex lock;
  static KDDevice* shared = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = new KDDevice();  // lives for the process, observing the keyboard
  return shared;
}

// Both notification names route to the same handler, which tells them apart by name. `this` is
// passed as the observer token.
KDDevice::KDDevice() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {platform::ui::kKeyboardWillShowNotification, platform::ui::kKeyboardDidHideNotification})
    center.addObserver(name, nullptr, [this](const platform::Notification& n) { handleKeyboardNotification(n); },
                       this);
}

void KDDevice::setDelegate(KDDeviceDelegate* d) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = d;
}

KDDeviceDelegate* KDDevice::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_;
}

bool KDDevice::isKeyboardDisplayed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return keyboardDisplayed_;
}

bool KDDevice::isUnitySDK() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unitySDK_;
}

void KDDevice::setIsUnitySDK(bool unity) {
  std::lock_guard<std::mutex> lock(mu_);
  unitySDK_ = unity;
}

// Notifications with other names are ignored. The flag is set inside its own scope so that `mu_`
// is released before `delegate()` locks it again and the delegate is called. Because `mu_` is not
// recursive, holding it here would deadlock.
void KDDevice::handleKeyboardNotification(const platform::Notification& n) {
  const bool show = n.name == platform::ui::kKeyboardWillShowNotification;
  if (!show && n.name != platform::ui::kKeyboardDidHideNotification) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    keyboardDisplayed_ = show;
  }
  if (KDDeviceDelegate* d = delegate()) show ? d->keyboardWillShow(this) : d->keyboardDidHide(this);
}

// This must run with `mu_` held, and after its first run it returns at once until
// `resetHardwareForTesting` clears `computed_`. Retina means a scale within 0.01 of 2, so a scale
// of 3.0 gives false.
void KDDevice::computeHardware() {
  if (computed_) return;
  const platform::Device& device = platform::Device::shared();
  hardware_ = classify(device.machine());
  multitasking_ = device.isMultitaskingSupported();
  scale_ = static_cast<float>(device.screenScale());
  hasRetina_ = scale_ > 1.99f && scale_ < 2.01f;
  systemVersionNumber_ = versionNumber(device.systemVersion());
  computed_ = true;
}

void KDDevice::resetHardwareForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  computed_ = false;
}

// Each generated accessor locks `mu_` and then triggers the one-time computation before reading
// its cached field.
#define KD_HARDWARE(type, name, expr)     \
  type KDDevice::name() {                 \
    std::lock_guard<std::mutex> lock(mu_); \
    computeHardware();                    \
    return expr;                          \
  }
KD_HARDWARE(int32_t, family, hardware_.family)
KD_HARDWARE(int32_t, generation, hardware_.generation)
KD_HARDWARE(int32_t, band, hardware_.band)
KD_HARDWARE(bool, hasCamera, hardware_.hasCamera)
KD_HARDWARE(bool, hasRetina, hasRetina_)
KD_HARDWARE(bool, multitasking, multitasking_)
KD_HARDWARE(float, systemVersionNumber, systemVersionNumber_)
KD_HARDWARE(float, scale, scale_)
#undef KD_HARDWARE

std::string KDDevice::familyAndGeneration() { return familyAndGenerationName(family(), generation()); }
std::string KDDevice::bandName() { return bandNameFor(band()); }

std::string KDDevice::machine() { return platform::Device::shared().machine(); }

std::string KDDevice::modelId() { return platform::Device::shared().model(); }

// A failing `uname` gives an empty string. Otherwise the system name, release and version are
// joined with single spaces.
std::string KDDevice::kernelVersion() {
  utsname u{};
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release + " " + u.version;
}

// The phone's bus and processor clocks have no counterpart here: the query fails as an unknown name.
int32_t KDDevice::cpuFrequency() {
  kudosLogDetail(__func__, __LINE__, "Error: cpuFrequency: Could not get int32 value for hw.cpufrequency: Unknown name");
  return 0;
}

// As with `cpuFrequency`, this always logs and returns 0.
int32_t KDDevice::busFrequency() {
  kudosLogDetail(__func__, __LINE__, "Error: busFrequency: Could not get int32 value for hw.busfrequency: Unknown name");
  return 0;
}

// The multiplication is done in int64_t so a large memory size does not overflow `long`. Either
// sysconf query failing (-1) gives 0.
int64_t KDDevice::totalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

// The boot time is the current wall clock minus the uptime seconds. A failing `sysinfo` gives
// nothing.
std::optional<platform::Date> KDDevice::bootTime() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return platform::Date{platform::Clock::shared().wallSeconds() - static_cast<double>(info.uptime)};
}

// This counts currently available physical pages, with the same 0 on failure.
int64_t KDDevice::freeMemory() {
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

int64_t KDDevice::usableMemory() {
  // Every page in use or free counts: the whole of memory.
  return totalMemory();
}

#include "platform/foundation/instances.h"

namespace {
// The reset goes through `sharedInstance()`, so running it creates the device if none exists yet.
[[maybe_unused]] const bool kDeviceResets =
    platform::registerInstanceReset([] { KDDevice::sharedInstance()->resetHardwareForTesting(); });
}  // namespace
