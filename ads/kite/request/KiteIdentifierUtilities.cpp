/*
 * Collects device, bundle and user-defaults values for the ad request, and parameters() assembles
 * them into one dictionary. The only stored state is the device identifier, written to the user
 * defaults on first use and read back on every later call.
 */
#include "ads/kite/request/KiteIdentifierUtilities.h"

#include "ads/kite/core/KiteNumberUtilities.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"

KiteIdentifierUtilities& KiteIdentifierUtilities::sharedInstance() {
  static KiteIdentifierUtilities instance;  // holds nothing: no reset needed
  return instance;
}

std::string KiteIdentifierUtilities::osVersion() const { return platform::Device::shared().systemVersion(); }
std::string KiteIdentifierUtilities::deviceModel() const { return platform::Device::shared().model(); }
std::string KiteIdentifierUtilities::deviceSubmodel() const { return platform::Device::shared().machine(); }

std::string KiteIdentifierUtilities::locale() const {
  const platform::Value langs = platform::UserDefaults::shared().objectForKey("AppleLanguages");
  // Takes the first preferred language, lowercased, so "en-US" becomes "en-us". A missing or empty
  // list, or a non-string first entry, gives "en".
  if (langs.isArray() && langs.count() > 0 && langs[size_t{0}].isString())
    return platform::toLowerAscii(langs[size_t{0}].string());
  return "en";
}

std::string KiteIdentifierUtilities::deviceIdentifier() const {
  auto& defaults = platform::UserDefaults::shared();
  // An empty stored value counts as missing and is replaced by a new UUID.
  if (auto id = defaults.stringForKey(kIdentifierKey); id && !id->empty()) return *id;
  const std::string id = platform::crypto::uuidString();
  defaults.setString(kIdentifierKey, id);
  return id;
}

double KiteIdentifierUtilities::screenDensity() const { return platform::Device::shared().screenScale(); }

platform::Dictionary KiteIdentifierUtilities::parameters() const {
  const auto& device = platform::Device::shared();
  platform::Dictionary p;
  // Always an empty dictionary.
  p.set("ios_metadata", platform::Value(platform::Dictionary()));
  const platform::Dictionary info = platform::Bundle::main().infoDictionary();
  const platform::Value& version = info.get("CFBundleVersion");
  const platform::Value& identifier = info.get("CFBundleIdentifier");
  // A version "2.1" and identifier "app.id" give "2.1.iphone.app.id"; with no version string the
  // result is "iphone.app.id".
  std::string appName = version.isString() && !version.string().empty() ? version.string() + "." : "";
  appName += "iphone." + identifier.asString();
  p.set("app_name", platform::Value(appName));
  p.set("isu", platform::Value(deviceIdentifier()));
  // Model, submodel and language are left out when empty.
  if (auto m = deviceModel(); !m.empty()) p.set("platform", platform::Value(m));
  if (auto m = deviceSubmodel(); !m.empty()) p.set("submodel", platform::Value(m));
  if (auto l = locale(); !l.empty()) p.set("hl", platform::Value(l));
  // With the fixed audioRoute and isOrientationLandscape, these are always "1" and "p".
  p.set("u_audio", platform::Value(platform::format("%i", audioRoute())));
  p.set("u_so", platform::Value(isOrientationLandscape() ? "l" : "p"));
  // Density and screen size are sent as text from stringWithFloat.
  p.set("u_sd", platform::Value(KiteNumberUtilities::stringWithFloat(static_cast<float>(screenDensity()))));
  p.set("u_w", platform::Value(KiteNumberUtilities::stringWithFloat(static_cast<float>(device.screenWidth()))));
  p.set("u_h", platform::Value(KiteNumberUtilities::stringWithFloat(static_cast<float>(device.screenHeight()))));
  return p;
}
