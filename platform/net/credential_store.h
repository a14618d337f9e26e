#pragma once
// Credentials kept between runs, in place of a system keychain: one file in
// the data folder ("Library/Credentials/credentials.plist"), readable by the
// owner only (mode 0600). Each entry is the default credential of a
// protection space: host, port, protocol (or a proxy) and realm.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

struct ProtectionSpace {
  std::string host;
  int port = 0;
  std::string protocol;  // "http", "https"; for a proxy the URL's scheme or ""
  std::optional<std::string> realm;
  bool proxy = false;
  bool operator==(const ProtectionSpace&) const = default;
};

struct Credential {
  std::string user, password;
  bool operator==(const Credential&) const = default;
};

struct StoredCredential {
  ProtectionSpace space;
  Credential credential;
};

class CredentialStore {
 public:
  // The file is read for every question (it is small), so there is no state
  // to reset between tests beyond the data folder.
  static std::optional<Credential> defaultCredential(const ProtectionSpace& space);
  static bool setDefaultCredential(const Credential& credential, const ProtectionSpace& space);
  static bool removeCredential(const ProtectionSpace& space);
  static std::string path();
};

// The entries of the store's file; nothing when it is not a store.
std::optional<std::vector<StoredCredential>> decodeCredentialStore(std::string_view text);
std::string encodeCredentialStore(const std::vector<StoredCredential>& entries);

}  // namespace platform::net
