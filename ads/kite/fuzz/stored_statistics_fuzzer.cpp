// The statistics and timings AdKite keeps in the user defaults, as a later
// session finds them (a file of the device's, written by any earlier version):
// the input up to its first NUL is the property list stored for the
// statistics, the rest the one stored for the timings. Both are loaded,
// counted on, turned into an ad request's parameters and a click URL, saved
// and loaded again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  platform::testutil::Sandbox sandbox;
  auto& defaults = platform::UserDefaults::shared();
  if (auto stats = platform::plist::read(std::string_view(input).substr(0, nul)))
    defaults.setObject("kite_stats_shared", std::move(*stats));
  if (nul != std::string::npos)
    if (auto timings = platform::plist::read(std::string_view(input).substr(nul + 1)))
      defaults.setObject("kite_timing_shared", std::move(*timings));
  for (int session = 0; session < 2; ++session) {
    auto& stats = KiteStatistics::sharedStatistics();
    stats.incrementAdRequestCount();
    stats.incrementOfflineAdRequestCount();
    stats.incrementClickCount();
    stats.incrementPageNavigationCount();
    stats.startTimingNamed("pcl");
    stats.setClickBackgroundedApp();
    sandbox.clock().advance(1.5);
    stats.endTimingNamed("pcl");
    (void)stats.urlForClick(std::string("http://click.test/c?x=1"));
    (void)stats.parameters();
    stats.synchronize();
    KiteStatistics::releaseSharedStatistics();
  }
  return 0;
}
