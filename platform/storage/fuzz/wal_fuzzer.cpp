// The write-ahead log check on any bytes: an answer, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/storage/write_ahead_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)platform::storage::writeAheadLogTrouble(data, size);
  return 0;
}
