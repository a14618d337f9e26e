// Credentials kept in the data folder: found again by their protection space
// only, written for the owner's eyes only, and a damaged file set aside.
#include "platform/net/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/files.h"
#include "platform/testing/sandbox.h"

using platform::net::Credential;
using platform::net::CredentialStore;
using platform::net::ProtectionSpace;

TEST(CredentialStore, EachSpaceKeepsItsOwnCredentialInAPrivateFile) {
  platform::testutil::Sandbox sandbox;
  const ProtectionSpace site{"h.test", 443, "https", std::string("peer"), false};
  EXPECT_FALSE(CredentialStore::defaultCredential(site));
  ASSERT_TRUE(CredentialStore::setDefaultCredential({"ann", "s3cret"}, site));
  ASSERT_TRUE(CredentialStore::setDefaultCredential({"ann", "newer"}, site));  // replaces
  const ProtectionSpace proxy{"p.test", 3128, "", std::nullopt, true};
  ASSERT_TRUE(CredentialStore::setDefaultCredential({"bob", "pw"}, proxy));

  EXPECT_EQ(CredentialStore::defaultCredential(site), (Credential{"ann", "newer"}));
  EXPECT_EQ(CredentialStore::defaultCredential(proxy), (Credential{"bob", "pw"}));
  // Any part of the space differing: another space.
  for (const ProtectionSpace& other : {ProtectionSpace{"h.test", 80, "https", std::string("peer"), false},
                                       ProtectionSpace{"h.test", 443, "http", std::string("peer"), false},
                                       ProtectionSpace{"h.test", 443, "https", std::nullopt, false},
                                       ProtectionSpace{"h.test", 443, "https", std::string("peer"), true},
                                       ProtectionSpace{"H.test.evil", 443, "https", std::string("peer"), false}})
    EXPECT_FALSE(CredentialStore::defaultCredential(other)) << other.host << other.port << other.protocol;

  struct stat st {};
  ASSERT_EQ(::stat(CredentialStore::path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(CredentialStore::removeCredential(site));
  EXPECT_FALSE(CredentialStore::defaultCredential(site));
  EXPECT_TRUE(CredentialStore::defaultCredential(proxy));
}

TEST(CredentialStore, ADamagedFileIsSetAsideAndTheStoreStartsAgain) {
  platform::testutil::Sandbox sandbox;
  const ProtectionSpace site{"h.test", 80, "http", std::nullopt, false};
  for (const char* text : {"not a plist", "<plist><dict><key>credentials</key><string>x</string></dict></plist>",
                           "<plist><dict><key>credentials</key><array><dict><key>host</key><string>h</string>"
                           "</dict></array></dict></plist>"}) {
    ASSERT_TRUE(platform::files::writeAtomically(CredentialStore::path(), std::string_view(text)));
    EXPECT_FALSE(CredentialStore::defaultCredential(site)) << text;
    EXPECT_EQ(*platform::files::readText(CredentialStore::path() + ".unreadable"), text);
    ASSERT_TRUE(CredentialStore::setDefaultCredential({"a", "b"}, site));
    EXPECT_EQ(CredentialStore::defaultCredential(site), (Credential{"a", "b"}));
    platform::files::removeRecursively(CredentialStore::path());
  }
}
