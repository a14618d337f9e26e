// The check of stored session records on arbitrary bytes: no crash, and a
// record it accepts is read to its last byte (one byte more or less is refused).
#include <cstdint>
#include <cstdlib>

#include "analytics/TallySession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data record(data, data + size);
  if (!TallySession::checkSessionRecord(record)) return 0;
  platform::Data longer = record;
  longer.push_back(0);
  if (TallySession::checkSessionRecord(longer)) abort();
  const platform::Data shorter(record.begin(), record.end() - 1);
  if (TallySession::checkSessionRecord(shorter)) abort();
  return 0;
}
