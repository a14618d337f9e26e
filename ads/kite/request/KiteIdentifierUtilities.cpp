#include "ads/kite/request/KiteIdentifierUtilities.h"

#include <cstdlib>

#include "ads/kite/core/KiteNumberUtilities.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_limits.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"

namespace {

KiteIdentifierUtilities*& identifierInstance() {
  static KiteIdentifierUtilities* instance = nullptr;
  return instance;
}

// What is read once belongs to one data folder and bundle: tests start afresh.
const bool kIdentifierResetRegistered = platform::registerInstanceReset([] {
  delete identifierInstance();
  identifierInstance() = nullptr;
});

}  // namespace

KiteIdentifierUtilities& KiteIdentifierUtilities::sharedInstance() {
  (void)kIdentifierResetRegistered;
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (!identifierInstance()) identifierInstance() = new KiteIdentifierUtilities;
  return *identifierInstance();
}

void KiteIdentifierUtilities::getOSMajorMinorBugFix(int* major, int* minor, int* bugFix) {
  const std::string v = platform::Device::shared().systemVersion();
  int* out[] = {major, minor, bugFix};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    if (at <= v.size()) {
      const size_t dot = v.find('.', at);
      value = std::atoi(v.substr(at, dot == std::string::npos ? std::string::npos : dot - at).c_str());
      at = dot == std::string::npos ? v.size() + 1 : dot + 1;
    }
    if (out[i]) *out[i] = value;
  }
}

bool KiteIdentifierUtilities::isOSAtLeastMajorMinorBug(int major, int minor, int bug) {
  int have[3];
  getOSMajorMinorBugFix(&have[0], &have[1], &have[2]);
  const int want[3] = {major, minor, bug};
  for (int i = 0; i < 3; ++i)
    if (have[i] != want[i]) return have[i] > want[i];
  return true;
}

platform::Dictionary KiteIdentifierUtilities::canOpenURLs(const std::vector<std::string>& urls) {
  platform::Dictionary answers;
  for (const auto& u : urls) answers.set(u, platform::Value(platform::ui::UrlOpener::shared().canOpenURL(u)));
  return answers;
}

platform::Dictionary KiteIdentifierUtilities::readITunesMetadataFileAt(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  if (std::filesystem::file_size(path, ec) > kite::limits::kMaxMetadataFileBytes) {
    KiteMacros::pubLog("Store metadata larger than kMaxMetadataFileBytes: not read.");
    return {};
  }
  const auto root = platform::plist::readFile(path, nullptr, kite::limits::kMaxMetadataFileBytes);
  if (!root || !root->isDictionary()) return {};
  return root->dictionary();
}

std::string KiteIdentifierUtilities::osVersion() const { return platform::Device::shared().systemVersion(); }
std::string KiteIdentifierUtilities::deviceModel() const { return platform::Device::shared().model(); }
std::string KiteIdentifierUtilities::deviceSubmodel() const { return platform::Device::shared().machine(); }

std::string KiteIdentifierUtilities::locale() const {
  const platform::Value langs = platform::UserDefaults::shared().objectForKey("AppleLanguages");
  if (langs.isArray() && langs.count() > 0 && langs[size_t{0}].isString())
    return platform::toLowerAscii(langs[size_t{0}].string());
  return "";
}

std::string KiteIdentifierUtilities::deviceIdentifier() const {
  auto& defaults = platform::UserDefaults::shared();
  if (auto id = defaults.stringForKey(kIdentifierKey); id && !id->empty()) return *id;
  const std::string id = platform::crypto::uuidString();
  defaults.setString(kIdentifierKey, id);
  return id;
}

bool KiteIdentifierUtilities::isOrientationLandscape() const {
  const int o = platform::ui::Application::shared().statusBarOrientation();
  return o == 3 || o == 4;
}

double KiteIdentifierUtilities::screenDensity() const { return platform::ui::Screen::scale(); }

platform::ui::Size KiteIdentifierUtilities::screenSize() const { return platform::ui::Screen::bounds().size; }

platform::Dictionary KiteIdentifierUtilities::iTunesMetadata() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!iTunesMetadata_)
    iTunesMetadata_ = readITunesMetadataFileAt(platform::files::documentsDir().parent_path() / "iTunesMetadata.plist");
  return *iTunesMetadata_;
}

std::optional<std::string> KiteIdentifierUtilities::baseSdkVersion() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!baseSdkVersion_) {
    const platform::Dictionary info = platform::Bundle::main().infoDictionary();
    const platform::Value& sdk = info.get("DTSDKName");
    if (!sdk.isString()) {
      baseSdkVersion_ = std::optional<std::string>();
    } else {
      std::string text = sdk.string();
      const platform::Value& name = info.get("DTPlatformName");
      if (name.isString() && !name.string().empty())
        for (size_t at; (at = text.find(name.string())) != std::string::npos;) text.erase(at, name.string().size());
      baseSdkVersion_ = text;
    }
  }
  return *baseSdkVersion_;
}

platform::Dictionary KiteIdentifierUtilities::parameters() {
  platform::Dictionary p;
  if (deviceModel() == "iPad" && platform::Device::shared().userInterfaceIdiom() == platform::UserInterfaceIdiom::Phone)
    p.set("ios_ipadc", platform::Value("1"));
  p.set("ios_metadata", platform::Value(iTunesMetadata()));
  if (auto sdk = baseSdkVersion()) p.set("ios_base_sdk", platform::Value(*sdk));
  const platform::Dictionary info = platform::Bundle::main().infoDictionary();
  const platform::Value& version = info.get("CFBundleVersion");
  const platform::Value& identifier = info.get("CFBundleIdentifier");
  std::string appName = version.isString() && !version.string().empty() ? version.string() + "." : "";
  appName += "iphone." + identifier.asString();
  p.set("app_name", platform::Value(appName));
  p.set("isu", platform::Value(deviceIdentifier()));
  if (auto m = deviceModel(); !m.empty()) p.set("platform", platform::Value(m));
  if (auto m = deviceSubmodel(); !m.empty()) p.set("submodel", platform::Value(m));
  if (auto l = locale(); !l.empty()) p.set("hl", platform::Value(l));
  p.set("u_audio", platform::Value(platform::format("%i", audioRoute())));
  p.set("u_so", platform::Value(isOrientationLandscape() ? "l" : "p"));
  p.set("u_sd", platform::Value(KiteNumberUtilities::stringWithFloat(static_cast<float>(screenDensity()))));
  const platform::ui::Size screen = screenSize();
  p.set("u_w", platform::Value(KiteNumberUtilities::stringWithFloat(screen.width)));
  p.set("u_h", platform::Value(KiteNumberUtilities::stringWithFloat(screen.height)));
  const platform::Dictionary books = canOpenURLs({"itms-books://", "kindle://home"});
  const int capabilities = (books.get("itms-books://").asBool() ? 1 : 0) + (books.get("kindle://home").asBool() ? 2 : 0);
  if (capabilities != 0) p.set("cap_bs", platform::Value(capabilities));
  return p;
}
