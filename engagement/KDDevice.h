#pragma once
// What the engagement server is told about the device: the hardware family,
// generation and radio band read from the machine string, the screen, the
// system version, memory and clock figures, and whether the on-screen
// keyboard shows. Hardware values are worked out once per process.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"

class KDDevice;

class KDDeviceDelegate {
 public:
  virtual ~KDDeviceDelegate() = default;
  virtual void keyboardWillShow(KDDevice* /*device*/) {}
  virtual void keyboardDidHide(KDDevice* /*device*/) {}
};

class KDDevice {
 public:
  // Families.
  enum : int32_t { FamilySimulator = 0, FamilyiPhone = 1, FamilyiPod = 2, FamilyiPad = 3, FamilyUnknown = 4 };
  static constexpr int32_t kGenerationUnknown = 6;
  // Bands.
  enum : int32_t { BandNone = 0, BandGSM = 1, BandCDMA = 2, BandVerizon = 3, BandUnknown = 4 };

  // The classification of one machine string ("iPhone3,1").
  struct Hardware {
    int32_t family = FamilyUnknown;
    int32_t generation = kGenerationUnknown;
    int32_t band = BandNone;
    bool hasCamera = false;
  };
  static Hardware classify(const std::string& machine);
  static std::string familyAndGenerationName(int32_t family, int32_t generation);
  static std::string bandNameFor(int32_t band);
  // A version text as a number: the major number, then the later digits as
  // tenths, hundredths... ("4.3.2" is 4.32, "10.0" is 10.0). Comparisons go
  // through platform::Device::compareVersions, part by part.
  static float versionNumber(const std::string& version);

  static KDDevice* sharedInstance();

  void setDelegate(KDDeviceDelegate* d);
  KDDeviceDelegate* delegate() const;
  bool isKeyboardDisplayed() const;
  bool isUnitySDK() const;
  void setIsUnitySDK(bool unity);
  void handleKeyboardNotification(const platform::Notification& n);

  int32_t family();
  int32_t generation();
  int32_t band();
  bool hasCamera();
  bool hasRetina();
  bool multitasking();
  float systemVersionNumber();
  float scale();
  std::string familyAndGeneration();
  std::string bandName();

  // System queries; 0 or empty when unknown.
  std::string machine();
  std::string modelId();
  std::string kernelVersion();
  int32_t cpuFrequency();
  int32_t busFrequency();
  int64_t totalMemory();
  std::optional<platform::Date> bootTime();
  int64_t freeMemory();
  int64_t usableMemory();

  // Works the hardware values out again (tests change the device profile).
  void resetHardwareForTesting();

 private:
  KDDevice();
  void computeHardware();  // with mu_ held

  mutable std::mutex mu_;
  KDDeviceDelegate* delegate_ = nullptr;
  bool keyboardDisplayed_ = false;
  bool unitySDK_ = false;
  bool computed_ = false;
  Hardware hardware_;
  bool hasRetina_ = false, multitasking_ = false;
  float systemVersionNumber_ = 0, scale_ = 1;
};
