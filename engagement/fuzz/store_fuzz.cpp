// The request store opened on any file: it moves what it cannot use aside and
// carries on; nothing may crash, and a fresh store always takes a request.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDRequestContext.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KDRequestSessionValues session;
  session.localSessionId_ = "fuzz";
  session.secretKey_ = platform::Data(32, 7);
  KDRequestContext::setSession(&session);
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  const fs::path& dir = scratch.path();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / KDCoreDataRequestStore::kFileName;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  KDCoreDataRequestStore store(file);
  store.earliestRequest();
  store.requestsInQueue();
  store.storeLocalSessionWithId("fuzz");
  const bool stored = store.storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
      "https://api.kudosrewards.com/v5/events.json", std::nullopt, "POST", "{}", std::nullopt, "r", "e");
  for (int i = 0; i < 3; ++i) store.earliestRequest();
  store.canEndSession(platform::Date{1});
  if (!stored || store.persistentStoreDisabled()) std::abort();
  return 0;
}
