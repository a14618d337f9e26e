#pragma once
// The application bundle: its resource folder, resources by name and type,
// the Info dictionary and localised strings.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {

class Bundle {
 public:
  // The main bundle; its folder is set once at start (tests point it at the built bundle).
  static Bundle& main();
  static void setMainResourceDir(const std::filesystem::path& dir);

  explicit Bundle(std::filesystem::path resourceDir);
  const std::filesystem::path& resourceDir() const { return dir_; }

  // "name.type" in the resource folder (or its "<lang>.lproj"); empty when absent.
  std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
  // Info.plist's dictionary (empty when missing).
  const Dictionary& infoDictionary() const;
  std::string bundleIdentifier() const;
  // From "Localizable.strings" (or `table`.strings); a missing key answers the key itself.
  std::string localizedString(const std::string& key, const std::string& table = "Localizable") const;

 private:
  std::filesystem::path dir_;
  mutable std::optional<Dictionary> info_;
  mutable std::optional<Dictionary> strings_;
};

}  // namespace platform
