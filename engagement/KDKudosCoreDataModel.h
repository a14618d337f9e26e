#pragma once
// The request store's two entities, "Session" and "Request", as SQLite tables.

#include <cstdint>

namespace platform::storage {
class SqliteDatabase;
}

class KDKudosCoreDataModel {
 public:
  // Marks the file as ours (PRAGMA application_id), so a foreign database is told apart.
  static constexpr int32_t kApplicationId = 0x4b444748;  // "KDGH"
  static constexpr int32_t kSchemaVersion = 1;
  // Creates what is missing; false when the file refuses it.
  static bool applySchema(platform::storage::SqliteDatabase& db);
};
