#pragma once
// One ad network of a mediation configuration: its id, credentials, the
// adapter class found for it and its own impression URLs.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/mediation/KiteMAdapterClass.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class KiteMAdNetworkConfig {
 public:
  // Null (and code 7 in `error`) for an entry without a usable id. An entry
  // whose adapter is missing or too old comes back with no adapter class and
  // code 8 in `error`.
  static std::shared_ptr<KiteMAdNetworkConfig> initWithDictionaryError(const platform::Dictionary& dict,
                                                                       platform::Error* error);

  const std::string& nid() const { return nid_; }
  const std::optional<platform::Dictionary>& credentials() const { return credentials_; }
  const std::vector<std::string>& adapterList() const { return adapterList_; }
  const std::shared_ptr<const KiteMAdapterClass>& adapterClass() const { return adapterClass_; }
  const platform::Value& allocationId() const { return allocationId_; }
  const std::optional<platform::Array>& impressionURLs() const { return impressionURLs_; }
  // The credentials' "pubid" as text.
  std::optional<std::string> pubId() const;
  std::string description() const;

 private:
  std::string nid_;
  std::optional<platform::Dictionary> credentials_;
  std::vector<std::string> adapterList_;
  std::shared_ptr<const KiteMAdapterClass> adapterClass_;
  platform::Value allocationId_;
  std::optional<platform::Array> impressionURLs_;
};
