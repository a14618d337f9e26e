/*
 * Builds one ad network entry from a dictionary in a mediation response, and describes it. An id
 * that is missing, null, or neither text nor a number rejects the entry. Credentials, adapter
 * names, allocation id and impression URLs are then read leniently, skipping values of the wrong
 * type. The adapter class is the first listed name that KiteMAdapterClass::classNamed finds. A
 * missing or outdated class leaves the entry without one, which the waterfall later skips.
 */
#include "ads/kite/mediation/KiteMAdNetworkConfig.h"

#include "ads/kite/core/kite_value_text.h"
#include "ads/kite/request/KiteRequestError.h"

namespace {

// Gives "(a, b)" for two names and "()" for none.
std::string joinedNames(const std::vector<std::string>& names) {
  std::string out = "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out + ")";
}

}  // namespace

std::shared_ptr<KiteMAdNetworkConfig> KiteMAdNetworkConfig::initWithDictionaryError(const platform::Dictionary& dict,
                                                                                    platform::Error* error) {
  auto config = std::make_shared<KiteMAdNetworkConfig>();
  const platform::Value* id = dict.find("id");
  if (!id || id->isNull()) {
    if (error)
      *error = KiteRequestError::errorWithCodeCustomMessage(
          kKiteErrorMediationDataError,
          "The AdKite Mediation response was invalid: An ad network config has no network id.");
    return nullptr;
  }
  if (id->isString()) {
    config->nid_ = id->string();
  } else if (id->isNumber() && !id->isBool()) {
    config->nid_ = kite::numberText(*id);
  } else {
    if (error)
      *error = KiteRequestError::errorWithCodeCustomMessage(
          kKiteErrorMediationDataError,
          "The AdKite Mediation response was invalid: An ad network config has an invalid network id.");
    return nullptr;
  }

  const platform::Value& data = dict.get("data");
  if (data.isDictionary())
    config->credentials_ = data.dictionary();
  else if (data.isString())
    config->credentials_ = platform::Dictionary{{"pubid", data.string()}};

  const platform::Value& adapters = dict.get("adapters");
  if (adapters.isArray())
    for (const auto& name : adapters.array())
      if (name.isString()) config->adapterList_.push_back(name.string());

  // The first name found wins; later names are not tried.
  for (const auto& name : config->adapterList_) {
    if (auto found = KiteMAdapterClass::classNamed(name)) {
      config->adapterClass_ = std::move(found);
      break;
    }
  }
  if (!config->adapterClass_) {
    if (error)
      *error = KiteRequestError::errorWithCodeCustomMessage(
          kKiteErrorMediationAdapterError,
          "Cannot find an ad network adapter with the name(s): " + joinedNames(config->adapterList_) +
              ". Remember to link all required ad network adapters and SDKs, and set -ObjC -all_load in the "
              "'Other Linker Flags' setting of your build target.");
  } else if (!config->adapterClass_->answersGetBannerWithSize || !config->adapterClass_->make) {
    if (error)
      *error = KiteRequestError::errorWithCodeCustomMessage(
          kKiteErrorMediationAdapterError, "Ad Network adapter " + joinedNames(config->adapterList_) +
                                               " implements an old API. Please update to the latest version. "
                                               "Requests to this ad network will not be made until you update.");
    config->adapterClass_.reset();
  }

  // The allocation id is kept as whatever value it holds, including null.
  if (const platform::Value* alloc = dict.find("allocation_id")) config->allocationId_ = *alloc;
  const platform::Value& imps = dict.get("imp_urls");
  if (imps.isArray()) config->impressionURLs_ = imps.array();
  return config;
}

std::optional<std::string> KiteMAdNetworkConfig::pubId() const {
  if (!credentials_) return std::nullopt;
  const platform::Value* v = credentials_->find("pubid");
  // The value is passed through kite::plainText.
  return v ? kite::plainText(*v) : std::nullopt;
}

std::string KiteMAdNetworkConfig::description() const {
  std::string data;
  if (auto pub = pubId()) {
    data = *pub;
  } else {
    data = "{";
    if (credentials_)
      for (const auto& [k, v] : *credentials_) data += k + ":" + kite::valueDescription(v) + " ";
    data += "}";
  }
  return "nid:" + nid_ + " adapter:" + (adapterClass_ ? adapterClass_->name : "(null)") + " data:" + data;
}
