#include "ads/kite/script/KiteAdURLStash.h"

#include <map>
#include <mutex>

#include "ads/kite/core/kite_url.h"
#include "platform/foundation/instances.h"

namespace {

struct Entry {
  KiteWebView* view;
  KiteMRAIDKind kind;
};

struct Stash {
  std::mutex mu;
  std::map<std::string, Entry> entries;
  std::map<const KiteWebView*, KiteMRAIDKind> kinds;
};

Stash& stash() {
  // Created once and never deleted, so it stays usable through the end of the process.
  static Stash* s = new Stash;
  return *s;
}

const bool kStashResetRegistered = platform::registerInstanceReset([] { KiteAdURLStash::resetForTesting(); });

}  // namespace

std::optional<std::string> KiteAdURLStash::canonicalURLForURL(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  const auto parts = kite::splitURL(*url);
  // A null URL, one that cannot be split, or one with no host is its own key, unchanged.
  if (!parts || parts->host.empty()) return url;
  // An explicit port: the URL as it stands.
  const size_t start = url->find("//") + 2;
  const size_t end = url->find_first_of("/?#", start);
  const std::string authority = url->substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Userinfo before the last '@' is skipped, so the colon in "u:p@h" is not taken for a port.
  const std::string hostPort = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
  // A colon is only sought after the last ']', so the colons of an IPv6 literal such as "[::1]" do
  // not count as a port.
  if (hostPort.find(':', hostPort.rfind(']') == std::string::npos ? 0 : hostPort.rfind(']')) != std::string::npos)
    return url;
  // Only the authority's host gets the port (a host name repeated in the path
  // or query stays as it is).
  std::string out = url->substr(0, start) + authority + ":80" +
                    (end == std::string::npos ? std::string() : url->substr(end));
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

void KiteAdURLStash::addForView(const std::optional<std::string>& url, KiteWebView* view) {
  (void)kStashResetRegistered;
  const auto key = canonicalURLForURL(url);
  if (!key) return;
  std::lock_guard<std::mutex> lock(stash().mu);
  auto k = stash().kinds.find(view);
  // Adding a URL again replaces its entry: the key belongs to the last view added under it.
  stash().entries[*key] = Entry{view, k == stash().kinds.end() ? KiteMRAIDKind::expandedBanner : k->second};
}

void KiteAdURLStash::remove(const std::optional<std::string>& url) {
  const auto key = canonicalURLForURL(url);
  if (!key) return;
  std::lock_guard<std::mutex> lock(stash().mu);
  stash().entries.erase(*key);
}

KiteWebView* KiteAdURLStash::viewForURL(const std::optional<std::string>& url) {
  const auto key = canonicalURLForURL(url);
  if (!key) return nullptr;
  std::lock_guard<std::mutex> lock(stash().mu);
  auto it = stash().entries.find(*key);
  return it == stash().entries.end() ? nullptr : it->second.view;
}

std::optional<KiteMRAIDKind> KiteAdURLStash::kindForURL(const std::optional<std::string>& url) {
  const auto key = canonicalURLForURL(url);
  if (!key) return std::nullopt;
  std::lock_guard<std::mutex> lock(stash().mu);
  auto it = stash().entries.find(*key);
  if (it == stash().entries.end()) return std::nullopt;
  return it->second.kind;
}

void KiteAdURLStash::setKindForView(const KiteWebView* view, KiteMRAIDKind kind) {
  std::lock_guard<std::mutex> lock(stash().mu);
  stash().kinds[view] = kind;
  // Entries already added for the view take the new kind too, not only later ones.
  for (auto& [key, entry] : stash().entries)
    if (entry.view == view) entry.kind = kind;
}

void KiteAdURLStash::removeView(const KiteWebView* view) {
  std::lock_guard<std::mutex> lock(stash().mu);
  stash().kinds.erase(view);
  // erase returns the following iterator, so the walk goes on after each removal.
  for (auto it = stash().entries.begin(); it != stash().entries.end();)
    it = it->second.view == view ? stash().entries.erase(it) : std::next(it);
}

void KiteAdURLStash::resetForTesting() {
  std::lock_guard<std::mutex> lock(stash().mu);
  stash().entries.clear();
  stash().kinds.clear();
}
