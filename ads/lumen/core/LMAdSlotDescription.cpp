/*
 * Builds slot descriptions and checks them as it goes. The constructor throws for a name with any
 * character outside ASCII letters and digits, or for a full-screen size on an iPad, before it
 * stores the name. The hash mixes the same name and size that equality compares.
 */
#include "ads/lumen/core/LMAdSlotDescription.h"

#include <functional>

#include "platform/foundation/device.h"
#include "platform/foundation/error.h"

LMAdSlotDescription::LMAdSlotDescription(int size, std::string name) : m_size(size) {
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      throw platform::Exception(
          "NSInvalidArgumentException",
          "Unable to create LMAdSlotDescription because name contains at least one non-alphanumeric character");
  // The name is checked first, so a bad name on an iPad reports the name error rather than the
  // iPad one.
  if (size == kFullScreenSize && platform::Device::shared().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad)
    throw platform::Exception("NSInvalidArgumentException",
                              "Unable to create iPhone Full Screen LMAdSlotDescription on an iPad");
  m_name = std::move(name);
}

uint32_t LMAdSlotDescription::hash() const {
  // The result is 31 times the name's hash, plus the size, plus 16337, all in wrapping 32-bit
  // arithmetic; two descriptions that isEqual accepts always hash alike.
  return static_cast<uint32_t>(std::hash<std::string>{}(m_name)) * 31u + static_cast<uint32_t>(m_size) + 16337u;
}
