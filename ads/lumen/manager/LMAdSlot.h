#pragma once
// One registered slot and the download times of its ads (milliseconds since
// 1970 as the driver page recorded them; 0 for none).

#include <atomic>
#include <cstdint>

#include "ads/lumen/core/LMAdSlotDescription.h"

class LMAdSlot {
 public:
  explicit LMAdSlot(LMAdSlotDescription description) : m_slotDescription(std::move(description)) {}

  const LMAdSlotDescription& slotDescription() const { return m_slotDescription; }
  bool isDisplayed() const { return m_isDisplayed; }
  void setIsDisplayed(bool v) { m_isDisplayed = v; }
  int64_t dlTime() const { return m_dlTime; }
  void setDlTime(int64_t v) { m_dlTime = v; }
  int64_t nextAdDlTime() const { return m_nextAdDlTime; }
  void setNextAdDlTime(int64_t v) { m_nextAdDlTime = v; }
  bool isFetched() const { return m_nextAdDlTime != 0; }
  bool hasNextAdDownloaded() const { return isFetched(); }

 private:
  LMAdSlotDescription m_slotDescription;
  bool m_isDisplayed = false;
  std::atomic<int64_t> m_dlTime{0};
  std::atomic<int64_t> m_nextAdDlTime{0};
};
