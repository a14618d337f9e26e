#pragma once
// The registered ad slots, by name, in the order they were given. (The
// bookkeeping of downloaded ads and the fetch queue come with the driver
// page that fills them.)

#include <memory>
#include <string>
#include <vector>

#include "ads/lumen/LMAdSlot.h"

class LMAdManager {
 public:
  // Throws "Lumen Initialization Failure" when two slots share a name.
  explicit LMAdManager(const std::vector<LMAdSlotDescription>& slotDescriptions);

  LMAdSlot* slotForName(const std::string& name) const;
  bool isAdFetchedForSlotNamed(const std::string& name) const;
  // The slots in registration order.
  const std::vector<std::unique_ptr<LMAdSlot>>& slots() const { return m_slots; }
  void shutdown() {}

 private:
  std::vector<std::unique_ptr<LMAdSlot>> m_slots;
};
