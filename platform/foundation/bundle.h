#pragma once
// The application bundle: its resource folder, resources by name and type,
// the Info dictionary and localised strings.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

class Bundle {
 public:
  // The main bundle. Its folder is set at start (tests point it at the built
  // bundle); until then it is the "bundle-dir" setting ($BOWLING_BUNDLE_DIR), else "Resources" beside the executable.
  static Bundle& main();
  static void setMainResourceDir(const std::filesystem::path& dir);

  explicit Bundle(std::filesystem::path resourceDir);
  std::filesystem::path resourceDir() const;

  // "name.type" in the resource folder, else in "en.lproj"; nullopt when absent.
  // `type` may be empty (the name is the whole file name) and a name that
  // already ends in ".type" is found as well. Names that climb out of the
  // folder ("..", absolute paths) are refused.
  std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
  // Info.plist's dictionary (empty when missing or unreadable).
  Dictionary infoDictionary() const;
  // "CFBundleIdentifier", or "com.bowling.game" when absent.
  std::string bundleIdentifier() const;
  // From "<table>.strings" in "en.lproj" or the resource folder; a missing key answers the key itself.
  std::string localizedString(const std::string& key, const std::string& table = "Localizable") const;

  static constexpr const char* kDefaultIdentifier = "com.bowling.game";

 private:
  void reset(std::filesystem::path dir);
  mutable std::mutex mu_;
  std::filesystem::path dir_;
  mutable std::optional<Dictionary> info_;
  mutable std::map<std::string, Dictionary> tables_;
};

// The classic strings-file format: "key" = "value"; with /* */ and // comments,
// backslash escapes (\n \t \" \\ \Uxxxx) and bare-word keys or values. UTF-8
// or UTF-16 with a byte-order mark. Entries before a syntax error are kept and
// the error is reported through `error`.
Dictionary parseStringsFile(std::string_view bytes, std::string* error = nullptr);

}  // namespace platform
