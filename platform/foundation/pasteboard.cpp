/*
 * Keeps one shared Pasteboard object per folder and name in a process-wide registry, loading a
 * stored file on first request. A board made without a file lives only in memory until
 * setPersistent(true); from then each setDataForType rewrites the whole file through save, under
 * the board's own mutex.
 */
#include "platform/foundation/pasteboard.h"

#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"

namespace platform {
namespace {

std::mutex gRegistryMutex;
// Keyed by folder and name, so a test's own data folder has its own pasteboards.
std::map<std::string, std::shared_ptr<Pasteboard>>& boards() {
  static auto* r = new std::map<std::string, std::shared_ptr<Pasteboard>>();
  return *r;
}

files::fs::path folder() {
  if (auto dir = Settings::shared().find("pasteboard-dir"); dir && !dir->empty()) return *dir;
  return files::dataDir() / "Pasteboards";
}

files::fs::path fileFor(const std::string& name) {
  // Names are percent-encoded so any name, even one with a slash, maps to one file inside the
  // folder.
  return folder() / (percentEncode(name, kUrlUnreserved) + ".pasteboard");
}

// The newline separates folder and name in the key; changing the pasteboard-dir setting gives a
// fresh set of boards.
std::string registryKey(const std::string& name) { return folder().string() + "\n" + name; }

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  const std::string key = registryKey(name);
  if (auto it = boards().find(key); it != boards().end()) return it->second;
  const files::fs::path file = fileFor(name);
  // An existing file counts as the pasteboard even when not yet loaded; without it and without
  // create there is none.
  if (!files::exists(file) && !create) return nullptr;
  auto board = std::make_shared<Pasteboard>(name);
  if (files::exists(file)) {
    board->persistent_ = true;
    auto root = plist::readFile(file);
    if (root && root->isDictionary()) {
      for (const auto& [type, item] : root->dictionary())
        if (item.isData()) board->items_[type] = item.data();
    } else {
      // An unreadable file still yields an empty persistent board, and the next save overwrites
      // it.
      logDiag("pasteboard", "ignoring the unreadable pasteboard %s", file.c_str());
    }
  }
  boards()[key] = board;
  return board;
}

void Pasteboard::removeWithName(const std::string& name) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  boards().erase(registryKey(name));
  files::removeRecursively(fileFor(name));
}

void Pasteboard::setPersistent(bool persistent) {
  std::lock_guard<std::mutex> lock(mu_);
  if (persistent_ == persistent) return;
  persistent_ = persistent;
  if (persistent_) save();
}

bool Pasteboard::isPersistent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return persistent_;
}

std::optional<Data> Pasteboard::dataForType(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void Pasteboard::setDataForType(const Data& data, const std::string& type) {
  std::lock_guard<std::mutex> lock(mu_);
  items_[type] = data;
  if (persistent_) save();
}

void Pasteboard::save() const {
  Dictionary d;
  for (const auto& [type, data] : items_) d.set(type, Value(data));
  files::makeDirectories(folder());
  if (!plist::writeFile(fileFor(name_), Value(std::move(d))))
    logDiag("pasteboard", "cannot keep the pasteboard %s", name_.c_str());
}

}  // namespace platform
