#pragma once
// The device profile the application sees: a 320 x 480 iPhone at scale 1.
// Everything is settable so tests (and the command line, through Settings:
// "system-version", "idiom", "multitasking", "machine") can pick a profile.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

enum class UserInterfaceIdiom { Phone, Pad };

class Device {
 public:
  // The shared profile; its starting values come from Settings.
  static Device& shared();
  Device();

  std::string model() const;        // "iPhone"
  std::string machine() const;      // the hardware string, "iPhone3,1"
  std::string systemName() const;   // "iPhone OS"
  std::string systemVersion() const;  // "4.2"
  // Dotted numeric comparison: "4.2" is at least "4", "3.2" and "4.2.0", not "4.10".
  bool systemVersionAtLeast(std::string_view version) const;
  UserInterfaceIdiom userInterfaceIdiom() const;
  double screenWidth() const { return 320; }   // points
  double screenHeight() const { return 480; }  // points
  double screenScale() const { return 1; }
  bool isMultitaskingSupported() const;
  // The machine's memory in bytes and its processor's clock in hertz, read
  // from the system (the clock is 0 where the system does not say).
  uint64_t physicalMemory() const;
  uint64_t cpuFrequency() const;

  void setModel(std::string v);
  void setMachine(std::string v);
  void setSystemName(std::string v);
  void setSystemVersion(std::string v);
  void setUserInterfaceIdiom(UserInterfaceIdiom v);
  void setMultitaskingSupported(bool v);
  void setPhysicalMemory(uint64_t bytes);
  void setCpuFrequency(uint64_t hertz);
  // The way the device is held, with the phone's values: 0 unknown, 1 portrait,
  // 2 upside down, 3 landscape left, 4 landscape right, 5 face up, 6 face
  // down. Read as unknown unless orientation notifications are on; while they
  // are, a change is posted as kDeviceOrientationDidChangeNotification on the
  // default centre (sender the device).
  int orientation() const;
  void setOrientation(int orientation);
  // Nested: notifications stay on until each begin has had its end.
  void beginGeneratingDeviceOrientationNotifications();
  void endGeneratingDeviceOrientationNotifications();
  bool isGeneratingDeviceOrientationNotifications() const;

  // Back to the starting values.
  void reset();

  // A random UUID ("XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX", upper case) made on
  // first use and kept in the data folder, so it survives restarts; no
  // hardware identifier goes into it. Each data folder has its own.
  static std::string installIdentifier();

  // -1, 0, 1 for dotted numeric versions ("4.2" < "4.10"; missing parts are 0).
  static int compareVersions(std::string_view a, std::string_view b);

 private:
  mutable std::mutex mu_;
  std::string model_, machine_, systemName_, systemVersion_;
  UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
  bool multitasking_ = true;
  uint64_t physicalMemory_ = 0, cpuFrequency_ = 0;
  int orientation_ = 1;
  int orientationObservers_ = 0;
};

inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

}  // namespace platform
