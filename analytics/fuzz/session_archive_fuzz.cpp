// The archived session file on arbitrary bytes: no crash, and a session it
// accepts archives again to one that gives the same report record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analytics/TallySession.h"
#include "platform/foundation/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = platform::KeyedUnarchiver::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!archive) return 0;
  auto session = TallySession::initWithCoder(*archive);
  if (!session) return 0;
  platform::KeyedArchiver again("TallySession");
  session->encodeWithCoder(again);
  const auto record = session->data();
  if (!record) abort();
  auto text = again.archivedText();
  if (!text) return 0;  // text a property list cannot carry
  auto back = platform::KeyedUnarchiver::fromText(*text);
  if (!back) abort();
  auto restored = TallySession::initWithCoder(*back);
  if (!restored || restored->data() != record) abort();
  return 0;
}
