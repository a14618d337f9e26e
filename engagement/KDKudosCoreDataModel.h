#pragma once
// The request store's two entities, "Session" and "Request", as SQLite tables.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::storage {
class SqliteDatabase;
}

class KDKudosCoreDataModel {
 public:
  // Marks the file as ours (PRAGMA application_id), so a foreign database is told apart.
  static constexpr int32_t kApplicationId = 0x4b444748;  // "KDGH"
  static constexpr int32_t kSchemaVersion = 1;
  // Creates what is missing; the reason when the file refuses it or does not
  // hold the tables as this store writes them.
  static std::optional<std::string> applySchema(platform::storage::SqliteDatabase& db);
};
