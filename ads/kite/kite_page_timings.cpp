/*
 * Starts the "plpl" timing on the first load, then ends it and starts "plpd" on the first finish.
 * Later calls change nothing.
 */
#include "ads/kite/kite_page_timings.h"

#include "ads/kite/KiteStatistics.h"

namespace kite {

void pageDidStartLoad() {
  auto& stats = KiteStatistics::sharedStatistics();
  if (!stats.timingNamed("plpl")) stats.startTimingNamed("plpl");
}

void pageDidFinishLoad() {
  auto& stats = KiteStatistics::sharedStatistics();
  if (!stats.timingNamed("plpd")) {
    stats.endTimingNamed("plpl");
    stats.startTimingNamed("plpd");
  }
}

}  // namespace kite
