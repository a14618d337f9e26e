// Any reply of the house-ad server through the reader of ad descriptions.
#include <cstddef>
#include <cstdint>

#include "ads/rotor/AdRotorAdapterCustom.h"
#include "ads/rotor/AdRotorError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    AdRotorSetLogSink([](const std::string&) {});
    return true;
  }();
  (void)ready;
  AdRotorCustomAdInfo info;
  platform::Error error;
  if (AdRotorParseCustomAdInfo(platform::Data(data, data + size), info, &error)) {
    // What the adapter builds from it.
    AdRotorCustomAdView view(nullptr, info.text, info.redirectURL, info.clickMetricsURL, info.adType, info.launchType,
                             info.animType, std::nullopt, std::nullopt);
    (void)view.subviews().size();
  } else {
    (void)error.localizedDescription();
  }
  return 0;
}
