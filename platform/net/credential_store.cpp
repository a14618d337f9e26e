/*
 * Keeps a list of protection spaces, each with its default credential, in a plist file under the
 * library folder. Every public call takes one process-wide mutex, reads the whole file, and writes
 * it back when changing it, so no copy is held in memory between calls. `decodeCredentialStore`
 * and `encodeCredentialStore` do only the text conversion; a file that fails to decode is renamed
 * with ".unreadable" appended, and the store starts empty.
 */
#include "platform/net/credential_store.h"

#include <mutex>

#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/value.h"

namespace platform::net {

namespace {

// Far more than any user keeps: a larger file is not ours.
constexpr size_t kMaxFileBytes = 1u << 20;
// `decodeCredentialStore` refuses a file with more entries than this, and `setDefaultCredential`
// drops the oldest entry to stay at or under it.
constexpr size_t kMaxEntries = 1000;

// Heap-allocated and never freed, so it stays valid during static destruction. It orders calls
// within this process only.
std::mutex& storeMutex() {
  static auto* m = new std::mutex();
  return *m;
}

files::fs::path storePath() { return files::libraryDir() / "Credentials" / "credentials.plist"; }

// The file's entries; a file that cannot be read is moved aside (kept for a
// person to look at) and the store starts empty.
std::vector<StoredCredential> loadLocked() {
  const auto p = storePath();
  if (!files::exists(p)) return {};
  // The file is read with `kMaxFileBytes` as the limit.
  auto text = files::readText(p, kMaxFileBytes);
  auto entries = text ? decodeCredentialStore(*text) : std::nullopt;
  // A missing file and a file that cannot be read or decoded both give an empty list, but only the
  // second case moves the file.
  if (!entries) {
    auto aside = p;
    aside += ".unreadable";
    files::move(p, aside);
    logDiag("net", "the credentials file could not be read; moved aside");
    return {};
  }
  return *entries;
}

bool saveLocked(const std::vector<StoredCredential>& entries) {
  if (!files::writePrivately(storePath(), encodeCredentialStore(entries))) {
    logDiag("net", "the credentials file could not be written");
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<StoredCredential>> decodeCredentialStore(std::string_view text) {
  auto v = plist::read(text);
  if (!v || !v->isDictionary()) return std::nullopt;
  const Value& list = v->dictionary().get("credentials");
  // The root must be a dictionary whose "credentials" key holds an array of at most 1000 items.
  if (!list.isArray() || list.array().size() > kMaxEntries) return std::nullopt;
  std::vector<StoredCredential> out;
  for (const Value& item : list.array()) {
    if (!item.isDictionary()) return std::nullopt;
    const Dictionary& d = item.dictionary();
    const Value& host = d.get("host");
    const Value& port = d.get("port");
    const Value& user = d.get("user");
    const Value& password = d.get("password");
    // Any single malformed item rejects the whole file, not just that entry.
    if (!host.isString() || !port.isInteger() || !user.isString() || !password.isString()) return std::nullopt;
    // Ports outside 0..65535 are refused, so the `int` cast below cannot truncate.
    if (port.asInt() < 0 || port.asInt() > 65535) return std::nullopt;
    StoredCredential c;
    c.space.host = host.string();
    c.space.port = static_cast<int>(port.asInt());
    // Only host, port, user and password are type-checked; protocol, realm and proxy are read
    // through the Value accessors without a check.
    c.space.protocol = d.get("protocol").asString();
    c.space.realm = d.get("realm").stringOr();
    c.space.proxy = d.get("proxy").asBool();
    c.credential = {user.string(), password.string()};
    out.push_back(std::move(c));
  }
  return out;
}

std::string encodeCredentialStore(const std::vector<StoredCredential>& entries) {
  Array list;
  for (const auto& e : entries) {
    Dictionary d;
    d.set("host", e.space.host);
    d.set("port", static_cast<long long>(e.space.port));
    d.set("protocol", e.space.protocol);
    // The "realm" key is written only when a realm is set, so an absent realm decodes back as
    // none.
    if (e.space.realm) d.set("realm", *e.space.realm);
    d.set("proxy", e.space.proxy);
    d.set("user", e.credential.user);
    d.set("password", e.credential.password);
    list.emplace_back(std::move(d));
  }
  Dictionary root;
  root.set("credentials", Value(std::move(list)));
  // Gives "" when the plist cannot be written.
  return plist::write(Value(std::move(root))).value_or("");
}

std::optional<Credential> CredentialStore::defaultCredential(const ProtectionSpace& space) {
  std::lock_guard<std::mutex> lock(storeMutex());
  // Returns the first entry whose space matches in every field, including realm and proxy.
  for (const auto& e : loadLocked())
    if (e.space == space) return e.credential;
  return std::nullopt;
}

bool CredentialStore::setDefaultCredential(const Credential& credential, const ProtectionSpace& space) {
  std::lock_guard<std::mutex> lock(storeMutex());
  auto entries = loadLocked();
  // Removing any entry for this space first keeps at most one credential per space and moves the
  // new one to the end.
  std::erase_if(entries, [&](const StoredCredential& e) { return e.space == space; });
  // At the cap the front entry, the oldest set, is dropped: with 1000 other spaces stored, the
  // first is evicted.
  if (entries.size() >= kMaxEntries) entries.erase(entries.begin());
  entries.push_back({space, credential});
  return saveLocked(entries);
}

bool CredentialStore::removeCredential(const ProtectionSpace& space) {
  std::lock_guard<std::mutex> lock(storeMutex());
  auto entries = loadLocked();
  const size_t before = entries.size();
  std::erase_if(entries, [&](const StoredCredential& e) { return e.space == space; });
  // Returns true without writing when nothing matched; otherwise the result of the save.
  return entries.size() == before || saveLocked(entries);
}

std::string CredentialStore::path() { return storePath().string(); }

}  // namespace platform::net
