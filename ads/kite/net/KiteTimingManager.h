#pragma once
// Timings by category, kept in the user defaults under "kite_timing_<id>"
// (all but the session-only ones). Saved when the application enters the
// background or terminates, on synchronize, and when the manager goes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/kite/net/KiteTiming.h"

class KiteTimingManager {
 public:
  explicit KiteTimingManager(std::string identifier);
  ~KiteTimingManager();
  KiteTimingManager(const KiteTimingManager&) = delete;
  KiteTimingManager& operator=(const KiteTimingManager&) = delete;

  const std::string& identifier() const { return identifier_; }
  std::string userDefaultsKey() const;

  void loadPersistentTimings();
  void savePersistentTimings();
  void synchronize() { savePersistentTimings(); }

  // Replaces any timing of the same category; null does nothing.
  void addTiming(std::shared_ptr<KiteTiming> timing);
  std::shared_ptr<KiteTiming> addTimingWithCategory(const std::string& category);
  std::shared_ptr<KiteTiming> timingForCategory(const std::string& category) const;
  void removeTiming(const std::shared_ptr<KiteTiming>& timing);
  void removeTimingForCategory(const std::string& category);
  void removeTimingsForCategories(const std::vector<std::string>& categories);
  void removeAllTimings();

  std::vector<std::shared_ptr<KiteTiming>> timings() const;
  std::vector<std::string> categories() const;

 private:
  std::string identifier_;
  std::map<std::string, std::shared_ptr<KiteTiming>> timings_;
};
