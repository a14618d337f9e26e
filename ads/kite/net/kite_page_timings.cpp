/*
 * Starts "plpl" at the first page-load start. At the first finish it ends "plpl" and starts
 * "plpd". Later calls do nothing while the shared statistics still hold those timings.
 */
#include "ads/kite/net/kite_page_timings.h"

#include "ads/kite/net/KiteStatistics.h"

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
