/*
 * Keeps one slot per description, in the given order, and finds slots by name with a linear scan;
 * an unknown name gives null and reads as not fetched.
 */
#include "ads/lumen/LMAdManager.h"

#include "platform/foundation/error.h"

LMAdManager::LMAdManager(const std::vector<LMAdSlotDescription>& slotDescriptions) {
  for (const auto& description : slotDescriptions) {
    // Checked before pushing, so the second slot of a repeated name throws.
    if (slotForName(description.name()))
      throw platform::Exception("Lumen Initialization Failure", "All given slot names must be unique.");
    m_slots.push_back(std::make_unique<LMAdSlot>(description));
  }
}

LMAdSlot* LMAdManager::slotForName(const std::string& name) const {
  for (const auto& slot : m_slots)
    if (slot->slotDescription().name() == name) return slot.get();
  return nullptr;
}

bool LMAdManager::isAdFetchedForSlotNamed(const std::string& name) const {
  const LMAdSlot* slot = slotForName(name);
  return slot && slot->isFetched();
}
