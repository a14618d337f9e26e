#pragma once
// Named pasteboards: items of data by type under a name, shared by the
// programs of one user. A persistent one is kept in a per-user folder (the
// "pasteboard-dir" setting, else "Pasteboards" in the data folder) and
// outlives the process. Contents are untrusted input: anyone can write them.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {

class Pasteboard {
 public:
  // The pasteboard of that name; made when missing and `create`, else nullptr.
  static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create);
  static void removeWithName(const std::string& name);

  const std::string& name() const { return name_; }
  // A persistent pasteboard is written to its folder at once and on each change.
  void setPersistent(bool persistent);
  bool isPersistent() const;

  std::optional<Data> dataForType(const std::string& type) const;
  void setDataForType(const Data& data, const std::string& type);

  explicit Pasteboard(std::string name) : name_(std::move(name)) {}

 private:
  void save() const;  // with mu_ held
  std::string name_;
  mutable std::mutex mu_;
  bool persistent_ = false;
  std::map<std::string, Data> items_;
};

}  // namespace platform
