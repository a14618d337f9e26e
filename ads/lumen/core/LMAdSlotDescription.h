#pragma once
// One ad placement the host registers: a size code (`LMAdSize`, 2 marks a
// full-screen slot) and a name of letters and digits.

#include <cstdint>
#include <string>

class LMAdSlotDescription {
 public:
  static constexpr int kFullScreenSize = 2;

  // Throws NSInvalidArgumentException for a name with anything but ASCII
  // letters and digits, or for a full-screen slot on an iPad.
  LMAdSlotDescription(int size, std::string name);
  static LMAdSlotDescription descriptionWithSizeName(int size, std::string name) {
    return LMAdSlotDescription(size, std::move(name));
  }

  int size() const { return m_size; }
  const std::string& name() const { return m_name; }
  bool isEqual(const LMAdSlotDescription& other) const { return m_name == other.m_name && m_size == other.m_size; }
  bool operator==(const LMAdSlotDescription& other) const { return isEqual(other); }
  uint32_t hash() const;

 private:
  int m_size;
  std::string m_name;
};
