// Any reply of the configuration server through the configuration parser
// (both formats), with adapters registered for every network type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ads/rotor/AdRotorConfig.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/rotor_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    AdRotorSetLogSink([](const std::string&) {});
    for (int type = 1; type <= 19; ++type) {
      AdRotorAdNetworkRegistry::sharedRegistry().registerClass(AdRotorAdapterClass{type, "Fuzz", nullptr});
    }
    return true;
  }();
  (void)ready;
  AdRotorConfig config("fuzz", nullptr);
  platform::Error error;
  if (config.parseConfigError(platform::Data(data, data + size), &error)) {
    // A configuration that is kept names a bounded number of networks to try.
    if (config.adNetworkConfigs().size() > rotor::limits::kMaxRations) std::abort();
    if (!config.adsAreOff() && config.adNetworkConfigs().empty()) std::abort();
    for (const auto& r : config.adNetworkConfigs()) (void)r->description();
    (void)config.description();
  }
  return 0;
}
