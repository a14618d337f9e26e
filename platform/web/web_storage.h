#pragma once
// localStorage and sessionStorage. An area holds one origin's items, capped
// in bytes; a local area lives in a file of the data folder
// (Library/WebKit/LocalStorage), read on first use, written a moment after a
// change, and shared by every page of its origin. The file is outside input:
// it is read defensively and a damaged one keeps the items before the damage.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class Timer;
}

namespace platform::web {

class StorageArea {
 public:
  StorageArea() = default;
  // A local area: read from `file`, and written back to it.
  explicit StorageArea(std::filesystem::path file);
  ~StorageArea();
  StorageArea(const StorageArea&) = delete;
  StorageArea& operator=(const StorageArea&) = delete;

  std::optional<std::string> get(std::string_view key) const;
  // False, with nothing changed, when the area would pass kMaxStorageBytes.
  bool set(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  void clear();
  size_t length() const { return items_.size(); }
  std::optional<std::string> key(size_t index) const;
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  // What the quota counts: key and value bytes, and a fixed charge per item.
  size_t bytes() const { return bytes_; }

  // Writes a local area's changes now (when there are any).
  void flush();

 private:
  void changed();
  static size_t cost(std::string_view key, std::string_view value);
  std::vector<std::pair<std::string, std::string>> items_;
  std::unordered_map<std::string, size_t> index_;
  size_t bytes_ = 0;
  std::optional<std::filesystem::path> file_;
  bool dirty_ = false;
  std::shared_ptr<Timer> writeTimer_;
};

// The stored form of an area's items.
std::string encodeStorageFile(const std::vector<std::pair<std::string, std::string>>& items);
// The items of a stored file: nothing when it is not one; the items before a
// damaged one, and none past the quota, otherwise.
std::optional<std::vector<std::pair<std::string, std::string>>> decodeStorageFile(std::string_view bytes);

// The local area of `origin` (as pageOrigin gives it; "null" has none).
std::shared_ptr<StorageArea> localStorageArea(const std::string& origin);
// Writes every local area's waiting changes.
void flushLocalStorage();

}  // namespace platform::web
