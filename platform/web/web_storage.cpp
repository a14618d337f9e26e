/*
 * Keeps each origin's local storage as a StorageArea backed by one file in the library folder,
 * shared through a registry of weak pointers so that pages of one origin see the same area. An
 * area reads its file when it is built and counts every item against a byte quota. Each change
 * marks it dirty and schedules one delayed write. flush writes the magic header followed by
 * length-prefixed keys and values, or deletes the file once no items remain. Writing a new
 * origin's file first evicts the least recently modified files past the origin limit.
 */
#include "platform/web/web_storage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/limits.h"

namespace platform::web {

namespace {

// Every encoded file starts with these bytes, and decoding rejects anything else.
constexpr std::string_view kStorageMagic = "BWLSTOR1";

// Writes n as four bytes, least significant first; for example, 300 becomes 2C 01 00 00.
void putLength(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
}

// Reads one length-prefixed field and advances in past it; a short header or a length past the end
// gives nullopt.
std::optional<std::string_view> takeField(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  size_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<size_t>(static_cast<uint8_t>(in[i])) << (8 * i);
  in.remove_prefix(4);
  if (n > in.size()) return std::nullopt;
  const std::string_view field = in.substr(0, n);
  in.remove_prefix(n);
  return field;
}

std::filesystem::path storageFolder() { return files::libraryDir() / "WebKit" / "LocalStorage"; }

// A file name for an origin: its text with the separators as '_' and
// anything else unusual escaped; a digest when that would be long.
std::string storageFileName(const std::string& origin) {
  std::string name;
  for (size_t i = 0; i < origin.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(origin[i]);
    if (origin.compare(i, 3, "://") == 0) {
      name += '_';
      i += 2;
    } else if (c == ':') {
      name += '_';
    } else if (std::isalnum(c) || c == '.' || c == '-') {
      name += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      name += '%';
      name += hex[c >> 4];
      name += hex[c & 15];
    }
  }
  // Past 120 characters, the SHA-256 hex of the whole origin names the file instead.
  if (name.size() > 120) name = crypto::sha256Hex(origin);
  return name + ".localstorage";
}

// The areas in use, by file; each writes itself back when its last page lets it go.
struct Registry {
  std::mutex mu;
  // Expired entries stay until localStorageArea reuses the path or flushLocalStorage prunes them.
  std::map<std::filesystem::path, std::weak_ptr<StorageArea>> areas;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}
const bool kStorageReset = registerInstanceReset([] {
  std::lock_guard<std::mutex> lock(registry().mu);
  registry().areas.clear();
});

// Makes room for one more origin's file: the least recently written go.
void evictOldStores(const std::filesystem::path& folder, const std::filesystem::path& keep) {
  std::vector<std::pair<double, std::filesystem::path>> stores;
  for (const std::string& name : files::list(folder)) {
    const auto path = folder / name;
    if (path == keep || path.extension() != ".localstorage") continue;
    // A file whose time cannot be read counts as 0, so it sorts first and is removed first.
    stores.emplace_back(files::modificationTime(path).value_or(0), path);
  }
  if (stores.size() < kMaxStorageOrigins) return;
  std::sort(stores.begin(), stores.end());
  // If the limit were 5 and there were 7 other files, i runs 0 to 2 and the three oldest go,
  // leaving 4 plus keep's new file.
  for (size_t i = 0; i + kMaxStorageOrigins <= stores.size(); ++i) {
    logDiag("web", "local storage keeps %zu origins: %s goes", kMaxStorageOrigins, stores[i].second.filename().c_str());
    std::error_code ec;
    std::filesystem::remove(stores[i].second, ec);
  }
}

}  // namespace

std::string encodeStorageFile(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out(kStorageMagic);
  for (const auto& [key, value] : items) {
    putLength(out, key.size());
    out += key;
    putLength(out, value.size());
    out += value;
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> decodeStorageFile(std::string_view bytes) {
  // A bad header rejects the whole file, whereas damage later on keeps the items read so far.
  if (bytes.substr(0, kStorageMagic.size()) != kStorageMagic) return std::nullopt;
  bytes.remove_prefix(kStorageMagic.size());
  // Read into an area, so that the quota and repeated keys count as they do for a page.
  StorageArea area;
  while (!bytes.empty()) {
    const auto key = takeField(bytes);
    const auto value = key ? takeField(bytes) : std::nullopt;
    if (!key || !value) {
      logDiag("web", "a stored local storage file is damaged; the items before the damage are kept");
      break;
    }
    if (!area.set(*key, *value)) break;
  }
  return area.items();
}

StorageArea::StorageArea(std::filesystem::path file) : file_(std::move(file)) {
  const auto bytes = files::readFile(*file_, kMaxStorageFileBytes);
  if (!bytes) {
    if (files::exists(*file_)) logDiag("web", "%s: not read (larger than %zu bytes, or unreadable)", file_->c_str(), kMaxStorageFileBytes);
    return;
  }
  // An empty file means no items and is not treated as damaged.
  if (bytes->empty()) return;
  auto items = decodeStorageFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!items) {
    logDiag("web", "%s: not a local storage file; it is left as it is", file_->c_str());
    // Never written over: nothing of it could be read.
    file_.reset();
    return;
  }
  // Taken in as they stand: nothing to write back.
  auto path = std::move(file_);
  file_.reset();
  for (auto& [k, v] : *items) set(k, v);
  file_ = std::move(path);
}

StorageArea::~StorageArea() {
  // The timer's callback captures this, so it is cancelled before the final synchronous flush.
  if (writeTimer_) writeTimer_->invalidate();
  flush();
}

// For example, key "a" with value "bc" costs 3 + kStorageItemBytes.
size_t StorageArea::cost(std::string_view key, std::string_view value) { return key.size() + value.size() + kStorageItemBytes; }

std::optional<std::string> StorageArea::get(std::string_view key) const {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return std::nullopt;
  return items_[it->second].second;
}

bool StorageArea::set(std::string_view key, std::string_view value) {
  auto it = index_.find(std::string(key));
  const size_t old = it == index_.end() ? 0 : cost(key, items_[it->second].second);
  // The old item's cost is taken out first, so a shorter replacement value passes whenever the
  // area was within quota.
  const size_t grown = bytes_ - old + cost(key, value);
  if (grown > kMaxStorageBytes) return false;
  if (it != index_.end()) {
    // An unchanged value succeeds without calling changed(), so no write is scheduled.
    if (items_[it->second].second == value) return true;
    items_[it->second].second.assign(value);
  } else {
    index_.emplace(std::string(key), items_.size());
    items_.emplace_back(std::string(key), std::string(value));
  }
  bytes_ = grown;
  changed();
  return true;
}

void StorageArea::remove(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return;
  const size_t at = it->second;
  bytes_ -= cost(key, items_[at].second);
  index_.erase(it);
  // The last item takes the place of the one removed (items have no set order).
  if (at + 1 != items_.size()) {
    items_[at] = std::move(items_.back());
    // Points the moved key at its new slot; without this, get would read the wrong item.
    index_[items_[at].first] = at;
  }
  items_.pop_back();
  changed();
}

void StorageArea::clear() {
  if (items_.empty()) return;
  items_.clear();
  index_.clear();
  bytes_ = 0;
  changed();
}

std::optional<std::string> StorageArea::key(size_t index) const {
  if (index >= items_.size()) return std::nullopt;
  return items_[index].first;
}

void StorageArea::changed() {
  if (!file_) return;
  dirty_ = true;
  // A pending timer already covers this change, so writes are batched into one per delay.
  if (writeTimer_ && writeTimer_->isValid()) return;
  writeTimer_ = RunLoop::current().scheduleTimer(kStorageWriteDelaySeconds, false, [this](Timer&) { flush(); });
}

void StorageArea::flush() {
  if (!file_ || !dirty_) return;
  dirty_ = false;
  if (writeTimer_) writeTimer_->invalidate();
  writeTimer_.reset();
  if (items_.empty()) {
    std::error_code ec;
    std::filesystem::remove(*file_, ec);
    return;
  }
  const auto folder = file_->parent_path();
  files::makeDirectories(folder);
  // Eviction runs only for a file that does not exist yet, because rewriting a file adds no
  // origin.
  if (!files::exists(*file_)) evictOldStores(folder, *file_);
  if (!files::writeAtomically(*file_, encodeStorageFile(items_)))
    logDiag("web", "%s: local storage not written", file_->c_str());
}

std::shared_ptr<StorageArea> localStorageArea(const std::string& origin) {
  if (origin.empty() || origin == "null") return nullptr;
  const auto file = storageFolder() / storageFileName(origin);
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // operator[] inserts an empty weak pointer for a new path, so lock fails and a fresh area is
  // built.
  if (auto area = r.areas[file].lock()) return area;
  auto area = std::make_shared<StorageArea>(file);
  r.areas[file] = area;
  return area;
}

void flushLocalStorage() {
  std::vector<std::shared_ptr<StorageArea>> areas;
  {
    std::lock_guard<std::mutex> lock(registry().mu);
    for (auto it = registry().areas.begin(); it != registry().areas.end();) {
      if (auto a = it->second.lock()) {
        areas.push_back(std::move(a));
        ++it;
      } else {
        it = registry().areas.erase(it);
      }
    }
  }
  // Flushing happens outside the lock, so file writes never hold the registry mutex; the strong
  // references keep each area alive meanwhile.
  for (auto& a : areas) a->flush();
}

}  // namespace platform::web
