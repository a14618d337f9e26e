// Any bytes as the body of a mediation response: the configuration is read or
// refused with code 7, and every ping template it holds is filled with its
// values without breaking (nothing is sent).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_value_text.h"
#include "ads/kite/mediation/KiteMAdapterClass.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMUtilities.h"

namespace {

// Fills each string template in the list with the configuration's app key and its qdata (empty
// when absent), the given ids and fixed values; entries that are not strings are skipped, and an
// absent list does nothing.
void fill(const std::optional<platform::Array>& templates, const KiteMConfig& config,
          const std::optional<std::string>& networkId, const std::optional<std::string>& allocationId) {
  if (!templates) return;
  for (const auto& t : *templates) {
    if (!t.isString()) continue;
    auto url = KiteMUtilities::mediationUrlFrom(t.string(), config.appKey(), true, allocationId, networkId,
                                                config.qdata().value_or(""), "1", "2", "0,3", "12,40");
    if (url && url->find(' ') != std::string::npos) std::abort();  // values are escaped
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer runs this once per process: it registers an adapter class whose maker
  // returns no adapter, and it installs a log checker that ignores every message.
  static const bool registered = [] {
    KiteMAdapterClass c;
    c.name = "KiteMAdapterFuzz";
    c.make = [](KiteMAdNetworkConnector*) { return std::unique_ptr<KiteMAdNetworkAdapter>(); };
    KiteMAdapterClass::registerClass(c);
    KiteMacros::setLogChecker([](const std::string&) {});
    return true;
  }();
  (void)registered;
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::Error error;
  auto config =
      KiteMConfig::initWithAppKeyConfigDictErrorReturn("unit", KiteMacros::readJsonIntoDictionary(text), &error);
  if (!config) {
    // A configuration refused with any error code other than 7 aborts the run, so the fuzzer
    // reports it.
    if (error.code != 7) std::abort();
    return 0;
  }
  fill(config->impressionUrls(), *config, std::nullopt, std::nullopt);
  fill(config->clickUrls(), *config, std::nullopt, std::nullopt);
  fill(config->noFillUrls(), *config, std::nullopt, std::nullopt);
  // Each network's impression templates also get that network's id and its allocation id as plain
  // text.
  for (const auto& n : config->adNetworkConfigs())
    fill(n->impressionURLs(), *config, n->nid(), kite::plainText(n->allocationId()));
  return 0;
}
