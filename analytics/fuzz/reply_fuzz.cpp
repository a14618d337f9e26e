// Reply blocks on arbitrary bytes, with parsers that read every byte they are
// handed and claim to consume whatever the input says: the reader must keep
// them inside the reply.
#include <cstdint>
#include <cstdlib>

#include "analytics/TallySession.h"

namespace {

class GreedyParser : public TallyAdParser {
 public:
  size_t parseDataBufferLength(const uint8_t* data, size_t length) override {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += data[i];  // any byte out of the reply is a sanitizer report
    sink += sum;
    return length > 2 ? (data[2] * 3u) : length;
  }
  unsigned sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GreedyParser ring, video, deck, engage;
  static bool set = [] {
    TallySession::setAppRingAdParser(&ring);
    TallySession::setVideoAdParser(&video);
    TallySession::setAppDeckAdParser(&deck);
    TallySession::setReEngageAdParser(&engage);
    return true;
  }();
  (void)set;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const platform::Data body(data + 1, data + size);
  TallySession::readReplyBlocks(body, flags & 1, flags & 2, flags & 4, flags & 8);
  return 0;
}
